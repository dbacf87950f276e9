/*
 * Runs the command-line program to its end and checks what it says when it cannot start, how it
 * treats the password and what its help lists. The cases that must not start are a table: one
 * parameterized test fills in each row's placeholders, runs it and then looks at the output, the
 * folder, the home folder and the database for traces. Credentials and help have tests of their
 * own, which also run the program through runCli.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
namespace fs = std::filesystem;

// The test below replaces these by their lengths, 9 and 7 characters, so a change of a name needs
// a change of the number there.
constexpr const char* kDatabase = "@database";
constexpr const char* kFolder = "@folder";

// Exit code 2 stands for bad usage and 1 for a run that could not start. errorPart needs to be
// only a part of stderr.
struct StartCase {
    const char* label;
    std::vector<std::string> arguments;  // @database and @folder are filled in
    int exitCode;
    std::string errorPart;
};

// Runs that must not start: a clear message on stderr, nothing on stdout, nothing written.
const std::vector<StartCase> kStartCases = {
    {"NoCommand", {}, 2, "Usage: quorvane-cli COMMAND"},
    {"UnknownCommand", {"scan", kDatabase, kFolder}, 2, "unknown command 'scan'"},
    {"OneArgument", {"import", kDatabase}, 2, "expected DATABASE and FOLDER"},
    {"UnknownOption", {"check", "--force", kDatabase, kFolder}, 2, "force"},
    {"PasswordIsNoOption", {"import", "--password", "secret", kDatabase, kFolder}, 2, "password"},
    {"ExtractWithoutYes", {"extract", kDatabase, "@folder/out"}, 2, "--yes"},
    {"MissingDatabase", {"import", "@folder/none.fdb", kFolder}, 1, "none.fdb: No such file"},
    {"MissingFolder", {"import", kDatabase, "@folder/none"}, 1, "none: No such file"},
    {"FolderIsAFile", {"check", kDatabase, "@folder/a_2005-01-01_1.jpg"}, 1, "not a folder"},
    {"VerifyEmptyFolder", {"verify", kDatabase, "@folder/empty/"}, 1, "no *.jpg files"},
    {"ExtractIntoMissingFolder", {"extract", "--yes", kDatabase, "@folder/none"}, 1, "No such file"},
};

// GoogleTest finds this through the type's namespace and prints the label instead of the bytes of
// the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.label; }

class StartFailureTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartFailureTest, StopsWithAClearMessageAndWritesNothing) {
    testsupport::TestDatabase database;
    testsupport::TempDir home, folder;
    // The file serves as the FOLDER that is not a folder. The folder "empty" holds a text file, so
    // that case is about missing *.jpg files and not about a folder without entries.
    std::ofstream(folder.path() / "a_2005-01-01_1.jpg") << "scan";
    fs::create_directory(folder.path() / "empty");
    std::ofstream(folder.path() / "empty" / "notes.txt") << "no scans";

    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        // rfind with position 0 tests for a prefix, so what follows the placeholder stays:
        // "@folder/out" becomes the folder's path with "/out" after it.
        if (argument.rfind(kDatabase, 0) == 0) argument.replace(0, 9, database.connectionName());
        if (argument.rfind(kFolder, 0) == 0) argument.replace(0, 7, folder.path().string());
        arguments.push_back(argument);
    }
    const auto result = runCli(database, home.path(), arguments);
    EXPECT_TRUE(result.exitedWith(GetParam().exitCode)) << result.summary();
    EXPECT_NE(result.err.find(GetParam().errorPart), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");

    // The target of the extraction without --yes, which must not have been created.
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
    EXPECT_FALSE(fs::exists(home.path() / "error_log_file.txt"));
    testsupport::SqlProbe probe(database);
    // The two rows of a fresh test database, with the content of the first checked below: nothing
    // was added or overwritten.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), 2);
    EXPECT_EQ(probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 1"), "JPEG1");
}

// The labels become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest, testing::ValuesIn(kStartCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(CredentialsTest, PasswordComesFromTheEnvironmentAndIsNeverShown) {
    testsupport::TestDatabase database({testsupport::Access::Server});
    testsupport::TempDir home, folder;
    testsupport::writeBytes(folder.path() / "7001011234_2005-01-01_1.jpg", testsupport::asJpeg("scan"));
    // Built from the real password so that it surely differs from it, and long enough not to turn
    // up in the output by chance.
    const std::string wrong = "Wr0ng-" + database.settings().password;
    // The wrong password is given only in the environment, so the failed connection shows that it
    // is read from there.
    const auto refused = runCli(database, home.path(), {"check", database.connectionName(), folder.path()},
                                {{"ISC_PASSWORD", wrong}});
    EXPECT_TRUE(refused.exitedWith(1)) << refused.summary();
    EXPECT_NE(refused.err.find("cannot connect"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(wrong), std::string::npos);
    EXPECT_EQ(refused.out.find(wrong), std::string::npos);

    // The same command without the override must connect, which shows that the refusal above came
    // from the password alone.
    const auto accepted = runCli(database, home.path(), {"check", database.connectionName(), folder.path()});
    EXPECT_TRUE(accepted.exitedWith(0)) << accepted.summary();
    EXPECT_EQ(accepted.err.find(database.settings().password), std::string::npos);
}

TEST(HelpTest, ListsTheCommandsAndTheExitCodes) {
    testsupport::TestDatabase database;
    testsupport::TempDir home;
    const auto help = runCli(database, home.path(), {"--help"});
    EXPECT_TRUE(help.exitedWith(0));
    // The texts are looked for on stdout, since help that was asked for is a result and not an
    // error.
    for (const char* text : {"check", "import", "extract", "verify", "verify-extracted", "0  nothing failed",
                             "1  the run could not start", "2  bad usage", "3  at least one entry failed"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const auto version = runCli(database, home.path(), {"--version"});
    // Compared whole, line end included, so any added output fails the test.
    EXPECT_EQ(version.out, "quorvane-cli 1.0.0\n");
}

}  // namespace
