/*
 * Checks the BLOB field of the attachment data set against a real database: null and empty
 * content, large files in both directions, refused files and descriptors left open. Each test
 * connects, opens a set over the fixture's rows and moves content through files in the database's
 * folder. Content loaded into a row is pending until the post; a separate probe then reads what
 * was committed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "db/Blob.h"
#include "fileio/FileError.h"
#include "tests/dataset/AttachmentDataSetFixture.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"

namespace datasettest {
namespace {

using dbtest::Connected;
using dbtest::failureOf;
// The same helper for errors of the file layer; the failureOf above serves the errors of the data
// set.
constexpr auto fileFailureOf = testsupport::failureOf<fileio::FileError>;
using testsupport::readFile;
using testsupport::SqlProbe;

TEST_P(AttachmentDataSetTest, BlobIsNullOnlyWhenTheColumnIsNull) {
    // An empty string is not null: row 3 has a BLOB of length 0, while row 2 has none.
    database.isql("insert into ATTACHMENTS (ID, ATTACHMENT) values (3, '');");
    struct BlobCase {
        std::int32_t id;
        bool null;
        std::string content;
    };
    // In the order the set delivers the rows, as the loop moves on with next and checks the ID
    // each time.
    const std::vector<BlobCase> cases = {{1, false, "JPEG1"}, {2, true, ""}, {3, false, ""}};
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.first();
    for (const BlobCase& b : cases) {
        SCOPED_TRACE(b.id);
        ASSERT_EQ(set.setAttachmentsID.asInteger(), b.id);
        EXPECT_EQ(set.setAttachmentsATTACHMENT.isNull(), b.null);
        const auto saved = database.folder() / ("saved" + std::to_string(b.id));
        // Saving a null BLOB must still create a file, an empty one, as row 2 shows.
        set.setAttachmentsATTACHMENT.saveToFile(saved.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(saved));
        EXPECT_EQ(readFile(saved), b.content);
        // length is what the BLOB is said to hold and written what arrived; they must agree even
        // when both are 0. The copy goes over the file just saved.
        const auto copy = copyInto(set.setAttachmentsATTACHMENT, saved);
        EXPECT_EQ(copy.length, b.content.size());
        EXPECT_EQ(copy.written, b.content.size());
        EXPECT_EQ(readFile(saved), b.content);
        set.next();
    }
}

// Files larger than a segment and than the stream buffer arrive whole, and are
// read again from the server after the post.
TEST_P(AttachmentDataSetTest, LargeFilesTravelWholeBothWays) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    // The first ID after the fixture's two rows; it goes up by one with each insert.
    std::int32_t id = 3;
    // One byte more than a segment forces a second one. The other size is 786,437 bytes, three
    // times 256 KiB and 5 more, so the last piece is a short one.
    for (const std::size_t size : {db::kMaxBlobSegment + 1, std::size_t{256 * 1024 * 3 + 5}}) {
        SCOPED_TRACE(size);
        const std::string content = testsupport::sampleContent(0, size);
        const auto source = file("big.jpg", content);
        set.insert();
        fillNewRow(set, source, "big.jpg");
        // Copied before the post, while the content is still that of the source file and not yet a
        // stored BLOB.
        const auto pending = copyInto(set.setAttachmentsATTACHMENT, database.folder() / "pending.jpg");
        EXPECT_EQ(pending.length, size);
        EXPECT_EQ(pending.written, size);
        set.post();

        EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), size);
        const auto saved = database.folder() / "saved.jpg";
        set.setAttachmentsATTACHMENT.saveToFile(saved.string());
        // Compared inside EXPECT_TRUE, so that a failure does not print hundreds of thousands of
        // bytes.
        EXPECT_TRUE(readFile(saved) == content);

        const auto streamed = database.folder() / "streamed.jpg";
        const int fd = ::open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // writeTo leaves the descriptor open, and the test closes it itself.
        EXPECT_EQ(set.setAttachmentsATTACHMENT.writeTo(fd), size);
        ::close(fd);
        EXPECT_TRUE(readFile(streamed) == content);
        const auto copy = copyInto(set.setAttachmentsATTACHMENT, streamed);
        EXPECT_EQ(copy.length, size);
        EXPECT_EQ(copy.written, size);
        EXPECT_TRUE(readFile(streamed) == content);

        // The probe has its own connection and sees only committed rows. Retaining keeps the
        // transaction's context, so the open set can go on with the next size.
        c.traMain.commitRetaining();
        SqlProbe probe(database);
        EXPECT_TRUE(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = ?", {id}) == content);
        ++id;
    }
}

TEST_P(AttachmentDataSetTest, FilesThatCannotBeUsedAreRefused) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    const std::string folder = database.folder().string();
    const std::string missing = (database.folder() / "missing.jpg").string();

    // Without edit the field takes no change, whether the content is text, a file or the size.
    // Saving needs no edit mode, so the last case here fails only because its target is a folder.
    EXPECT_EQ(failureOf([&] { set.setAttachmentsATTACHMENT.setText("A"); }), "Not in edit mode");
    EXPECT_EQ(failureOf([&] { set.setAttachmentsATTACHMENT.loadFromFile(file("a.jpg", "A").string()); }),
              "Not in edit mode");
    EXPECT_EQ(failureOf([&] { set.setAttachmentsFILE_SIZE.setInteger(1); }), "Not in edit mode");
    EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.saveToFile(folder); }),
              "Cannot create file " + folder);

    set.edit();
    set.setAttachmentsATTACHMENT.setText("kept");
    EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.loadFromFile(missing); }),
              "Cannot open file " + missing);
    // Linux lets a folder be opened for reading, so this is a case apart from the missing file.
    EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.loadFromFile(folder); }),
              "Cannot open file " + folder);
    // Neither failed load has replaced the content set before it.
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "kept");
}

// The iterator's own descriptor is counted too. As that happens in each call, it cancels out when
// two counts are compared.
std::ptrdiff_t openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

struct SaveCase {
    const char* name;
    const char* source;  // a file loaded into the BLOB first, or none
    std::string target;
    std::string failure;  // empty: saved
};

// Saving closes its file on every way out, whether it failed or not.
TEST_P(AttachmentDataSetTest, SavingLeavesNoFileOpen) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    // Loading a file is refused outside edit mode, and the last case loads one.
    set.edit();
    const std::string folder = database.folder().string();
    const std::string saved = (database.folder() / "saved.jpg").string();
    const std::string unread = (database.folder() / "unread.jpg").string();
    const std::vector<SaveCase> cases = {
        {"written", nullptr, saved, ""},
        {"cannot be created", nullptr, folder, "Cannot create file " + folder},
        // A device that refuses every write, as a full disk does.
        {"cannot be written", nullptr, "/dev/full", "Cannot write file /dev/full"},
        // A regular file whose reading fails: this process's memory at address 0.
        {"content cannot be read", "/proc/self/mem", unread, "Cannot read file /proc/self/mem"},
    };
    // The case with a source comes last, because loading it replaces the content the cases before
    // it save.
    for (const SaveCase& save : cases) {
        SCOPED_TRACE(save.name);
        if (save.source != nullptr) set.setAttachmentsATTACHMENT.loadFromFile(save.source);
        // Counted after the load, so a source file the field keeps open is in both counts and is
        // not taken for a leak of the save.
        const std::ptrdiff_t before = openDescriptors();
        if (save.failure.empty()) {
            set.setAttachmentsATTACHMENT.saveToFile(save.target);
        } else {
            EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.saveToFile(save.target); }),
                      save.failure);
        }
        EXPECT_EQ(openDescriptors(), before);
    }
    // The row's first content, saved before the load of the last case.
    EXPECT_EQ(readFile(saved), "JPEG1");
    // The read fails before any byte is delivered, so nothing was written to the target.
    EXPECT_EQ(readFile(unread), "");
}

}  // namespace
}  // namespace datasettest
