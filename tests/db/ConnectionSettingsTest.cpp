/*
 * Writes a configuration file with a given content and mode, loads it with
 * db::loadConnectionSettings and compares the user, the password and the reported problem. A
 * password from a file that the group or others can read is dropped, while the user name is still
 * taken. A missing file gives the defaults and no failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/ConnectionSettings.h"
#include "tests/support/TestDatabase.h"

namespace {

struct SettingsCase {
    const char* name;
    const char* content;
    mode_t mode;
    const char* user;
    const char* password;
    // Depends on the password and the mode together: a file with mode 0666 but no password in it
    // reports no problem.
    bool refused;
};

class ConnectionSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(ConnectionSettingsTest, ReadsTheFileAndTrustsOnlyAPrivatePassword) {
    const auto& c = GetParam();
    testsupport::TempDir dir;
    const auto file = dir.path() / "quorvane.conf";
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the mode is set and the file is loaded.
    std::ofstream(file, std::ios::binary) << c.content;
    // Set explicitly, because the mode of a newly created file depends on the umask of the
    // process.
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);

    const db::ConnectionSettings settings = db::loadConnectionSettings(file);
    EXPECT_EQ(settings.userName, c.user);
    EXPECT_EQ(settings.password, c.password);
    EXPECT_EQ(!settings.passwordProblem.empty(), c.refused) << settings.passwordProblem;
    if (c.refused) {
        // The message has to name the file concerned but must not repeat the password found in it.
        EXPECT_NE(settings.passwordProblem.find(file.string()), std::string::npos);
        EXPECT_EQ(settings.passwordProblem.find("s3cret"), std::string::npos);
    }
}

// Only the line end is cut from a password: `password= s3cret \r\n` keeps both blanks. Around the
// `=` of `user_name = ANNA` the blanks are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionSettingsTest,
    testing::Values(
        SettingsCase{"empty", "", 0644, "ZELMORAN", "", false},
        SettingsCase{"privatePassword", "password=s3cret\n", 0600, "ZELMORAN", "s3cret", false},
        SettingsCase{"passwordKeepsBlanks", "password= s3cret \r\n", 0600, "ZELMORAN", " s3cret ", false},
        SettingsCase{"groupReadable", "password=s3cret\n", 0640, "ZELMORAN", "", true},
        SettingsCase{"worldReadable", "user_name=ANNA\npassword=s3cret\n", 0644, "ANNA", "", true},
        SettingsCase{"noPasswordAnyMode", "# practice\nuser_name = ANNA\n", 0666, "ANNA", "", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConnectionSettingsDefaults, MissingFileGivesDefaults) {
    const auto settings = db::loadConnectionSettings("/nonexistent/quorvane.conf");
    EXPECT_EQ(settings.userName, "ZELMORAN");
    EXPECT_TRUE(settings.password.empty());
    EXPECT_TRUE(settings.passwordProblem.empty());
    EXPECT_EQ(settings.clientLibrary, "libfbclient.so.2");
}

}  // namespace
