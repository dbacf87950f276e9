/*
 * Checks what the check and import commands say about a folder holding one entry for each row of a
 * table, and that the two agree. SetUp adds a second patient with a shared identity number and one
 * stored scan, then makes the entries on disk; the tests run the program on that folder, or on a
 * small folder with a single row of the table. Results are read from the JSON lines and compared
 * with the table, then with the rows in ATTACHMENTS. Each test runs once for embedded and once for
 * server access, on a fresh database.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

// Says how make() puts the entry on disk. Empty is written like File, just with empty content.
enum class Kind { File, Empty, Folder, DanglingLink, Huge };

// One folder entry, and what both check and import must say of it.
struct Case {
    // Also the key by which the entry is looked up in the parsed output, so names in the table
    // must be unique.
    std::string name;
    Kind kind;
    // Written to disk for File and Empty alone. Its length also goes into the expected byte total
    // when the outcome is "import".
    std::string content;
    std::string outcome;
    std::string reasonPart;             // "" for entries that import
    std::vector<std::string> warnings;  // as check gives them
};

using testsupport::asJpeg;

// SetUp stores a row under this name beforehand, so importing the file draws a warning but still
// adds a second row.
const std::string kStored = "7001011234_2005-03-14_stored.jpg";
// No patient in the test database has this number, so the outcome depends on --allow-no-patient.
const std::string kNobody = "1111111111_2005-03-14_1.jpg";
// PACIENT.EGN holds 20.
const std::string kEgnTooLong = "123456789012345678901234_2005-03-14_1.jpg";
// The patient exists but has no examination to match this date, so the scan imports with a
// warning.
const std::string kEarly = "7001011234_2005-01-01_1.jpg";
// ORIGINAL_FILENAME holds 100 bytes: a name is stored whole or not at all.
const std::string kLongest = "7001011234_2005-03-14_" + std::string(74, 'n') + ".jpg";
// 22 bytes of number, date and separators, 75 letters and 4 bytes of extension make 101, one more
// than the column takes.
const std::string kOneTooLong = "7001011234_2005-03-14_" + std::string(75, 'n') + ".jpg";
// 22 + 224 + 4 = 250 bytes: far over the column, yet within the 255 bytes that common Linux file
// systems allow for a name. The repeated byte is not valid UTF-8.
const std::string kFarTooLong = "7001011234_2005-03-14_" + std::string(224, '\xe9') + ".jpg";

// Patient 4's identity number is shared by patient 5, and kStored is stored as row 100 (both added by
// the test).
std::vector<Case> cases() {
    // The cut and the padded entry are both built from this scan. The blob comparison in the
    // import test rebuilds it with the same arguments, so change them together.
    const std::string scan = testsupport::jpegContent(7, 5000);
    // A JFIF header (APP0) that nothing follows.
    const std::string header("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    return {
        {"7001011234_2005-03-14_new.jpg", Kind::File, asJpeg("fresh"), "import", "", {}},
        {"scan.jpg", Kind::File, "x", "fail", "bad name", {}},
        {"7001011234_notadate_1.jpg", Kind::File, asJpeg("x"), "fail", "not a date", {}},
        {"7001011234_2005-03-14_empty.jpg", Kind::Empty, "", "fail", "zero bytes", {}},
        {"7001011234_2005-03-14_dir.jpg", Kind::Folder, "", "fail", "not a regular file", {}},
        {"7001011234_2005-03-14_gone.jpg", Kind::DanglingLink, "", "fail", "unreadable", {}},
        {"7001011234_2005-03-14_huge.jpg", Kind::Huge, "", "fail", "too large", {}},
        {kEgnTooLong,
         Kind::File,
         asJpeg("x"),
         "fail",
         "no patient with EGN 123456789012345678901234 (longer than PACIENT.EGN holds)",
         {}},
        {kNobody, Kind::File, asJpeg("nobody"), "fail", "no patient with EGN 1111111111", {}},
        {"6504047777_2005-03-14_1.jpg",
         Kind::File,
         asJpeg("twins"),
         "import",
         "",
         {"several-patients", "no-examination"}},
        {kEarly, Kind::File, asJpeg("early"), "import", "", {"no-examination"}},
        {kStored, Kind::File, asJpeg("stored"), "import", "", {"already-stored"}},
        {"7001011234_2005-03-14_text.jpg", Kind::File, "a note, not a scan\n", "fail", "not a JPEG file", {}},
        {"7001011234_2005-03-14_one.jpg", Kind::File, "\xFF", "fail", "not a JPEG file", {}},
        {"7001011234_2005-03-14_header.jpg", Kind::File, header, "fail", "not a whole JPEG", {}},
        {"7001011234_2005-03-14_cut.jpg",
         Kind::File,
         scan.substr(0, scan.size() - 10),
         "fail",
         "not a whole JPEG",
         {}},
        {"7001011234_2005-03-14_padded.jpg", Kind::File, scan + std::string(300, '\0'), "import", "", {}},
        {kLongest, Kind::File, asJpeg("longest"), "import", "", {}},
        {kOneTooLong,
         Kind::File,
         asJpeg("too long"),
         "fail",
         "name too long: 101 bytes, ORIGINAL_FILENAME holds at most 100",
         {}},
        {kFarTooLong, Kind::File, asJpeg("far too long"), "fail", "name too long: 250 bytes", {}},
    };
}

void make(const fs::path& folder, const Case& c) {
    const fs::path path = folder / c.name;
    switch (c.kind) {
        case Kind::File:
        case Kind::Empty:
            // The temporary stream is closed at the end of the statement, so the bytes are on disk
            // before the program runs.
            std::ofstream(path, std::ios::binary) << c.content;
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::DanglingLink:
            // The link's target is not created, so the entry is listed in the folder but cannot be
            // opened.
            fs::create_symlink(folder / "nothing-here", path);
            break;
        case Kind::Huge:  // sparse: nothing of it is ever read
            std::ofstream(path, std::ios::binary).close();
            // 2147483649 bytes, one more than 2 to the power of 31. The shift is done in uintmax_t
            // because the result does not fit a 32-bit int.
            fs::resize_file(path, (std::uintmax_t{1} << 31) + 1);
            break;
    }
}

// Keeps the order of the JSON array, since callers compare whole lists. A missing or null
// "warnings" gives an empty list.
std::vector<std::string> warningsOf(const QJsonObject& entry) {
    std::vector<std::string> warnings;
    for (const auto& warning : entry["warnings"].toArray())
        warnings.push_back(warning.toString().toStdString());
    return warnings;
}

class OutcomeTableTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override {
        // Patient 5 gets the number that patient 4 already has, which is what brings up
        // "several-patients".
        database.isql("insert into pacient (id, egn) values (5, '6504047777');");
        testsupport::addAttachments(database, {{100, kStored, 10, asJpeg("stored")}});
        for (const Case& c : kCases) make(folder.path(), c);
    }

    // Counts through a new connection each time. Before an import the result is 3: the two rows
    // the database starts with and row 100 from SetUp.
    int rows() {
        testsupport::SqlProbe probe(database);
        return probe.scalar("select count(*) from ATTACHMENTS").integer();
    }

    // Built before SetUp runs, which loops over it to fill the folder.
    const std::vector<Case> kCases = cases();
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, folder;
};

// Every reason and warning, and the check's forecast equals what the import then does.
TEST_P(OutcomeTableTest, CheckForetellsTheImportEntryByEntry) {
    const auto check =
        runCli(database, home.path(), {"check", "--json", database.connectionName(), folder.path()});
    // Exit code 3 is expected because the table holds failing entries; the entries that pass do
    // not change it.
    ASSERT_TRUE(check.exitedWith(3)) << check.summary();
    const auto forecast = clitest::parseRun(check.out);
    EXPECT_EQ(rows(), 3) << "check wrote rows";

    const auto import =
        runCli(database, home.path(), {"import", "--json", database.connectionName(), folder.path()});
    ASSERT_TRUE(import.exitedWith(3)) << import.summary();
    const auto done = clitest::parseRun(import.out);
    EXPECT_EQ(done.order, forecast.order) << "both runs take the folder in the same order";

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Must be a fatal assertion: the at() calls below would throw for a name that one of the
        // runs left out.
        ASSERT_TRUE(forecast.entries.count(c.name) && done.entries.count(c.name));
        const QJsonObject& predicted = forecast.entries.at(c.name);
        const QJsonObject& actual = done.entries.at(c.name);
        EXPECT_EQ(predicted["outcome"].toString().toStdString(), c.outcome);
        EXPECT_EQ(actual["outcome"].toString().toStdString(), c.outcome);
        // Compared with the check's warnings alone; the import's list is not looked at here.
        EXPECT_EQ(warningsOf(predicted), c.warnings);
        if (c.reasonPart.empty()) {
            EXPECT_TRUE(predicted["reason"].isNull() && actual["reason"].isNull());
        } else {
            EXPECT_NE(predicted["reason"].toString().indexOf(QString::fromStdString(c.reasonPart)), -1)
                << predicted["reason"].toString().toStdString();
            // The check's reason is matched by a part of its text, but the import must then repeat
            // it exactly.
            EXPECT_EQ(actual["reason"], predicted["reason"]);
        }
        for (const char* key : {"patient_id", "examination_id", "creation_date", "creation_time", "size"})
            EXPECT_EQ(actual[key], predicted[key]) << key;
        // An id exists just for rows really written, so it is the one field where forecast and
        // import may differ.
        EXPECT_EQ(actual["id"].isNull(), c.outcome != "import");
    }
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["examination_id"].toInt(), 12);
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["creation_date"].toString(), "2005-03-14");
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["creation_time"].toString(), "10:15:30");

    // Expected totals come from the table, so a new row needs no change here. With the present 20
    // rows, 6 import and 14 fail, and ATTACHMENTS grows from 3 rows to 9.
    int imported = 0;
    int bytes = 0;
    for (const Case& c : kCases) {
        if (c.outcome != "import") continue;
        ++imported;
        bytes += static_cast<int>(c.content.size());
    }
    const QJsonObject summary = done.summary;
    EXPECT_EQ(summary["entries"].toInt(), static_cast<int>(kCases.size()));
    EXPECT_EQ(summary["import"].toInt(), imported);
    // Holds because each outcome in the table is either "import" or "fail"; a row with a third
    // outcome would break this sum.
    EXPECT_EQ(summary["fail"].toInt(), static_cast<int>(kCases.size()) - imported);
    EXPECT_EQ(summary["skip"].toInt(), 0);
    EXPECT_EQ(summary["bytes"].toInt(), bytes);
    EXPECT_EQ(rows(), 3 + imported);

    // Stored under its whole name, bytes and padding as the file holds them; a name too long not even cut.
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(
        probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {kLongest}).integer(),
        1);
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ORIGINAL_FILENAME = ?",
                         {"7001011234_2005-03-14_padded.jpg"}),
              testsupport::jpegContent(7, 5000) + std::string(300, '\0'));
    // Looks for a shortened copy. For the 101-byte name the first 100 bytes end in ".jp", and a
    // row under that name would mean it had been cut to fit.
    for (const std::string& name : {kOneTooLong, kFarTooLong})
        EXPECT_EQ(
            probe
                .scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name.substr(0, 100)})
                .integer(),
            0);
}

// The window's way for a scan of a patient not yet entered, on request only.
TEST_P(OutcomeTableTest, AFileOfNobodyIsStoredOnlyWhenAllowed) {
    testsupport::TempDir nobody;
    // The result of find is dereferenced unchecked, so the name must stay in the table.
    make(nobody.path(), *std::ranges::find(kCases, kNobody, &Case::name));
    const std::vector<std::string> args = {database.connectionName(), nobody.path()};

    // The order matters: the refused import and the check must leave the row count alone before
    // the last import stores the file.
    const auto refused = runCli(database, home.path(), {"import", "--json", args[0], args[1]});
    EXPECT_TRUE(refused.exitedWith(3)) << refused.summary();
    EXPECT_EQ(rows(), 3);
    const auto check =
        runCli(database, home.path(), {"check", "--json", "--allow-no-patient", args[0], args[1]});
    EXPECT_TRUE(check.exitedWith(0)) << check.summary();
    const QJsonObject forecast = clitest::parseRun(check.out).entries[kNobody];
    EXPECT_EQ(forecast["outcome"].toString(), "import");
    EXPECT_EQ(warningsOf(forecast), (std::vector<std::string>{"no-patient", "no-examination"}));

    const auto allowed =
        runCli(database, home.path(), {"import", "--json", "--allow-no-patient", args[0], args[1]});
    EXPECT_TRUE(allowed.exitedWith(0)) << allowed.summary();
    const QJsonObject done = clitest::parseRun(allowed.out).entries[kNobody];
    EXPECT_EQ(done["outcome"].toString(), "import");
    EXPECT_EQ(warningsOf(done), (std::vector<std::string>{"no-patient", "no-examination"}));
    testsupport::SqlProbe probe(database);
    const auto row =
        probe.row("select PACIENT_ID, PREGLED_ID from ATTACHMENTS where ORIGINAL_FILENAME = ?", {kNobody});
    ASSERT_TRUE(row);
    // A scan without a patient is stored with 0 in both columns, not with null.
    EXPECT_EQ((*row)[0].integer(), 0);
    EXPECT_EQ((*row)[1].integer(), 0);
}

// No patient can have an EGN longer than the column: allowed or not, such a file fails as the window's
// import fails it, and is not stored for patient 0.
TEST_P(OutcomeTableTest, AnEgnLongerThanTheColumnFailsEvenWhenAllowed) {
    testsupport::TempDir tooLong;
    make(tooLong.path(), *std::ranges::find(kCases, kEgnTooLong, &Case::name));
    // Both commands use the same database, so the row count after the loop covers the import as
    // well.
    for (const char* command : {"check", "import"}) {
        SCOPED_TRACE(command);
        const auto run =
            runCli(database, home.path(),
                   {command, "--json", "--allow-no-patient", database.connectionName(), tooLong.path()});
        EXPECT_TRUE(run.exitedWith(3)) << run.summary();
        const QJsonObject entry = clitest::parseRun(run.out).entries[kEgnTooLong];
        EXPECT_EQ(entry["outcome"].toString(), "fail");
        EXPECT_NE(entry["reason"].toString().indexOf("longer than PACIENT.EGN holds"), -1)
            << entry["reason"].toString().toStdString();
    }
    EXPECT_EQ(rows(), 3);
}

// One file with a warning and no failure: plain check exits with 0, and --strict turns the same
// warning into exit code 3.
TEST_P(OutcomeTableTest, WarningsFailTheCheckOnlyWhenStrict) {
    testsupport::TempDir warned;
    make(warned.path(), *std::ranges::find(kCases, kEarly, &Case::name));
    const std::vector<std::string> args = {database.connectionName(), warned.path()};
    EXPECT_TRUE(runCli(database, home.path(), {"check", args[0], args[1]}).exitedWith(0));
    const auto strict = runCli(database, home.path(), {"check", "--strict", args[0], args[1]});
    EXPECT_TRUE(strict.exitedWith(3)) << strict.summary();
    EXPECT_NE(strict.out.find("warnings: no-examination"), std::string::npos) << strict.out;
}

INSTANTIATE_TEST_SUITE_P(Access, OutcomeTableTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
