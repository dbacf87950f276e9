/*
 * Checks how writersOf judges a file by opening and closing it within the test process itself: a
 * writer counts, a reader does not, and a missing file gives Unknown.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fileio/FileDescriptor.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "watch/WriterCheck.h"

namespace {

TEST(WriterCheck, TellsAFileStillOpenForWriting) {
    const testsupport::TempDir dir;
    const std::string path = (dir.path() / "scan.jpg").string();
    testsupport::writeBytes(path, "JPEG");
    EXPECT_EQ(watch::writersOf(path), watch::Writers::None);
    {
        const fileio::FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_APPEND));
        ASSERT_TRUE(writer.valid());
        EXPECT_EQ(watch::writersOf(path), watch::Writers::Some);
        // An added reader must not hide the writer that is still open.
        const fileio::FileDescriptor reader(::open(path.c_str(), O_RDONLY));
        EXPECT_EQ(watch::writersOf(path), watch::Writers::Some);
    }
    {
        // The writer closed at the end of the block above, so the reader is alone now.
        const fileio::FileDescriptor reader(::open(path.c_str(), O_RDONLY));
        EXPECT_EQ(watch::writersOf(path), watch::Writers::None) << "a reader is no writer";
    }
    // The lease is given back at once: a writer that opens the file later is not held up.
    const fileio::FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    // With O_NONBLOCK, an open that met a lease would fail at once instead of waiting.
    EXPECT_TRUE(writer.valid());
    EXPECT_EQ(watch::writersOf((dir.path() / "gone.jpg").string()), watch::Writers::Unknown);
}

}  // namespace
