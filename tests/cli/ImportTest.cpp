/*
 * Runs the command line's import and check as a child process on a folder of scans and judges them
 * by what the database holds afterwards. The rows an import added are read back as flat strings,
 * BLOB included, so that two databases, or one database at two moments, compare with a single
 * equality. The import window serves as the reference for the command line, and the generator's
 * value shows whether a run drew keys. Rows with an ID up to 2 belong to the fixture and are left
 * out of these comparisons. The whole suite runs once for each of two ways to reach the database.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/CallRecording.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

// ID is not selected, because two databases may number the same scans differently. The order by
// name and then size makes the row lists comparable, and importedRows must repeat this filter and
// order word for word in its BLOB query.
constexpr const char* kColumns =
    "select ORIGINAL_FILENAME, FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, CREATION_TIME, DESCRIPTION, "
    "VARNOTELIX_ID from ATTACHMENTS where ID > 2 order by ORIGINAL_FILENAME, FILE_SIZE";

// A folder of good and failing scans, one name that is not UTF-8 among them.
const std::map<std::string, std::string> kScans = {
    {"7001011234_2005-03-14_a.jpg", importtest::jpegContent(1, 70000)},
    {"7001011234_2005-04-20_b.JPG", importtest::jpegContent(2, 10)},
    {"8502029876_2006-06-06_\xe9t\xe9.jpg", importtest::jpegContent(3, 300)},
    {"9003035555_2007-07-07_c.jpg", importtest::jpegContent(4, 5)},
    {"0000000000_2001-01-01_nobody.jpg", importtest::jpegContent(5, 20)},
    {"scan.jpg", importtest::jpegContent(6, 20)},
    {"6504047777_2005-03-14_empty.jpg", ""},
};

// Of these seven files, five can be stored when files of no patient are allowed; scan.jpg and the
// empty file fail, which is why a run over the full folder ends with exit code 3.
void makeScans(const fs::path& folder) {
    for (const auto& [name, bytes] : kScans) importtest::writeBytes(folder / name, bytes);
}

// Every column but ID of every row the import added, values as the server gave them, then the BLOB.
std::vector<std::string> importedRows(const testsupport::TestDatabase& database) {
    testsupport::SqlProbe probe(database);
    // The count bounds the loop, so the dereference of each fetched row below relies on no other
    // connection deleting rows meanwhile.
    const int count = probe.scalar("select count(*) from ATTACHMENTS where ID > 2").integer();
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
        // The rows clause counts from 1 and includes both ends: i = 0 asks for "rows 1 to 1", i =
        // 4 for "rows 5 to 5".
        const auto values = *probe.row(std::string(kColumns) + " rows " + std::to_string(i + 1) + " to " +
                                       std::to_string(i + 1));
        std::string row;
        for (const db::SqlValue& value : values)
            row += (value.null ? std::string("null") : value.bytes) + "|";
        // The BLOB comes from a second query, matched to the values above only by position. Two
        // rows with the same name and the same size have no fixed order between them, so for such
        // rows the contents could pair up differently.
        row +=
            probe
                .blob(
                    "select ATTACHMENT from ATTACHMENTS where ID > 2 order by ORIGINAL_FILENAME, FILE_SIZE "
                    "rows " +
                    std::to_string(i + 1) + " to " + std::to_string(i + 1))
                .value_or("null");
        rows.push_back(row);
    }
    return rows;
}

std::int64_t generatorValue(const testsupport::TestDatabase& database) {
    testsupport::SqlProbe probe(database);
    // A step of 0 reads the generator without advancing it, so measuring does not disturb what is
    // measured. The table rdb$database has exactly one row, which gives one result.
    return probe.row("select gen_id(GEN_ATTACHMENT, 0) from rdb$database")->front().integer();
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own database
// and empty folders, and the row counts below do not depend on the order of the tests.
class CliImportTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, scans;
};

TEST_P(CliImportTest, GivesTheWindowsRowsAndLeavesItsLogAlone) {
    makeScans(scans.path());
    // The window gets a second database with the same access, so both imports start from the same
    // state and neither meets the other's rows.
    testsupport::TestDatabase windowDatabase{{GetParam()}};
    testsupport::TempDir windowHome;
    {
        // The inner block destroys the window before its log and its rows are read.
        importtest::ImportWindow window{windowDatabase.settings()};
        window.pressImport(windowDatabase.connectionName(), scans.path().string(), windowHome.path());
    }
    const auto windowLog = importtest::readBytes(importtest::errorLogIn(windowHome.path()));
    // Without this check, a missing window log and a missing command line log would compare equal
    // further down.
    ASSERT_TRUE(windowLog.has_value());

    const fs::path log = home.path() / "failed.txt";
    // The window stores a file of no patient: so does the command line when told to.
    const auto cli = runCli(database, home.path(),
                            {"import", "--allow-no-patient", "--error-log", log.string(),
                             database.connectionName(), scans.path()});
    EXPECT_TRUE(cli.exitedWith(3)) << cli.summary();
    EXPECT_EQ(importedRows(database), importedRows(windowDatabase));
    // Two imports that stored nothing would also agree; the count shows that the five storable
    // scans of the seven are there.
    EXPECT_EQ(importedRows(database).size(), 5u);
    EXPECT_EQ(importtest::readBytes(log), windowLog);
    EXPECT_FALSE(fs::exists(importtest::errorLogIn(home.path()))) << "the window's log is not the CLI's";
}

TEST_P(CliImportTest, SecondRunWithSkipExistingAddsOnlyWhatChanged) {
    makeScans(scans.path());
    // Exit code 3 is the expected result here: the two failing files are still in the folder.
    ASSERT_TRUE(runCli(database, home.path(),
                       {"import", "--allow-no-patient", database.connectionName(), scans.path()})
                    .exitedWith(3));
    const auto rowsAfterFirst = importedRows(database);
    const auto generatorAfterFirst = generatorValue(database);
    // A failing file may draw a key all the same; only files already stored stay.
    fs::remove(scans.path() / "scan.jpg");
    // With both failing files gone, the next run has five files, all stored already, and can end
    // with exit code 0.
    fs::remove(scans.path() / "6504047777_2005-03-14_empty.jpg");

    const auto again = runCli(database, home.path(),
                              {"import", "--skip-existing", "--allow-no-patient", "--json",
                               database.connectionName(), scans.path()});
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    auto run = clitest::parseRun(again.out);
    EXPECT_EQ(run.summary["skip"].toInt(), 5);
    EXPECT_EQ(run.summary["import"].toInt(), 0);
    EXPECT_EQ(run.entries["7001011234_2005-03-14_a.jpg"]["reason"].toString().left(14), "already stored");
    EXPECT_EQ(importedRows(database), rowsAfterFirst);
    // Skipped files must not draw a key either: an unchanged row list alone would not show a
    // generator that had moved on.
    EXPECT_EQ(generatorValue(database), generatorAfterFirst);

    // One changed byte is another scan: it is imported beside the stored one.
    std::string changed = kScans.at("9003035555_2007-07-07_c.jpg");
    // Flipping the lowest bit of the third byte keeps the name and the length, so only a
    // comparison of the contents can tell this file from its stored row. The other four are
    // skipped, and the table goes from five added rows to six.
    changed[2] = static_cast<char>(changed[2] ^ 1);
    importtest::writeBytes(scans.path() / "9003035555_2007-07-07_c.jpg", changed);
    const auto third = runCli(database, home.path(),
                              {"import", "--skip-existing", "--allow-no-patient", "--json",
                               database.connectionName(), scans.path()});
    run = clitest::parseRun(third.out);
    EXPECT_EQ(run.summary["import"].toInt(), 1);
    EXPECT_EQ(run.entries["9003035555_2007-07-07_c.jpg"]["outcome"].toString(), "import");
    EXPECT_EQ(importedRows(database).size(), 6u);
}

// The window's bar is scaled by the table's row count; the terminal shows no such bar, and a count
// reads every row of a practice's table.
TEST_P(CliImportTest, AnImportDoesNotCountTheTable) {
    makeScans(scans.path());
    // The recorder has to exist before the run, because the child process gets its settings
    // through the environment passed below.
    const testsupport::CallRecording recording(scans.path());
    const auto cli = runCli(database, home.path(), {"import", database.connectionName(), scans.path()},
                            recording.environment());
    EXPECT_TRUE(cli.exitedWith(3)) << cli.summary();
    const auto statements = recording.statements();
    // An empty recording would pass the loop below without testing anything, so the insert must be
    // seen first.
    ASSERT_TRUE(std::ranges::any_of(statements, [](const std::string& sql) {
        return sql.starts_with("insert into ATTACHMENTS");
    })) << "the recorder saw the import's statements";
    for (const std::string& sql : statements) EXPECT_EQ(sql.find("count("), std::string::npos) << sql;
}

// The same folder gives the same exit code 3 as an import, since the failing files are found
// without storing anything.
TEST_P(CliImportTest, CheckDrawsNoGeneratorValueAndWritesNoRow) {
    makeScans(scans.path());
    const auto generator = generatorValue(database);
    const auto check = runCli(database, home.path(), {"check", database.connectionName(), scans.path()});
    EXPECT_TRUE(check.exitedWith(3)) << check.summary();
    EXPECT_EQ(generatorValue(database), generator);
    EXPECT_TRUE(importedRows(database).empty());
    EXPECT_FALSE(fs::exists(importtest::errorLogIn(home.path())));
}

TEST_P(CliImportTest, NamesTravelAsBytesWithOrWithoutTrailingSlash) {
    const std::string name = "8502029876_2006-06-06_\xe9t\xe9.jpg";
    importtest::writeBytes(scans.path() / name, importtest::asJpeg("scan"));
    // The file is imported once per spelling of the folder. Without --skip-existing the second
    // pass stores it again, which accounts for the two rows counted at the end.
    for (const std::string& folder : {scans.path().string(), scans.path().string() + "/"}) {
        SCOPED_TRACE(folder);
        const auto result =
            runCli(database, home.path(), {"import", "--json", database.connectionName(), folder});
        EXPECT_TRUE(result.exitedWith(0)) << result.summary();
        const auto lines = clitest::jsonLines(result.out);
        // One line for the file and one for the summary.
        ASSERT_EQ(lines.size(), 2u);
        // Scripts may read the keys in their documented order.
        const std::string first = result.out.substr(0, result.out.find('\n'));
        // The search for a key starts where the one before it was found, so a key that comes too
        // early in the line is missed and fails the assertion.
        std::size_t at = 0;
        for (const char* key : {"{\"name\": ", "\"name_hex\": ", "\"outcome\": ", "\"reason\": ",
                                "\"warnings\": ", "\"size\": ", "\"id\": ", "\"patient_id\": ",
                                "\"examination_id\": ", "\"creation_date\": ", "\"creation_time\": "}) {
            at = first.find(key, at);
            ASSERT_NE(at, std::string::npos) << key << " in order in " << first;
        }
        // Two hex digits stand for one byte of the name, the byte E9 included; the readable name
        // beside it has U+FFFD in that place and cannot be turned back into the file's name.
        EXPECT_EQ(lines[0]["name_hex"].toString().toStdString(),
                  "383530323032393837365f323030362d30362d30365fe974e92e6a7067");
        EXPECT_EQ(lines[0]["name"].toString(), QString::fromUtf8("8502029876_2006-06-06_\uFFFDt\uFFFD.jpg"));
    }
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name}).integer(),
              2);
}

// Earlier versions stored a name longer than the column cut at 100 bytes: such a file is found stored
// under its cut name, a blank where the cut fell included, and is not stored a second time.
TEST_P(CliImportTest, SkipExistingFindsTheRowsOfNamesEarlierVersionsCut) {
    // The prefix has 22 bytes and the filler 77, so the blank is byte 100 and the cut name ends in
    // it. The other name has 22 + 224 + 4 = 250 bytes, and its cut falls among bytes that are not
    // UTF-8.
    const std::string blankAt100 = "7001011234_2005-03-14_" + std::string(77, 'n') + " .jpg";
    const std::string notUtf8 = "7001011234_2005-03-14_" + std::string(224, '\xe9') + ".jpg";
    const std::string first = importtest::jpegContent(1, 3000);
    const std::string second = importtest::jpegContent(2, 4000);
    importtest::writeBytes(scans.path() / blankAt100, first);
    importtest::writeBytes(scans.path() / notUtf8, second);
    // The rows are added directly with the first 100 bytes of the names, while size and content
    // are those of the whole files on disk.
    testsupport::addAttachments(
        database, {{50, blankAt100.substr(0, 100), 3000, first}, {51, notUtf8.substr(0, 100), 4000, second}});

    const auto run = runCli(database, home.path(),
                            {"import", "--skip-existing", "--json", database.connectionName(), scans.path()});
    EXPECT_TRUE(run.exitedWith(0)) << run.summary() << run.out;
    auto done = clitest::parseRun(run.out);
    EXPECT_EQ(done.entries[blankAt100]["reason"].toString(), "already stored as row 50");
    EXPECT_EQ(done.entries[notUtf8]["reason"].toString(), "already stored as row 51");
    testsupport::SqlProbe probe(database);
    // The fixture's two rows and the two added above; a file stored a second time would make it
    // five.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), 4);
}

INSTANTIATE_TEST_SUITE_P(Access, CliImportTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
