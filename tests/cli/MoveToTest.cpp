/*
 * Imports scans with --move-to and checks where the files end up, what the run reports about them
 * and which rows exist. One shared scenario runs within a file system and across two, for both
 * ways to reach the database: a first run moves one file and keeps another whose name is taken,
 * and a second run moves that one after the name is freed. A separate test gives folders that
 * cannot be used and expects the run to stop with the database and the scans untouched.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tests/cli/CliRun.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TmpfsMount.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

// The three names stand for the three fates of a file in checkMoves: moved at once, stored but
// kept in the folder, and not stored at all.
const std::string kGood = "7001011234_2005-03-14_a.jpg";
const std::string kTaken = "7001011234_2005-03-14_b.jpg";
const std::string kFailing = "6504047777_2005-03-14_empty.jpg";

// The entries of a JSON Lines run by name and outcome: a moved file is reported twice.
std::map<std::pair<std::string, std::string>, QJsonObject> entriesOf(const std::string& out) {
    // The outcome is part of the key because a moved file has an "import" line and a "moved" line;
    // keyed by name alone, the later line would replace the earlier. The name is decoded from its
    // hex form, which gives the exact bytes.
    std::map<std::pair<std::string, std::string>, QJsonObject> entries;
    for (const QJsonObject& line : clitest::jsonLines(out)) {
        if (line.contains("summary")) continue;
        entries[{clitest::fromHex(line["name_hex"].toString().toStdString()),
                 line["outcome"].toString().toStdString()}] = line;
    }
    return entries;
}

// Without a summary line the result is an empty object, whose counts all read as 0, so an expected
// count above 0 still fails.
QJsonObject summaryOf(const std::string& out) {
    for (const QJsonObject& line : clitest::jsonLines(out))
        if (line.contains("summary")) return line["summary"].toObject();
    return {};
}

std::int64_t rowsNamed(const testsupport::TestDatabase& database, const std::string& name) {
    testsupport::SqlProbe probe(database);
    return probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name}).integer();
}

class MoveToTest : public testing::TestWithParam<Access> {
  protected:
    // A good scan, one whose name is taken in DIR by other bytes, and one that fails to import.
    void checkMoves(const fs::path& dir) {
        importtest::writeBytes(scans.path() / kGood, importtest::jpegContent(1, 300000));
        importtest::writeBytes(scans.path() / kTaken, importtest::jpegContent(2, 4000));
        importtest::writeBytes(scans.path() / kFailing, "");
        // Other bytes under the same name: the scan is stored in the database, but its file must
        // stay where it is and the older one must not be replaced.
        importtest::writeBytes(dir / kTaken, "an older scan");

        const auto run = runCli(database, home.path(),
                                {"import", "--json", "--move-to", dir.string(), database.connectionName(),
                                 scans.path().string()});
        EXPECT_TRUE(run.exitedWith(3)) << run.summary();
        auto entries = entriesOf(run.out);
        const auto entry = [&entries](const std::string& name, const char* outcome) {
            // The map's operator[] adds an empty object for a missing pair, so asking for an
            // outcome that was not reported gives an empty entry, not a crash.
            return entries[std::pair<std::string, std::string>(name, outcome)];
        };
        EXPECT_EQ(entry(kGood, "moved")["path"].toString().toStdString(), (dir / kGood).string());
        EXPECT_EQ(entry(kTaken, "kept")["reason"].toString().toStdString(),
                  "a file named " + (dir / kTaken).string() + " is already there");
        EXPECT_TRUE(entry(kFailing, "kept").isEmpty()) << "a failed file is not one to move";
        const QJsonObject summary = summaryOf(run.out);
        EXPECT_EQ(summary["import"].toInt(), 2);
        EXPECT_EQ(summary["fail"].toInt(), 1);
        EXPECT_EQ(summary["moved"].toInt(), 1);
        EXPECT_EQ(summary["kept"].toInt(), 1);
        // The total counts reported lines and not files: 2 import + 1 fail + 1 moved + 1 kept = 5
        // for three files.
        EXPECT_EQ(summary["entries"].toInt(), 5);

        EXPECT_EQ(importtest::readBytes(dir / kGood), importtest::jpegContent(1, 300000));
        EXPECT_EQ(importtest::readBytes(dir / kTaken), "an older scan");
        EXPECT_EQ(testsupport::entriesOf(scans.path()), (std::set<std::string>{kTaken, kFailing}));
        EXPECT_EQ(testsupport::entriesOf(dir), (std::set<std::string>{kGood, kTaken}));

        // Once the name is free, a repeated run finds the file stored and moves it; it stores nothing twice.
        fs::remove(dir / kTaken);
        // The folder now holds only the kept file and the failing one. The kept file is skipped
        // and then moved, the empty one fails again, and so the total is 1 fail + 1 skip + 1 moved
        // = 3, still with exit code 3.
        const auto again = runCli(database, home.path(),
                                  {"import", "--skip-existing", "--move-to", dir.string(),
                                   database.connectionName(), scans.path().string()});
        EXPECT_TRUE(again.exitedWith(3)) << again.summary();
        EXPECT_NE(again.out.find("moved   " + kTaken + "  -> " + (dir / kTaken).string()), std::string::npos)
            << again.out;
        EXPECT_NE(again.out.find("3 entries: 0 import, 1 fail, 1 skip, 1 moved, 0 kept"), std::string::npos)
            << again.out;
        EXPECT_EQ(importtest::readBytes(dir / kTaken), importtest::jpegContent(2, 4000));
        EXPECT_EQ(testsupport::entriesOf(scans.path()), std::set<std::string>{kFailing});
        // One row for each name after both runs: the move in the second run did not come with a
        // second import.
        EXPECT_EQ(rowsNamed(database, kTaken), 1);
        EXPECT_EQ(rowsNamed(database, kGood), 1);
    }

    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, scans, work;
};

TEST_P(MoveToTest, WithinOneFileSystem) {
    const fs::path dir = work.path() / "done";
    fs::create_directory(dir);
    checkMoves(dir);
}

TEST_P(MoveToTest, AcrossFileSystems) {
    // Mounting may not be possible where the tests run; the test is then skipped, not failed. The
    // mount is a local object, so it outlives the whole scenario.
    testsupport::TmpfsMount disk(16 << 20, false);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    checkMoves(disk.path());
}

INSTANTIATE_TEST_SUITE_P(Access, MoveToTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

// Told before the run connects: nothing is stored and nothing leaves FOLDER.
TEST(MoveToRefusal, ADirThatCannotTakeTheFilesStopsTheRunBeforeItStarts) {
    const testsupport::TestDatabase database;
    const testsupport::TempDir home, scans, work;
    importtest::writeBytes(scans.path() / kGood, importtest::asJpeg("JPEG"));
    fs::create_directory(scans.path() / "inside");
    importtest::writeBytes(work.path() / "a-file", "");
    // This mount may fail as well, but then only its own case is left out below and the others
    // still run.
    testsupport::TmpfsMount readOnly(1 << 20, true);

    struct Case {
        const char* what;
        std::string dir;
        int exitCode;
        const char* says;
    };
    // Exit code 1 goes with a folder that is missing, is no folder or cannot be written to; 2 goes
    // with an argument that is wrong in itself. The trailing slash checks that FOLDER is
    // recognised under another spelling.
    std::vector<Case> cases = {
        {"missing", (work.path() / "nowhere").string(), 1, "No such file or directory"},
        {"a file", (work.path() / "a-file").string(), 1, "not a folder"},
        {"FOLDER itself", scans.path().string() + "/", 2, "is FOLDER or inside it"},
        {"inside FOLDER", (scans.path() / "inside").string(), 2, "is FOLDER or inside it"},
        {"empty", "", 2, "no folder given"},
    };
    if (readOnly.mounted()) cases.push_back({"read-only", readOnly.path().string(), 1, "cannot write there"});
    // The cases share one database and one folder of scans, so these checks hold only if no
    // earlier case stored or moved anything either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run =
            runCli(database, home.path(),
                   {"import", "--move-to", c.dir, database.connectionName(), scans.path().string()});
        EXPECT_TRUE(run.exitedWith(c.exitCode)) << run.summary();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(rowsNamed(database, kGood), 0);
        EXPECT_EQ(testsupport::entriesOf(scans.path()), (std::set<std::string>{kGood, "inside"}));
    }

    // The folder given here exists and lies outside FOLDER, so the refusal is about using
    // --move-to with check, which stores nothing.
    const auto check = runCli(
        database, home.path(),
        {"check", "--move-to", work.path().string(), database.connectionName(), scans.path().string()});
    EXPECT_TRUE(check.exitedWith(2)) << check.summary();
}

}  // namespace
