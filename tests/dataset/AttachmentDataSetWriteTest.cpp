/*
 * Checks what the data set writes to existing and new rows, and how it behaves when another
 * transaction works on the same row. The tests edit or claim row 1 through the set while a probe,
 * on a transaction of its own, changes the row or reads what was committed. A failed post leaves
 * the set in edit mode with the edited values, and cancel() returns to those last read. These
 * tests belong to the fixture shared with AttachmentDataSetTest.cpp, where the suite is
 * instantiated.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "tests/dataset/AttachmentDataSetFixture.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"

namespace datasettest {
namespace {

using dbtest::Connected;
using dbtest::failureOf;
using testsupport::readFile;
using testsupport::SqlProbe;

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
        // Without this commit the probe would still hold the row, and the post below would fail
        // with a lock conflict.
        other.commit();
    }
    set.first();
    set.edit();
    EXPECT_EQ(set.state(), State::Edit);
    // Only the BLOB is changed. FILE_SIZE is not worked out from it, so the table is expected to
    // hold 5 beside a BLOB of one byte.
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
    // The values the set read at open(), 5 here and 12 for PREGLED_ID, have replaced the probe's
    // 77 and 99.
    EXPECT_EQ((*row)[1].integer(), 5);
    EXPECT_EQ((*row)[2].integer(), 1);
    EXPECT_EQ((*row)[3].integer(), 12);
    EXPECT_EQ(db::fromIscDate((*row)[4].date()), db::makeDateTime(2005, 3, 14));
    EXPECT_EQ(db::fromIscTime((*row)[5].time()), db::makeTime(10, 15, 30));
    EXPECT_EQ((*row)[6].bytes, "");
    EXPECT_TRUE((*row)[7].null);
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 1"), "A");

    const auto saved = database.folder() / "saved.jpg";
    // The BLOB must still be readable from the set after the commit retaining.
    set.setAttachmentsATTACHMENT.saveToFile(saved.string());
    EXPECT_EQ(readFile(saved), "A");
}

TEST_P(AttachmentDataSetTest, RowReadWithANullInARequiredColumnCannotBePosted) {
    // Nulled before the set opens, so the row arrives with the gap. The edit never touches this
    // column, yet post() checks it as well.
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

// Lengths are bytes; a UTF-8 name is never cut inside a character; the empty text is NULL.
TEST_P(AttachmentDataSetTest, TextsAreCutToTheFieldSizeAndEmptyTextIsNull) {
    const std::string ya = "\xD1\x8F";
    std::string cyrillic = "a";
    // One byte and 60 letters of two bytes make 121. A cut at 100 would fall inside the 50th
    // letter, so 49 letters are kept: 1 + 49 * 2 = 99 bytes.
    for (int i = 0; i < 60; ++i) cyrillic += ya;
    struct TextCase {
        const char* name;
        // A pointer to the member, so that the same case can set the field on the way in and name
        // its column on the way out.
        dataset::Field AttachmentDataSet::* field;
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
        // Fills the required columns first; the case's text then replaces one value of an
        // otherwise valid row.
        fillNewRow(set, jpeg, "a.jpg");
        (set.*t.field).setText(t.text);
        set.post();
    }
    c.traMain.commitRetaining();
    SqlProbe probe(database);
    // The posts above drew the keys 3 to 7 in the order of the cases. A failed post would use up a
    // key and shift every case after it.
    std::int32_t id = 3;
    for (const TextCase& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string column = (set.*t.field).fieldName();
        // A column name cannot be a parameter of a statement, so it is joined into the text, while
        // the key is passed as one.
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
    // Deliberately not committed: the open transaction holds the row, and that is what the post
    // has to run into.
    other.execute("update ATTACHMENTS set DESCRIPTION = 'being changed' where ID = 1");

    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    try {
        set.post();
        ADD_FAILURE() << "no lock conflict";
    } catch (const db::DbError& error) {
        EXPECT_TRUE(error.isLockConflict()) << error.what();
        // The message is expected to have several lines, parted by CR LF.
        EXPECT_NE(std::string(error.what()).find("\r\n"), std::string::npos) << error.what();
    }
    // The conflict does not end the edit, so cancel() is needed to get the row as read back.
    EXPECT_EQ(set.state(), State::Edit);
    set.cancel();
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
}

// The claim reads the row as committed now, not as the cursor read it, and
// keeps every other transaction from changing it until this one ends.
TEST_P(AttachmentDataSetTest, AClaimedRowIsTheTablesOwnAndNoOneElseCanChangeIt) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    SqlProbe other(database);
    other.execute("update ATTACHMENTS set ATTACHMENT = 'A' where ID = 1");
    other.commit();
    // Makes sure that the set still has the old content; otherwise the "A" found after the claim
    // would prove nothing.
    ASSERT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1") << "the cursor's row, read before the change";

    ASSERT_TRUE(set.claimCurrentRow());

    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "A");
    // The length belongs to the claimed row, 1 for "A", not to the 5 bytes the cursor had read.
    EXPECT_EQ(set.claimedBlobLength(), 1u);
    try {
        // The claim alone must hold the row, since the set has neither edited nor posted anything.
        other.execute("update ATTACHMENTS set ATTACHMENT = 'B' where ID = 1");
        ADD_FAILURE() << "no lock conflict";
    } catch (const db::DbError& error) {
        EXPECT_TRUE(error.isLockConflict()) << error.what();
    }
    c.traMain.commit();
    // The same statement now goes through, as the commit has released the row; an exception here
    // would fail the test.
    other.execute("update ATTACHMENTS set ATTACHMENT = 'B' where ID = 1");
}

TEST_P(AttachmentDataSetTest, AClaimOfARowDeletedElsewhereFindsNone) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    SqlProbe other(database);
    other.execute("delete from ATTACHMENTS where ID = 1");
    other.commit();

    // The set still has row 1 from open(), so only going back to the table can show that the row
    // is gone. No row claimed also means no length.
    EXPECT_FALSE(set.claimCurrentRow());
    EXPECT_EQ(set.claimedBlobLength(), std::nullopt);
}

}  // namespace
}  // namespace datasettest
