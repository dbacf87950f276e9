#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "db/Blob.h"
#include "db/DateTime.h"
#include "fileio/FileError.h"
#include "fileio/WriteAll.h"
#include "tests/support/Connected.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"

namespace {

using dataset::AttachmentDataSet;
using dataset::SingleValue;
using dbtest::Connected;
using dbtest::failureOf;
constexpr auto fileFailureOf = testsupport::failureOf<fileio::FileError>;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::readFile;
using testsupport::SqlProbe;
using testsupport::TestDatabase;
using testsupport::writeBytes;

using State = AttachmentDataSet::State;

const std::string kGeneratorNow = "select gen_id(GEN_ATTACHMENT, 0) from rdb$database";

std::vector<std::int32_t> walkIds(AttachmentDataSet& set) {
    std::vector<std::int32_t> ids;
    for (set.first(); !set.eof(); set.next()) ids.push_back(set.setAttachmentsID.asInteger());
    return ids;
}

// Every column of a new row but the key, as the import fills them.
void fillNewRow(AttachmentDataSet& set, const std::filesystem::path& file, const std::string& name) {
    set.setAttachmentsATTACHMENT.loadFromFile(file);
    set.setAttachmentsORIGINAL_FILENAME.setText(name);
    set.setAttachmentsFILE_SIZE.setInteger(static_cast<std::int32_t>(std::filesystem::file_size(file)));
    set.setAttachmentsPACIENT_ID.setInteger(1);
    set.setAttachmentsPREGLED_ID.setInteger(12);
    set.setAttachmentsCREATION_DATE.setDateTime(db::makeDateTime(2005, 3, 14, 23, 59, 59));
    set.setAttachmentsCREATION_TIME.setDateTime(db::makeDateTime(2005, 3, 14, 10, 15, 30));
    set.setAttachmentsDESCRIPTION.setText("");
}

// The BLOB copied into a new file at the path, with the length told from the same opening.
dataset::BlobField::Copy copyInto(const dataset::BlobField& blob, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    const auto copy =
        blob.copyTo([fd](const char* data, std::size_t size) { fileio::writeAll(fd, data, size); });
    ::close(fd);
    return copy;
}

class AttachmentDataSetTest : public testing::TestWithParam<Access> {
  protected:
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = database.folder() / name;
        writeBytes(path, bytes);
        return path;
    }

    TestDatabase database{DatabaseOptions{GetParam()}};
};

TEST_P(AttachmentDataSetTest, OpensFetchesAndWalksTheRows) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    EXPECT_TRUE(c.dbMain.connected());
    EXPECT_TRUE(c.traMain.active());
    EXPECT_EQ(set.state(), State::Browse);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);

    EXPECT_EQ(set.countRows(), 2u);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1) << "counting keeps the current row";
    EXPECT_EQ(walkIds(set), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(set.eof());
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 2) << "past the end, the last row stays current";
    set.open();  // open already: nothing
    EXPECT_TRUE(set.eof());

    set.first();
    EXPECT_EQ(set.setAttachmentsORIGINAL_FILENAME.asText(), "7001011234_2005-03-14_1.jpg");
    EXPECT_EQ(set.setAttachmentsFILE_SIZE.asInteger(), 5);
    EXPECT_EQ(set.setAttachmentsPACIENT_ID.asInteger(), 1);
    EXPECT_EQ(set.setAttachmentsPREGLED_ID.asInteger(), 12);
    EXPECT_EQ(set.setAttachmentsCREATION_DATE.asDateTime(), db::makeDateTime(2005, 3, 14));
    EXPECT_EQ(set.setAttachmentsCREATION_TIME.asDateTime(), db::makeTime(10, 15, 30));
    EXPECT_TRUE(set.setAttachmentsVARNOTELIX_ID.isNull());
    EXPECT_FALSE(set.setAttachmentsATTACHMENT.isNull());
    EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), 5u);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
    set.next();
    EXPECT_TRUE(set.setAttachmentsATTACHMENT.isNull());
}

TEST_P(AttachmentDataSetTest, EmptyTableIsPastTheEndAtOnce) {
    database.isql("delete from ATTACHMENTS;");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    EXPECT_EQ(set.countRows(), 0u);
    EXPECT_TRUE(set.eof());
    EXPECT_TRUE(set.setAttachmentsID.isNull());
}

// The key comes from the generator; what the server made of the row comes back
// through the nine refreshed columns, while VARNOTELIX_ID keeps the row's own value.
TEST_P(AttachmentDataSetTest, PostOfNewRowDrawsTheKeyAndReadsTheRowBack) {
    database.isql(
        "set term ^;\n"
        "create trigger attachments_stamp for ATTACHMENTS before insert as begin\n"
        "  new.DESCRIPTION = 'set by the server';\n"
        "  new.VARNOTELIX_ID = 'set by the server';\n"
        "  new.PREGLED_ID = new.PREGLED_ID + 1000;\n"
        "end^\n"
        "set term ;^\n");
    const auto jpeg = file("7001011234_2005-03-14_2.jpg", "\xFF\xD8 image \xFF\xD9");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();

    set.insert();
    EXPECT_EQ(set.state(), State::Insert);
    EXPECT_TRUE(set.setAttachmentsID.isNull());
    fillNewRow(set, jpeg, jpeg.filename().string());
    set.setAttachmentsVARNOTELIX_ID.setText("own value");
    set.post();

    EXPECT_EQ(set.state(), State::Browse);
    EXPECT_EQ(set.countRows(), 3u);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 3);
    EXPECT_EQ(set.setAttachmentsDESCRIPTION.asText(), "set by the server");
    EXPECT_EQ(set.setAttachmentsPREGLED_ID.asInteger(), 1012);
    EXPECT_EQ(set.setAttachmentsVARNOTELIX_ID.asText(), "own value");
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), readFile(jpeg));
    EXPECT_EQ(set.setAttachmentsCREATION_DATE.asDateTime(), db::makeDateTime(2005, 3, 14));
    EXPECT_EQ(set.setAttachmentsCREATION_TIME.asDateTime(), db::makeTime(10, 15, 30));

    set.insert();
    fillNewRow(set, jpeg, "second.jpg");
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 4);
    EXPECT_EQ(walkIds(set), (std::vector<std::int32_t>{1, 2, 3, 4}));

    c.traMain.commitRetaining();
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select VARNOTELIX_ID from ATTACHMENTS where ID = 3"),
              SingleValue("set by the server"));
    EXPECT_EQ(probe.scalar("select ORIGINAL_FILENAME from ATTACHMENTS where ID = 3"),
              SingleValue("7001011234_2005-03-14_2.jpg"));
    EXPECT_EQ(probe.scalar("select FILE_SIZE from ATTACHMENTS where ID = 3"),
              SingleValue(static_cast<std::int32_t>(readFile(jpeg).size())));
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 3"), readFile(jpeg));
}

// A key drawn for a post that fails is used up, whatever made the post fail;
// the row stays in insert mode with its values and the table is unchanged.
TEST_P(AttachmentDataSetTest, FailedPostsUseUpTheirKeys) {
    database.isql("alter table ATTACHMENTS add constraint size_not_negative check (FILE_SIZE >= 0);");
    const auto jpeg = file("a.jpg", "JPEG");
    const auto empty = file("empty.jpg", "");
    struct FailedPost {
        const char* name;
        std::function<void(AttachmentDataSet&)> spoil;
        std::string message;
    };
    const std::vector<FailedPost> failures = {
        {"file of zero bytes",
         [&](AttachmentDataSet& set) { set.setAttachmentsATTACHMENT.loadFromFile(empty); },
         "Field 'ATTACHMENT' must have a value"},
        {"required field without a value",
         [](AttachmentDataSet& set) { set.setAttachmentsPACIENT_ID.clear(); },
         "Field 'PACIENT_ID' must have a value"},
        {"row the server refuses", [](AttachmentDataSet& set) { set.setAttachmentsFILE_SIZE.setInteger(-1); },
         "SIZE_NOT_NEGATIVE"},
    };
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    SqlProbe probe(database);
    std::int32_t expectedKey = 3;
    for (const FailedPost& f : failures) {
        SCOPED_TRACE(f.name);
        set.insert();
        fillNewRow(set, jpeg, "a.jpg");
        f.spoil(set);
        const std::string message = failureOf([&] { set.post(); });
        EXPECT_NE(message.find(f.message), std::string::npos) << message;
        EXPECT_EQ(set.state(), State::Insert);
        EXPECT_EQ(set.setAttachmentsID.asInteger(), expectedKey);
        EXPECT_EQ(set.setAttachmentsORIGINAL_FILENAME.asText(), "a.jpg");
        EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(expectedKey));
        set.cancel();
        EXPECT_EQ(set.countRows(), 2u);
        ++expectedKey;
    }
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 6);
    c.traMain.commitRetaining();
    EXPECT_EQ(probe.scalar("select list(ID) from ATTACHMENTS"), SingleValue("1,2,6"));
}

TEST_P(AttachmentDataSetTest, KeyGivenByTheCallerIsKeptAndNoneIsDrawn) {
    const auto jpeg = file("a.jpg", "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    set.setAttachmentsID.setInteger(50);
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 50);
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(2));
}

// Row 1 is changed behind the data set's back; writing the edited row back
// puts every column of the row's own values, not only the BLOB.
TEST_P(AttachmentDataSetTest, EditedRowIsWrittenBackWithAllItsColumns) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    {
        SqlProbe other(database);
        other.execute(
            "update ATTACHMENTS set PREGLED_ID = 99, FILE_SIZE = 77, DESCRIPTION = 'elsewhere' where ID = 1");
        other.commit();
    }
    set.first();
    set.edit();
    EXPECT_EQ(set.state(), State::Edit);
    set.setAttachmentsATTACHMENT.setText("A");
    set.post();
    EXPECT_EQ(set.state(), State::Browse);
    EXPECT_EQ(set.countRows(), 2u);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), 1u);
    c.traMain.commitRetaining();

    SqlProbe probe(database);
    const auto row = probe.row(
        "select ORIGINAL_FILENAME, FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, CREATION_TIME, "
        "DESCRIPTION, "
        "VARNOTELIX_ID from ATTACHMENTS where ID = 1");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)[0].bytes, "7001011234_2005-03-14_1.jpg");
    EXPECT_EQ((*row)[1].integer(), 5);
    EXPECT_EQ((*row)[2].integer(), 1);
    EXPECT_EQ((*row)[3].integer(), 12);
    EXPECT_EQ(db::fromIscDate((*row)[4].date()), db::makeDateTime(2005, 3, 14));
    EXPECT_EQ(db::fromIscTime((*row)[5].time()), db::makeTime(10, 15, 30));
    EXPECT_EQ((*row)[6].bytes, "");
    EXPECT_TRUE((*row)[7].null);
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 1"), "A");

    const auto saved = database.folder() / "saved.jpg";
    set.setAttachmentsATTACHMENT.saveToFile(saved.string());
    EXPECT_EQ(readFile(saved), "A");
}

TEST_P(AttachmentDataSetTest, RowReadWithANullInARequiredColumnCannotBePosted) {
    database.isql("update ATTACHMENTS set CREATION_TIME = null where ID = 1;");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    EXPECT_EQ(failureOf([&] { set.post(); }), "Field 'CREATION_TIME' must have a value");
    EXPECT_EQ(set.state(), State::Edit);
    set.cancel();
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
    SqlProbe probe(database);
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 1"), "JPEG1");
}

TEST_P(AttachmentDataSetTest, BlobIsNullOnlyWhenTheColumnIsNull) {
    database.isql("insert into ATTACHMENTS (ID, ATTACHMENT) values (3, '');");
    struct BlobCase {
        std::int32_t id;
        bool null;
        std::string content;
    };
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
        set.setAttachmentsATTACHMENT.saveToFile(saved.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(saved));
        EXPECT_EQ(readFile(saved), b.content);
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
    std::int32_t id = 3;
    for (const std::size_t size : {db::kMaxBlobSegment + 1, std::size_t{256 * 1024 * 3 + 5}}) {
        SCOPED_TRACE(size);
        const std::string content = testsupport::sampleContent(0, size);
        const auto source = file("big.jpg", content);
        set.insert();
        fillNewRow(set, source, "big.jpg");
        const auto pending = copyInto(set.setAttachmentsATTACHMENT, database.folder() / "pending.jpg");
        EXPECT_EQ(pending.length, size);
        EXPECT_EQ(pending.written, size);
        set.post();

        EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), size);
        const auto saved = database.folder() / "saved.jpg";
        set.setAttachmentsATTACHMENT.saveToFile(saved.string());
        EXPECT_TRUE(readFile(saved) == content);

        const auto streamed = database.folder() / "streamed.jpg";
        const int fd = ::open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(set.setAttachmentsATTACHMENT.writeTo(fd), size);
        ::close(fd);
        EXPECT_TRUE(readFile(streamed) == content);
        const auto copy = copyInto(set.setAttachmentsATTACHMENT, streamed);
        EXPECT_EQ(copy.length, size);
        EXPECT_EQ(copy.written, size);
        EXPECT_TRUE(readFile(streamed) == content);

        c.traMain.commitRetaining();
        SqlProbe probe(database);
        EXPECT_TRUE(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = ?", {id}) == content);
        ++id;
    }
}

// Lengths are bytes; a UTF-8 name is never cut inside a character; the empty text is NULL.
TEST_P(AttachmentDataSetTest, TextsAreCutToTheFieldSizeAndEmptyTextIsNull) {
    const std::string ya = "\xD1\x8F";
    std::string cyrillic = "a";
    for (int i = 0; i < 60; ++i) cyrillic += ya;
    struct TextCase {
        const char* name;
        dataset::Field AttachmentDataSet::*field;
        std::string text;
        std::optional<std::string> stored;
    };
    const std::vector<TextCase> cases = {
        {"ASCII file name", &AttachmentDataSet::setAttachmentsORIGINAL_FILENAME, std::string(150, 'n'),
         std::string(100, 'n')},
        {"Cyrillic file name", &AttachmentDataSet::setAttachmentsORIGINAL_FILENAME, cyrillic,
         cyrillic.substr(0, 99)},
        {"description", &AttachmentDataSet::setAttachmentsDESCRIPTION, std::string(500, 'd'),
         std::string(400, 'd')},
        {"empty description", &AttachmentDataSet::setAttachmentsDESCRIPTION, "", std::nullopt},
        {"VARNOTELIX_ID", &AttachmentDataSet::setAttachmentsVARNOTELIX_ID, std::string(60, 'v'),
         std::string(50, 'v')},
    };
    const auto jpeg = file("a.jpg", "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    for (const TextCase& t : cases) {
        set.insert();
        fillNewRow(set, jpeg, "a.jpg");
        (set.*t.field).setText(t.text);
        set.post();
    }
    c.traMain.commitRetaining();
    SqlProbe probe(database);
    std::int32_t id = 3;
    for (const TextCase& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string column = (set.*t.field).fieldName();
        const auto row = probe.row("select " + column + " from ATTACHMENTS where ID = ?", {id++});
        ASSERT_TRUE(row.has_value());
        if (t.stored) {
            EXPECT_EQ((*row)[0].bytes, *t.stored);
        } else {
            EXPECT_TRUE((*row)[0].null);
        }
    }
}

TEST_P(AttachmentDataSetTest, ChangingARowAnotherUserChangedFailsAtOnce) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    SqlProbe other(database);
    other.execute("update ATTACHMENTS set DESCRIPTION = 'being changed' where ID = 1");

    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    try {
        set.post();
        ADD_FAILURE() << "no lock conflict";
    } catch (const db::DbError& error) {
        EXPECT_TRUE(error.isLockConflict()) << error.what();
        EXPECT_NE(std::string(error.what()).find("\r\n"), std::string::npos) << error.what();
    }
    EXPECT_EQ(set.state(), State::Edit);
    set.cancel();
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
}

TEST_P(AttachmentDataSetTest, FilesThatCannotBeUsedAreRefused) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    const std::string folder = database.folder().string();
    const std::string missing = (database.folder() / "missing.jpg").string();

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
    EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.loadFromFile(folder); }),
              "Cannot open file " + folder);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "kept");
}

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
    for (const SaveCase& save : cases) {
        SCOPED_TRACE(save.name);
        if (save.source != nullptr) set.setAttachmentsATTACHMENT.loadFromFile(save.source);
        const std::ptrdiff_t before = openDescriptors();
        if (save.failure.empty()) {
            set.setAttachmentsATTACHMENT.saveToFile(save.target);
        } else {
            EXPECT_EQ(fileFailureOf([&] { set.setAttachmentsATTACHMENT.saveToFile(save.target); }),
                      save.failure);
        }
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(readFile(saved), "JPEG1");
    EXPECT_EQ(readFile(unread), "");
}

// Ending the transaction closes the data set; keeping it (commit retaining) does not.
TEST_P(AttachmentDataSetTest, ClosesWhenTheTransactionEnds) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.next();
    c.traMain.commitRetaining();
    EXPECT_TRUE(set.isOpen());
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 2);

    c.traMain.commit();
    EXPECT_FALSE(set.isOpen());
    EXPECT_TRUE(set.setAttachmentsID.isNull());

    set.open();
    EXPECT_EQ(set.countRows(), 2u);
    c.dbMain.disconnect();
    EXPECT_FALSE(set.isOpen());
    set.open();  // attaches again
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);
}

TEST_P(AttachmentDataSetTest, CancelLeavesTheServerUntouched) {
    const auto jpeg = file("a.jpg", "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    set.cancel();
    EXPECT_EQ(set.state(), State::Browse);
    EXPECT_EQ(set.countRows(), 2u);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);

    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    set.setAttachmentsPACIENT_ID.setInteger(4);
    set.cancel();
    EXPECT_EQ(set.setAttachmentsPACIENT_ID.asInteger(), 1);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
    c.traMain.commitRetaining();
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS"), SingleValue(2));
    EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(2));
}

INSTANTIATE_TEST_SUITE_P(Access, AttachmentDataSetTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

// A column of another kind, or one missing, stops the opening.
TEST(AttachmentDataSetOpenTest, ColumnsOfTheWrongKindOrMissingFailTheOpening) {
    struct SchemaCase {
        const char* name;
        std::string change;
        std::string message;
    };
    const std::vector<SchemaCase> cases = {
        {"time column of another kind",
         "alter table ATTACHMENTS drop CREATION_TIME; alter table ATTACHMENTS add CREATION_TIME timestamp;",
         "setAttachments: Type mismatch for field 'CREATION_TIME', expecting: Time actual: DateTime"},
        {"integer column of another kind",
         "alter table ATTACHMENTS drop FILE_SIZE; alter table ATTACHMENTS add FILE_SIZE varchar(10);",
         "setAttachments: Type mismatch for field 'FILE_SIZE', expecting: Integer actual: String"},
        {"missing column", "alter table ATTACHMENTS drop VARNOTELIX_ID;",
         "setAttachments: Field 'VARNOTELIX_ID' not found"},
    };
    for (const SchemaCase& s : cases) {
        SCOPED_TRACE(s.name);
        TestDatabase database;
        database.isql(s.change);
        Connected c(database);
        AttachmentDataSet set(c.dbMain, c.traMain);
        EXPECT_EQ(failureOf([&] { set.open(); }), s.message);
        EXPECT_FALSE(set.isOpen());
    }
}

// A user who may only read gets a data set that reads and refuses to change.
TEST(AttachmentDataSetOpenTest, StatementsRefusedForLackOfRightsMakeOnlyTheirOperationUnavailable) {
    TestDatabase database;
    database.isql("grant select on ATTACHMENTS to READER;");
    db::ConnectionSettings settings = database.settings();
    settings.userName = "READER";
    db::Database dbMain(db::loadClientLibrary(db::kDefaultClientLibrary), settings);
    db::Transaction traMain(dbMain);
    dbMain.setDefaultTransaction(&traMain);
    dbMain.setDatabaseName(database.connectionName());
    AttachmentDataSet set(dbMain, traMain);
    set.open();
    EXPECT_EQ(set.countRows(), 2u);
    EXPECT_EQ(failureOf([&] { set.insert(); }), "Cannot insert into dataset. (No insert query)");
    EXPECT_EQ(failureOf([&] { set.edit(); }), "Cannot update. (No update query)");
    EXPECT_EQ(set.state(), State::Browse);
}

// In dialect 1 the generator is named bare: a quoted name would be a string there.
TEST(AttachmentDataSetOpenTest, PostsInADialectOneDatabase) {
    TestDatabase database{DatabaseOptions{Access::Embedded, 1}};
    const auto jpeg = database.folder() / "a.jpg";
    writeBytes(jpeg, "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    EXPECT_EQ(c.dbMain.sqlDialect(), 1);
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 3);
}

TEST(GeneratorStatementTest, NameIsQuotedInDialectThreeAndBareBelow) {
    struct GeneratorCase {
        const char* generator;
        unsigned short dialect;
        const char* sql;
    };
    const std::vector<GeneratorCase> cases = {
        {"GEN_ATTACHMENT", 3, "SELECT GEN_ID(\"GEN_ATTACHMENT\", 1) FROM RDB$DATABASE"},
        {"Gen \"x\"", 3, "SELECT GEN_ID(\"Gen \"\"x\"\"\", 1) FROM RDB$DATABASE"},
        {"GEN_ATTACHMENT", 1, "SELECT GEN_ID(GEN_ATTACHMENT, 1) FROM RDB$DATABASE"},
        {"  gen_attachment ", 1, "SELECT GEN_ID(GEN_ATTACHMENT, 1) FROM RDB$DATABASE"},
    };
    for (const GeneratorCase& g : cases) {
        SCOPED_TRACE(g.generator);
        EXPECT_EQ(dataset::generatorStatement(g.generator, 1, g.dialect), g.sql);
    }
}

}  // namespace
