/*
 * Runs the driver's import with a known password in its settings file and searches everything it
 * leaves behind for that password. Each case ends the run differently: a finished import, a
 * refused login, an unreachable server, a missing database or a settings file that others can
 * read. The first message box is checked before the search, which proves that the run really took
 * the intended end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>

#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

enum class Where { RightPassword, WrongPassword, UnreachableServer, MissingDatabase, Embedded };

struct PasswordCase {
    const char* name;
    Where where;
    bool settingsReadableByOthers;
    const char* firstLine;  // the closing box, or the start of the connection's failure
};

void PrintTo(const PasswordCase& value, std::ostream* out) { *out << value.name; }

// One server serves all the cases. The suite owns it through the static pointer, which is set
// before the first case and deleted after the last.
class PasswordTest : public testing::TestWithParam<PasswordCase> {
  protected:
    static void SetUpTestSuite() { server_ = new PrivateServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static PrivateServer* server_;
};

PrivateServer* PasswordTest::server_ = nullptr;

// The password is used for the attach and for nothing else: whatever the
// run's end, it is in no box, no output of the program, no log and no file
// the program wrote.
TEST_P(PasswordTest, AppearsInNoOutputLogOrMessage) {
    const PasswordCase& passwordCase = GetParam();
    ASSERT_NE(server_, nullptr);
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    writeScans(place.path() / "scans", {100, 0}, testSeed());

    // A missing database gets the right password, so that the login is not what fails. The made-up
    // password carries the seed, which makes it a text that can be searched for.
    const std::string password =
        passwordCase.where == Where::RightPassword || passwordCase.where == Where::MissingDatabase
            ? server_->password()
            : "Pw-" + std::to_string(testSeed()) + "-not-the-servers";
    std::string path;
    switch (passwordCase.where) {
        case Where::RightPassword:
        case Where::WrongPassword:
            path = server_->connectionName(database);
            break;
        case Where::MissingDatabase:
            path = server_->connectionName(place.path() / "missing.fdb");
            break;
        case Where::UnreachableServer:
            // Nothing listens on this port, so the attach fails before any login.
            path = "127.0.0.1/" + std::to_string(unusedLoopbackPort()) + ":" + database.string();
            break;
        case Where::Embedded:
            path = (place.path() / "missing.fdb").string();
            break;
    }
    const DriverHome home("user_name=ZELMORAN\npassword=" + password + "\n");
    const fs::path settings = home.path() / "quorvane" / "quorvane.conf";
    // Mode 0644 lets group and others read the file. It has to be set before the driver starts and
    // reads it.
    if (passwordCase.settingsReadableByOthers) ::chmod(settings.c_str(), 0644);

    const auto result = testsupport::runChild(
        kDriver, home.options({"import", path, (place.path() / "scans").string()}), 120s);
    // A failed connection also exits with 0; only the box tells the ends apart.
    ASSERT_TRUE(result.exitedWith(0)) << result.summary();
    const auto boxes = linesWith(result.out, "message|");
    ASSERT_FALSE(boxes.empty()) << result.out;
    // Finding the text at position 0 means that the box starts with it; what follows is left open.
    EXPECT_EQ(boxes[0].rfind(passwordCase.firstLine, 0), 0u) << boxes[0];

    EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        // The settings file is the one place where the password belongs, so it is skipped.
        if (!entry.is_regular_file() || entry.path() == settings) continue;
        EXPECT_EQ(readFile(entry.path()).find(password), std::string::npos) << entry.path();
    }
}

// For a missing database only this common start is compared. The other failures continue with
// their reason directly after it, without a space.
constexpr const char* kFailed = "Не може да бъде осъществена връзка с базата";

INSTANTIATE_TEST_SUITE_P(
    Ends, PasswordTest,
    testing::Values(
        PasswordCase{"ImportDone", Where::RightPassword, false, "Импортирането приключи успешно"},
        PasswordCase{"WrongPassword", Where::WrongPassword, false,
                     "Не може да бъде осъществена връзка с базатаYour user name and password are not "
                     "defined"},
        PasswordCase{"UnreachableServer", Where::UnreachableServer, false,
                     "Не може да бъде осъществена връзка с базатаUnable to complete network request"},
        PasswordCase{"MissingDatabase", Where::MissingDatabase, false, kFailed},
        PasswordCase{"EmbeddedMissingDatabase", Where::Embedded, false, kFailed},
        PasswordCase{"SettingsReadableByOthers", Where::RightPassword, true,
                     "Не може да бъде осъществена връзка с базатаThe password in "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace reliability
