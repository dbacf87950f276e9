/*
 * Runs quorvane-cli check against a server database once for each case and tells which password it
 * used by whether it could connect. A case says what stands in the credential folder, in
 * ISC_PASSWORD and in the settings file; the test builds that state in temporary folders, starts
 * the child and compares its exit code and stderr. A right password in one place and a wrong one
 * in another show which place comes first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;

// What stands in the credential folder, $CREDENTIALS_DIRECTORY.
enum class Credential { NoFolder, EmptyFolder, Right, Wrong, RightWithTwoNewlines, AFolder };
enum class Environment { Unset, Right, Wrong };

struct CredentialCase {
    const char* label;
    Credential credential;
    Environment environment;
    bool openSettingsFile;  // a settings file with a password that others can read
    int exitCode;
    // Looked for anywhere in stderr, so the text around it may vary.
    const char* errorPart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.label; }

// Where the credential is wrong or unreadable, ISC_PASSWORD holds the right password, so exit code
// 1 shows that there is no falling back to it.
const CredentialCase kCases[] = {
    {"CredentialOnly", Credential::Right, Environment::Unset, false, 0, ""},
    {"EnvironmentOnly", Credential::NoFolder, Environment::Right, false, 0, ""},
    {"CredentialWinsOverEnvironment", Credential::Right, Environment::Wrong, false, 0, ""},
    {"WrongCredentialIsNotMendedByEnvironment", Credential::Wrong, Environment::Right, false, 1,
     "cannot connect"},
    {"EmptyCredentialFolder", Credential::EmptyFolder, Environment::Right, false, 0, ""},
    {"CredentialWinsOverAnOpenSettingsFile", Credential::Right, Environment::Unset, true, 0, ""},
    {"OnlyOneTrailingNewlineIsDropped", Credential::RightWithTwoNewlines, Environment::Right, false, 1,
     "cannot connect"},
    {"UnreadableCredential", Credential::AFolder, Environment::Right, false, 1,
     "isc-password cannot be read: not a regular file"},
};

class CredentialTest : public testing::TestWithParam<CredentialCase> {};

// quorvane-cli under systemd: the password from the credential "isc-password"
// before ISC_PASSWORD, over the server with the test account's real password.
TEST_P(CredentialTest, PasswordComesFromTheCredentialFirst) {
    const CredentialCase& c = GetParam();
    testsupport::TestDatabase database({testsupport::Access::Server});
    testsupport::TempDir home, folder, credentials;
    testsupport::writeBytes(folder.path() / "7001011234_2005-01-01_1.jpg", testsupport::asJpeg("scan"));
    const std::string right = database.settings().password;
    // Contains the right password, so a leak of either one is caught by the search for the right
    // one at the end.
    const std::string wrong = "Wr0ng-" + right;

    testsupport::ChildOptions options;
    options.arguments = {"check", database.connectionName(), folder.path().string()};
    // Not built with cliOptions, which puts the account's password in ISC_PASSWORD and can replace
    // a variable but not leave it out.
    options.environment = {{"HOME", home.path().string()},
                           {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                           {"ISC_USER", database.settings().userName}};
    // Keeps values from the tests' own environment away from the child; the cases that set these
    // names below rely on the removal coming first.
    options.unsetEnvironment = {"ISC_PASSWORD", "CREDENTIALS_DIRECTORY"};
    if (c.environment != Environment::Unset)
        options.environment.emplace_back("ISC_PASSWORD", c.environment == Environment::Right ? right : wrong);

    const fs::path file = credentials.path() / "isc-password";
    switch (c.credential) {
        case Credential::NoFolder:
        case Credential::EmptyFolder:
            break;
        case Credential::Right:
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the child starts.
            std::ofstream(file) << right << '\n';
            break;
        case Credential::Wrong:
            std::ofstream(file) << wrong << '\n';
            break;
        case Credential::RightWithTwoNewlines:
            // One newline is dropped and the other stays part of the password, which then no
            // longer matches.
            std::ofstream(file) << right << "\n\n";
            break;
        case Credential::AFolder:
            fs::create_directory(file);
            break;
    }
    // EmptyFolder differs from NoFolder only here: the variable is set, but there is no
    // isc-password in the folder it names.
    if (c.credential != Credential::NoFolder)
        options.environment.emplace_back("CREDENTIALS_DIRECTORY", credentials.path().string());

    if (c.openSettingsFile) {
        const fs::path settings = home.path() / "config" / "quorvane" / "quorvane.conf";
        fs::create_directories(settings.parent_path());
        // Holds the wrong password, so exit code 0 means that it was not used.
        std::ofstream(settings) << "password=" << wrong << "\n";
        // The umask may have left the file with a narrower mode, so the mode is set outright.
        ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
    }

    const auto result = testsupport::runChild(QUORVANE_CLI, std::move(options), std::chrono::minutes(2));
    EXPECT_TRUE(result.exitedWith(c.exitCode)) << result.summary();
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    for (const std::string& password : {right, wrong}) {
        EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    }
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CredentialTest, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
