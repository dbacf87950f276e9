/*
 * Runs the data set against a real database and checks its life cycle: opening, walking,
 * inserting, cancelling, and closing with the transaction. Each test gets its own database, whose
 * table starts with rows 1 and 2 and whose key generator stands at 2, so the first key drawn is 3.
 * The tests act through the set on one connection and check what reached the table with a separate
 * probe, for which the set's work has to be committed first. The instantiation at the end runs
 * each test by both ways to the database.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/DateTime.h"
#include "db/Statement.h"
#include "tests/dataset/AttachmentDataSetFixture.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"

namespace datasettest {
namespace {

using dataset::SingleValue;
using dbtest::Connected;
using dbtest::failureOf;
using testsupport::readFile;
using testsupport::SqlProbe;

TEST_P(AttachmentDataSetTest, OpensFetchesAndWalksTheRows) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    EXPECT_TRUE(c.dbMain.connected());
    EXPECT_TRUE(c.traMain.active());
    EXPECT_EQ(set.state(), State::Browse);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);

    // Counting has to look beyond the row fetched so far, so the check after it makes sure that
    // the current row has not moved.
    EXPECT_EQ(set.countRows(), 2u);
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1) << "counting keeps the current row";
    EXPECT_EQ(walkIds(set), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(set.eof());
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 2) << "past the end, the last row stays current";
    // Opening again must not rewind: the set was left at eof by the walk and has to be there
    // still.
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
    // Deleted before the set opens, so open() itself finds no row and leaves the fields null,
    // unlike a walk that runs out of rows and keeps its last one.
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
    // The trigger changes three columns on the server, so a value read back can be told from one
    // the set merely kept: PREGLED_ID goes in as 12 and comes back as 1012. The terminator is
    // switched to ^ because the trigger's body contains semicolons.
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
    // The key is still null after insert(); it is drawn in post(), which is why a cancelled insert
    // uses none up.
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

    // A second insert straight after the first shows that post() leaves the set ready for another,
    // with the next key, 4.
    set.insert();
    fillNewRow(set, jpeg, "second.jpg");
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 4);
    EXPECT_EQ(walkIds(set), (std::vector<std::int32_t>{1, 2, 3, 4}));

    // The probe sees committed work only. Commit retaining makes the rows visible to it without
    // closing the set.
    c.traMain.commitRetaining();
    SqlProbe probe(database);
    // The set still shows "own value" for this column, while the table holds the trigger's text:
    // this column is not among those read back after an insert.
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
    // The constraint makes the server the one to refuse a row, after the set's own checks have let
    // it through. Its name is unquoted, so the server stores it in capitals, and the expected
    // message below looks for it that way.
    database.isql("alter table ATTACHMENTS add constraint size_not_negative check (FILE_SIZE >= 0);");
    const auto jpeg = file("a.jpg", "JPEG");
    const auto empty = file("empty.jpg", "");
    struct FailedPost {
        const char* name;
        std::function<void(AttachmentDataSet&)> spoil;
        std::string message;
    };
    // The first two are stopped by the check for required values, the third by the server. An
    // empty file counts as no value for the BLOB.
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
    // The generator stands at 2, so the three failures use up 3, 4 and 5 and the good post at the
    // end gets 6.
    std::int32_t expectedKey = 3;
    for (const FailedPost& f : failures) {
        SCOPED_TRACE(f.name);
        set.insert();
        // The row is made complete first and then spoiled in one place, so the post can fail for
        // that reason only.
        fillNewRow(set, jpeg, "a.jpg");
        f.spoil(set);
        const std::string message = failureOf([&] { set.post(); });
        EXPECT_NE(message.find(f.message), std::string::npos) << message;
        EXPECT_EQ(set.state(), State::Insert);
        EXPECT_EQ(set.setAttachmentsID.asInteger(), expectedKey);
        EXPECT_EQ(set.setAttachmentsORIGINAL_FILENAME.asText(), "a.jpg");
        // Generators work outside transactions, so the probe sees the drawn key at once although
        // nothing has been committed.
        EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(expectedKey));
        // The failed post left the set in insert mode; cancel() drops the row and brings the count
        // back to 2 before the next case.
        set.cancel();
        EXPECT_EQ(set.countRows(), 2u);
        ++expectedKey;
    }
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 6);
    c.traMain.commitRetaining();
    // The gap from 2 to 6 is the point: keys used up by failed posts are not handed out again.
    EXPECT_EQ(probe.scalar("select list(ID) from ATTACHMENTS"), SingleValue("1,2,6"));
}

TEST_P(AttachmentDataSetTest, KeyGivenByTheCallerIsKeptAndNoneIsDrawn) {
    const auto jpeg = file("a.jpg", "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    set.insert();
    fillNewRow(set, jpeg, "a.jpg");
    // Set before post(), which draws a key only when the row has none. The generator therefore
    // still stands at 2 below.
    set.setAttachmentsID.setInteger(50);
    set.post();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 50);
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(2));
}

// Ending the transaction closes the data set; keeping it (commit retaining) does not.
TEST_P(AttachmentDataSetTest, ClosesWhenTheTransactionEnds) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    // Moving to row 2 first lets the check after the commit tell a kept position from a set that
    // was opened afresh at row 1.
    set.next();
    c.traMain.commitRetaining();
    EXPECT_TRUE(set.isOpen());
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 2);

    c.traMain.commit();
    EXPECT_FALSE(set.isOpen());
    EXPECT_TRUE(set.setAttachmentsID.isNull());

    set.open();
    EXPECT_EQ(set.countRows(), 2u);
    // The set is open in a new transaction here, and disconnecting must close it just as the
    // commit did.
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
    // Dropping the new row makes the row that was current before insert() current again.
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);

    // The same for an edit: both the BLOB and a plain column must return to the values read from
    // the table.
    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    set.setAttachmentsPACIENT_ID.setInteger(4);
    set.cancel();
    EXPECT_EQ(set.setAttachmentsPACIENT_ID.asInteger(), 1);
    EXPECT_EQ(set.setAttachmentsATTACHMENT.asText(), "JPEG1");
    c.traMain.commitRetaining();
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS"), SingleValue(2));
    // Still 2, since the key would have been drawn by post(), which was never called.
    EXPECT_EQ(probe.scalar(kGeneratorNow), SingleValue(2));
}

// The attachment's number for its prepared insert, as the server's monitoring tables tell it.
std::int64_t insertStatementId(Connected& c) {
    // Attachment here means the connection to the database, not a row of the table. The query runs
    // on the set's own connection, so current_connection limits it to the statements prepared
    // there, and its own text starts with "select" and cannot match. The server keeps what the
    // monitoring tables show unchanged until the transaction ends, so a second call tells
    // something new only after a commit.
    db::Statement select(c.dbMain);
    select.prepare(c.traMain,
                   "select MON$STATEMENT_ID from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection "
                   "and MON$SQL_TEXT starting with 'insert into ATTACHMENTS'");
    select.execute(c.traMain);
    db::CursorGuard cursor(select);
    EXPECT_TRUE(select.fetch()) << "no insert prepared";
    return select.isNull(0) ? 0 : select.value(0).integer();
}

// A run that only adds rows reads none, and what it prepared serves the next transaction of the same
// attachment; a new attachment prepares again.
TEST_P(AttachmentDataSetTest, StatementsOutliveTheTransactionButNotTheAttachment) {
    const auto jpeg = file("a.jpg", "JPEG");
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    // Each call opens the set anew, because the commit before it has closed the set.
    const auto addRow = [&] {
        set.openWithoutRows();
        // Here eof does not mean an empty table: the table has at least two rows, but none was
        // fetched.
        EXPECT_TRUE(set.eof());
        EXPECT_TRUE(set.setAttachmentsID.isNull()) << "no row read";
        set.insert();
        fillNewRow(set, jpeg, "a.jpg");
        set.post();
    };
    addRow();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 3);
    // Taken while the transaction is still active, to be compared with the number found in the
    // next one.
    const std::int64_t first = insertStatementId(c);
    c.traMain.commit();

    addRow();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 4);
    EXPECT_EQ(insertStatementId(c), first) << "prepared again in the next transaction";
    // first() reads the table even though the set was opened without rows.
    set.first();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1) << "the rows come when asked";
    c.traMain.commit();

    // The statements prepared on the server end with the attachment, so the next row can be added
    // only if the set attaches and prepares again.
    c.dbMain.closeByForce();
    addRow();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 5);
    c.traMain.commit();
    SqlProbe probe(database);
    // The fixture's two rows and one from each of the three calls.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS"), SingleValue(5));
}

// Registers the whole suite by its fixture, so the tests that AttachmentDataSetWriteTest.cpp adds
// to the same fixture run through this line too when linked into the same program. A second
// instantiation there would run them all twice.
INSTANTIATE_TEST_SUITE_P(Access, AttachmentDataSetTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
}  // namespace datasettest
