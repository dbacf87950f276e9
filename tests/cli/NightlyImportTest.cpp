/*
 * Runs the import command with --skip-existing, --move-to and --json on three folder arguments and
 * checks the exit code, the error text and what is left behind. Each row of kFolderCases becomes a
 * test with its own database and temporary folders. In each case the inbox keeps its note, the
 * target folder stays empty and ATTACHMENTS keeps its two starting rows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"

namespace {

namespace fs = std::filesystem;

struct FolderCase {
    const char* label;
    const char* folder;  // inside the test's place
    int exitCode;
    std::string errorPart;
};

// The nightly command from the manual on the folders a timer meets: a night
// without scans is no failure, a folder that is gone or not a folder is one.
const FolderCase kFolderCases[] = {
    {"EmptyFolder", "inbox", 0, "inbox: nothing to import"},
    {"MissingFolder", "gone", 1, "gone: No such file or directory"},
    {"NotAFolder", "inbox/notes.txt", 1, "notes.txt: not a folder"},
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

class NightlyImportTest : public testing::TestWithParam<FolderCase> {};

TEST_P(NightlyImportTest, AFolderWithoutScansIsNoFailureButAMissingOneIs) {
    testsupport::TestDatabase database;
    testsupport::TempDir home, place;
    fs::create_directory(place.path() / "inbox");
    fs::create_directory(place.path() / "stored");
    // The note serves two cases: it is the path given in NotAFolder, and in EmptyFolder it must
    // not count as an entry.
    testsupport::writeBytes(place.path() / "inbox" / "notes.txt", "no scans tonight");

    const auto run = clitest::runCli(database, home.path(),
                                     {"import", "--skip-existing", "--move-to", place.path() / "stored",
                                      "--json", database.connectionName(), place.path() / GetParam().folder});

    EXPECT_TRUE(run.exitedWith(GetParam().exitCode)) << run.summary();
    EXPECT_NE(run.err.find(GetParam().errorPart), std::string::npos) << run.err;
    if (GetParam().exitCode == 0) {
        const clitest::JsonRun parsed = clitest::parseRun(run.out);
        EXPECT_TRUE(parsed.entries.empty());
        // The default of -1 makes a summary without "entries" fail instead of passing as 0.
        EXPECT_EQ(parsed.summary["entries"].toInt(-1), 0) << run.out;
    } else {
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(testsupport::entriesOf(place.path() / "inbox"), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(testsupport::entriesOf(place.path() / "stored"), std::set<std::string>{});
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, NightlyImportTest, testing::ValuesIn(kFolderCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
