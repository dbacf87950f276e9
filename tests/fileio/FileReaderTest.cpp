/*
 * Checks that a reader gives one version of a file, the one it opened, and gives it whole on each
 * pass. The plain test reads twice through a small buffer. The two parameterised suites are tables
 * of function pointers: a row alters a file or makes an entry in a fresh temporary folder, and the
 * shared body then opens, reads and compares the exact text of the error. A change to the file
 * shows while reading, as FileChanged, but an entry that cannot be opened shows already in the
 * constructor, as a FileError.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "fileio/FileError.h"
#include "fileio/FileReader.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/TempDir.h"

namespace {

using fileio::FileError;
using fileio::FileReader;
using testsupport::sampleContent;
using testsupport::TempDir;
using testsupport::writeBytes;

// Joins the chunks in the order the sink gets them and checks the returned count against what
// arrived. The check is not fatal, so the bytes still go back to the caller for its own
// comparison.
std::string readAll(const FileReader& reader, std::span<char> buffer) {
    std::string bytes;
    const std::uint64_t given =
        reader.writeTo([&](const char* data, std::size_t size) { bytes.append(data, size); }, buffer);
    EXPECT_EQ(given, bytes.size());
    return bytes;
}

// Through a buffer smaller than the file, and again from the start: a post
// that is tried again sends the whole file again.
TEST(FileReader, GivesTheWholeFileEveryTime) {
    const TempDir folder;
    const auto path = folder.path() / "1_a.jpg";
    const std::string content = sampleContent(1, 1000);
    writeBytes(path, content);
    // 1000 bytes need at least 16 chunks of 64 (15 × 64 = 960, then 40), so joining chunks and the
    // short last one are both exercised.
    std::array<char, 64> buffer{};

    const FileReader reader(path.string());

    EXPECT_EQ(reader.size(), content.size());
    EXPECT_EQ(readAll(reader, buffer), content);
    // A reader that went on from where the first pass ended would give nothing here.
    EXPECT_EQ(readAll(reader, buffer), content);
}

// The test calls `change` twice, with false before the read and with true inside the first chunk's
// sink call. A row acts on one of the two calls and ignores the other. The member is a plain
// function pointer, so a row's lambda must capture nothing.
struct ChangeCase {
    const char* label;
    // Changes the file; `reading` tells whether the first chunk has been given.
    void (*change)(const std::filesystem::path& file, bool reading);
};

void append(const std::filesystem::path& file) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the four bytes are in the file before the read goes on.
    std::ofstream(file, std::ios::binary | std::ios::app) << "MORE";
}

class FileReaderChangeTest : public testing::TestWithParam<ChangeCase> {};

// What the reader gives must be one version of the file, the one it opened: a
// scanner still writing it, or anything else changing it meanwhile, fails the read.
TEST_P(FileReaderChangeTest, AFileChangedAfterItWasOpenedIsRefused) {
    const TempDir folder;
    const auto path = folder.path() / "1_a.jpg";
    writeBytes(path, sampleContent(2, 1000));
    std::array<char, 64> buffer{};
    // Must come before the first change: opened after it, the reader would take the changed file
    // as its own version and have nothing to refuse.
    const FileReader reader(path.string());
    GetParam().change(path, false);

    bool first = true;
    try {
        reader.writeTo(
            [&](const char*, std::size_t) {
                // The change is made once, after at most 64 of the 1000 bytes, so most of the file
                // is still to be read when it happens.
                if (first) GetParam().change(path, true);
                first = false;
            },
            buffer);
        // Reached only when writeTo returns normally. Without it a reader that missed the change
        // would pass, since the checks in the handler would not run.
        ADD_FAILURE() << "read whole";
    } catch (const fileio::FileChanged& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read file " + path.string() + ": changed while it was read");
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FileReaderChangeTest,
                         testing::Values(ChangeCase{"GrewBeforeTheRead",
                                                    [](const auto& file, bool reading) {
                                                        if (!reading) append(file);
                                                    }},
                                         ChangeCase{"GrewDuringTheRead",
                                                    [](const auto& file, bool reading) {
                                                        if (reading) append(file);
                                                    }},
                                         ChangeCase{"ShrankBeforeTheRead",
                                                    [](const auto& file, bool reading) {
                                                        // The end of the file now comes after 10 bytes,
                                                        // where 1000 stood at opening.
                                                        if (!reading) std::filesystem::resize_file(file, 10);
                                                    }},
                                         // The same size written again: only its time of change tells.
                                         ChangeCase{"RewrittenWithTheSameSize",
                                                    [](const auto& file, bool reading) {
                                                        if (reading) return;
                                                        writeBytes(file, sampleContent(3, 1000));
                                                        // The first entry is the access time, left alone by
                                                        // UTIME_OMIT, and the second the modification time,
                                                        // set to a moment in 2096. Two quick writes could
                                                        // otherwise carry the same stamp on a coarse clock,
                                                        // and the rewrite would not show.
                                                        const timespec later[2] = {{0, UTIME_OMIT},
                                                                                   {4'000'000'000, 0}};
                                                        ::utimensat(AT_FDCWD, file.c_str(), later, 0);
                                                    }}),
                         [](const auto& test) { return std::string(test.param.label); });

struct RefusedCase {
    const char* label;
    // Makes the entry, where the case needs one, and returns the path that the test then tries to
    // open.
    std::string (*make)(const std::filesystem::path& folder);
};

class FileReaderRefusalTest : public testing::TestWithParam<RefusedCase> {};

// A FIFO must be refused at once: waiting for a writer would hang the import.
TEST_P(FileReaderRefusalTest, IsToldAsAFileThatCannotBeOpened) {
    const TempDir folder;
    const std::string path = GetParam().make(folder.path());
    try {
        const FileReader reader(path);
        ADD_FAILURE() << "opened " << path;
    } catch (const FileError& error) {
        // The three cases share one kind and one text, with no system reason after the path.
        EXPECT_EQ(error.kind(), FileError::Kind::Open);
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FileReaderRefusalTest,
    testing::Values(RefusedCase{"Missing",
                                [](const auto& folder) { return (folder / "missing.jpg").string(); }},
                    RefusedCase{"Directory", [](const auto& folder) { return folder.string(); }},
                    RefusedCase{"Fifo",
                                [](const auto& folder) {
                                    const std::string path = (folder / "pipe.jpg").string();
                                    // EXPECT and not ASSERT, because ASSERT returns without a
                                    // value and this lambda must return a string.
                                    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                    return path;
                                }}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
