/*
 * Sends the same file through the import's one-request way and through its separate look-ups and
 * post, then compares the two outcomes instead of stating expected values. Each test first makes
 * its schema or data changes, then calls begin(), which starts the transaction and opens the data
 * set. compareBothWays writes a file, posts it each way through startRow and outcome, and reads
 * the key generator before, between and after. Failures are turned into values, so they are
 * compared as rows are. The dry run's look-ups are compared in a test of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "dataset/SqlStatement.h"
#include "db/Blob.h"
#include "fileio/FileError.h"
#include "import/ImportLookups.h"
#include "import/SplitImportFileName.h"
#include "tests/support/Connected.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"

// The row stored in one request (look-ups, key, insert and read-back in one
// EXECUTE BLOCK) against the row the look-ups and the data set's own post
// store for the same file in the same run: the same columns, the same bytes,
// the same failures, the same keys drawn.
namespace {

using dataset::AttachmentDataSet;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

// The cases use this size and one byte more, to reach both sides of the limit for content sent
// inside the request.
constexpr std::size_t kLargest = dataset::kLargestInlineContent;

// What a post left: the data set's row as the run reports it, or the failure.
struct Posted {
    bool failed = false;
    std::string failure;
    // Stays 0 for a failure that did not come from the database.
    ISC_STATUS code = 0;
    // This and the fields below keep their defaults when the post failed.
    std::int32_t id = 0;
    std::int32_t patient = 0;
    std::int32_t examination = 0;
    db::DateTime date;
    db::DateTime time;
    std::string name;
    std::int32_t fileSize = 0;
};

// The name carries the input of the look-ups, the patient's number and the day. The label only
// marks the case in a failed check.
struct RowCase {
    const char* label;
    std::string name;
    std::size_t size;
};

class OneRequestImportTest : public testing::TestWithParam<Access> {
  protected:
    // Each file stored both ways: the same row, the same report, or the same failure, and the same keys
    // drawn.
    void compareBothWays(const std::vector<RowCase>& cases);

    // After the test's changes to the schema, which no open statement may hold.
    void begin() {
        // The order matters: the statement and the data set both work in the transaction started
        // here.
        c.begin();
        sqlValue.setTransaction(&c.traMain);
        set.open();
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = database.folder() / "scans" / name;
        // A folder that already exists is no error, so each call may ask for it.
        std::filesystem::create_directories(path.parent_path());
        testsupport::writeBytes(path, bytes);
        return path;
    }

    // Leaves the set in an insert with the file's own columns filled. The looked-up columns are
    // left to the two ways under test, and outcome() ends the insert.
    void startRow(const std::filesystem::path& path) {
        set.insert();
        set.setAttachmentsATTACHMENT.loadFromFile(path);
        set.setAttachmentsORIGINAL_FILENAME.setText(path.filename().string());
        set.setAttachmentsFILE_SIZE.setInteger(static_cast<std::int32_t>(std::filesystem::file_size(path)));
        set.setAttachmentsDESCRIPTION.setText("");
    }

    // Runs one way of posting and turns its result, good or bad, into a value. A failed row is
    // cancelled, so that the next startRow does not meet an insert still open.
    Posted outcome(const std::function<void()>& post) {
        Posted posted;
        try {
            // A database error has its own branch because it carries a status code, which both
            // ways must report alike.
            post();
        } catch (const db::DbError& error) {
            set.cancel();
            posted.failed = true;
            posted.failure = error.what();
            posted.code = error.code();
            return posted;
        } catch (const std::exception& error) {
            set.cancel();
            posted.failed = true;
            posted.failure = error.what();
            return posted;
        }
        // Read from the set and not from the table: after a post it must hold the values that the
        // run reports to the user.
        posted.id = set.setAttachmentsID.asInteger();
        posted.patient = set.setAttachmentsPACIENT_ID.asInteger();
        posted.examination = set.setAttachmentsPREGLED_ID.asInteger();
        posted.date = set.setAttachmentsCREATION_DATE.asDateTime();
        posted.time = set.setAttachmentsCREATION_TIME.asDateTime();
        posted.name = set.setAttachmentsORIGINAL_FILENAME.asText();
        posted.fileSize = set.setAttachmentsFILE_SIZE.asInteger();
        return posted;
    }

    // In one request; a row that cannot go that way fails the test.
    Posted inOneRequest(const std::filesystem::path& path) {
        startRow(path);
        const auto pieces = import::SplitImportFileName(path.filename().string());
        // ASSERT_EQ leaves only the lambda, so outcome() still goes on to read the set; the test
        // is marked as failed all the same.
        return outcome([&] { ASSERT_EQ(import::postInOneRequest(set, pieces), import::OneRequest::Posted); });
    }

    Posted stepByStep(const std::filesystem::path& path) {
        startRow(path);
        const auto pieces = import::SplitImportFileName(path.filename().string());
        // The look-ups run inside the lambda too, so a look-up that fails is caught and recorded
        // in the same way as a refused post.
        return outcome([&] {
            const import::LookedUp found = lookups.lookUp(pieces);
            set.setAttachmentsPACIENT_ID.setInteger(found.patient);
            set.setAttachmentsPREGLED_ID.setInteger(found.examination);
            set.setAttachmentsCREATION_DATE.setDate(found.creationDate);
            set.setAttachmentsCREATION_TIME.setTime(found.creationTime);
            set.post();
        });
    }

    std::int64_t generator() {
        db::Statement select(c.dbMain);
        // A step of 0 reads the generator without moving it. Firebird generators stand outside
        // transactions, so a key drawn for a row that failed still shows here.
        select.prepare(c.traMain, "select gen_id(GEN_ATTACHMENT, 0) from rdb$database");
        select.execute(c.traMain);
        select.fetch();
        const std::int64_t value = select.value(0).integer();
        select.closeCursor();
        return value;
    }

    // Every stored column of the row, the BLOB's bytes among them.
    std::string storedRow(std::int32_t id) {
        db::Statement select(c.dbMain);
        // ID is not among the columns, because the two rows compared differ in it by design.
        select.prepare(c.traMain,
                       "select ORIGINAL_FILENAME, FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, "
                       "CREATION_TIME, DESCRIPTION, VARNOTELIX_ID, ATTACHMENT from ATTACHMENTS where ID = ?");
        select.bindInt32(0, id);
        select.execute(c.traMain);
        if (!select.fetch()) return "no row";
        std::string row;
        // Stops before the last column, the BLOB at index 8. Its value is only a BLOB id, which
        // differs between two rows with equal bytes, so the content is read separately below.
        for (std::size_t i = 0; i + 1 < select.columnCount(); ++i) {
            const db::SqlValue value = select.value(i);
            row += value.null ? "null" : value.bytes;
            row += '|';
        }
        const std::string content =
            select.isNull(8) ? "null" : db::readBlob(c.dbMain, c.traMain, select.value(8).blobId());
        select.closeCursor();
        // The content comes last, which lets compareBothWays check the end of this text against
        // the file.
        return row + content;
    }

    // The members are built in this order: the connection needs the database, the set needs the
    // connection and the look-ups need the statement. They are destroyed in reverse.
    TestDatabase database{DatabaseOptions{GetParam()}};
    dbtest::Connected c{database};
    dataset::SqlStatement sqlValue;
    AttachmentDataSet set{c.dbMain, c.traMain};
    import::ImportLookups lookups{sqlValue};
};

TEST_P(OneRequestImportTest, StoresWhatTheLookUpsAndThePostStore) {
    begin();
    // No case says whether it should succeed; only agreement is checked. The sizes cover one byte,
    // content too long for one BLOB segment and both sides of kLargest. 2005-03-09 is the day
    // before patient 1's first examination, and the last name has 22 + 6 + 120 + 4 = 152 bytes.
    const std::vector<RowCase> cases = {
        {"one byte", "7001011234_2005-03-14_1.jpg", 1},
        {"a segment and one byte", "7001011234_2005-03-12_1.jpg", db::kMaxBlobSegment + 1},
        {"the largest content in the request", "7001011234_2005-04-20_1.jpg", kLargest},
        {"one byte over it", "7001011234_2005-04-20_2.jpg", kLargest + 1},
        {"start time null", "8502029876_2006-06-06_1.jpg", 100},
        {"start time with a fraction of a second", "9003035555_2007-07-08_1.jpg", 100},
        {"no examination on or before the day", "7001011234_2005-03-09_1.jpg", 100},
        {"no patient of the number", "1111111111_2005-03-14_1.jpg", 100},
        {"number longer than the column", "700101123412345678901_2005-03-14_1.jpg", 100},
        {"not a date", "7001011234_2005-13-45_1.jpg", 100},
        {"no date", "7001011234__1.jpg", 100},
        {"name not UTF-8, longer than the column",
         "7001011234_2005-03-14_\xF1\xED\xE8\xEC\xEA\xE0" + std::string(120, 'x') + ".jpg", 100},
    };
    compareBothWays(cases);
}

// A look-up's null result fails the row, and a practice without a row gives the zero date.
TEST_P(OneRequestImportTest, NullResultsAndMissingRowsAsTheLookUpsTellThem) {
    // The tables are made anew with id columns that accept null, as the test needs rows whose id
    // is null.
    database.isql(
        "delete from practica;\n"
        "drop table pacient;\n"
        "create table pacient (id integer, egn varchar(20));\n"
        "insert into pacient (id, egn) values (null, '5555555555');\n"
        "insert into pacient (id, egn) values (1, '7001011234');\n"
        "drop table pregled;\n"
        "create table pregled (id integer, pacient_id integer, start_date date, start_time time);\n"
        "insert into pregled (id, pacient_id, start_date, start_time) values (null, 1, '2005-04-20', "
        "null);\n");
    begin();
    // The examination of 2005-04-20 has no id, and a file of the next day finds it. The last
    // file's day, 2005-03-14, lies before it, so that one finds no examination and no practice row
    // either.
    compareBothWays({{"patient id null", "5555555555_2005-03-14_1.jpg", 10},
                     {"examination id null", "7001011234_2005-04-21_1.jpg", 10},
                     {"no practice row", "7001011234_2005-03-14_1.jpg", 10}});
}

// A row the database refuses fails with the server's words either way, after its key was drawn.
TEST_P(OneRequestImportTest, ARowTheDatabaseRefusesFailsAlike) {
    // The limit is on FILE_SIZE, so a row of 2,000 bytes gets through its look-ups and is refused
    // only by the insert.
    database.isql("alter table ATTACHMENTS add constraint SMALL_SCANS check (FILE_SIZE < 1000);\n");
    begin();
    compareBothWays({{"refused by a check", "7001011234_2005-03-14_1.jpg", 2000},
                     {"refused, its content written first", "7001011234_2005-03-14_2.jpg", kLargest + 1}});
}

// Read before anything is sent: a file that grew since it was opened goes the
// usual way, which refuses it, and nothing reached the table or the generator.
TEST_P(OneRequestImportTest, AFileThatGrewGoesTheUsualWay) {
    begin();
    const auto path = file("7001011234_2005-03-14_1.jpg", std::string(1000, 'j'));
    startRow(path);
    {
        // The row was started with 1,000 bytes; the file now has 1,004.
        std::ofstream grow(path, std::ios::app | std::ios::binary);
        grow << "more";
    }
    const std::int64_t before = generator();
    // Calls the data set directly, to see whether it took the row at all.
    const auto sent = set.postLookedUp(import::serverLookups(), {"7001011234", "2005-03-14"});
    EXPECT_FALSE(sent.taken);
    EXPECT_EQ(generator(), before);
    // The row is still being inserted, so the same row can be finished by the separate steps
    // below.
    EXPECT_EQ(set.state(), AttachmentDataSet::State::Insert);
    const import::LookedUp found = lookups.lookUp({"7001011234", "2005-03-14"});
    set.setAttachmentsPACIENT_ID.setInteger(found.patient);
    set.setAttachmentsCREATION_DATE.setDate(found.creationDate);
    set.setAttachmentsCREATION_TIME.setTime(found.creationTime);
    EXPECT_THROW(set.post(), fileio::FileChanged);
}

// The dry run's look-ups in one request give what the look-ups one by one give, or fail alike.
TEST_P(OneRequestImportTest, DryRunLookUpsInOneRequestAnswerAsOneByOne) {
    // Gives patient 1's number to a second patient, so the count of patients sharing a number has
    // more than one to find.
    database.isql("insert into pacient (id, egn) values (5, '7001011234');\n");
    begin();
    const std::vector<import::ImportNameParts> cases = {
        {"7001011234", "2005-03-14"},           {"9003035555", "2007-07-08"}, {"1111111111", "2005-03-14"},
        {"8502029876", "2006-06-06"},           {"7001011234", "2005-13-45"}, {"7001011234", ""},
        {"700101123412345678901", "2005-03-14"}};
    for (const auto& pieces : cases) {
        SCOPED_TRACE(pieces.EgnPiece + " " + pieces.DatePiece);
        // Starts at -1 while stepsSharing starts at 0, so a call that leaves the count unset does
        // not pass as "nobody".
        std::int32_t sharing = -1;
        std::string oneFailure;
        std::string stepsFailure;
        import::LookedUp one;
        import::LookedUp steps;
        std::int32_t stepsSharing = 0;
        try {
            one = lookups.lookUpWithSharing(pieces, sharing);
        } catch (const db::DbError& error) {
            oneFailure = error.what();
        }
        // A try of its own, so the second way runs even when the first has failed.
        try {
            steps = lookups.lookUp(pieces);
            // The count is asked for only when a patient was found. For an unknown number the
            // single request must therefore give 0.
            if (steps.patient != 0) stepsSharing = lookups.patientsSharing(pieces.EgnPiece);
        } catch (const db::DbError& error) {
            stepsFailure = error.what();
        }
        // Two empty texts mean that both ways succeeded, so this also catches one failing alone.
        EXPECT_EQ(oneFailure, stepsFailure);
        // After a failure there are no results to compare.
        if (!stepsFailure.empty()) continue;
        EXPECT_EQ(one.patient, steps.patient);
        EXPECT_EQ(one.examination, steps.examination);
        EXPECT_EQ(one.creationDate, steps.creationDate);
        EXPECT_EQ(one.creationTime, steps.creationTime);
        EXPECT_EQ(sharing, stepsSharing);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, OneRequestImportTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

void OneRequestImportTest::compareBothWays(const std::vector<RowCase>& cases) {
    for (const RowCase& row : cases) {
        SCOPED_TRACE(row.label);
        // The size is also the seed, so cases of different sizes get different content.
        const std::string content = testsupport::sampleContent(static_cast<unsigned>(row.size), row.size);
        const auto path = file(row.name, content);

        // The three readings give the keys drawn by each way: the first way's between the first
        // two, the second way's between the last two.
        const std::int64_t before = generator();
        const Posted one = inOneRequest(path);
        const std::int64_t between = generator();
        const Posted steps = stepByStep(path);
        const std::int64_t after = generator();

        // Checked before failures are skipped, since a refused row must draw as many keys as it
        // does the other way.
        EXPECT_EQ(between - before, after - between) << "keys drawn";
        EXPECT_EQ(one.failed, steps.failed);
        EXPECT_EQ(one.failure, steps.failure);
        EXPECT_EQ(one.code, steps.code);
        if (one.failed || steps.failed) continue;
        // The row must carry the last key drawn; this holds because nothing else draws keys during
        // the test.
        EXPECT_EQ(one.id, between);
        EXPECT_EQ(one.patient, steps.patient);
        EXPECT_EQ(one.examination, steps.examination);
        EXPECT_EQ(one.date, steps.date);
        EXPECT_EQ(one.time, steps.time);
        EXPECT_EQ(one.name, steps.name);
        EXPECT_EQ(one.fileSize, steps.fileSize);
        EXPECT_EQ(storedRow(one.id), storedRow(steps.id));
        // Equal rows could still be wrong in the same way, for example both cut short, so the
        // stored bytes are also held against the file's content.
        EXPECT_TRUE(storedRow(one.id).ends_with(content));
    }
}

}  // namespace
