/*
 * Tests the test helpers themselves. The database tests build a fresh database, have isql print
 * name=value pairs and pick the values out with valueOf, for embedded and server access in both
 * dialects. The account tests take away one environment variable at a time and put it back
 * afterwards. The child process tests run small shell commands to check exit codes, output,
 * environment, killing and time limits.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestDatabase.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// The value printed after "name=" in isql's output.
std::string valueOf(const std::string& out, const std::string& name) {
    // From "dialect=3 \n" the name "dialect" gives "3". When no blank or line end follows, the
    // length is huge and substr takes the rest. A missing name gives a marker text, so the failed
    // comparison shows which one was absent.
    const auto at = out.find(name + "=");
    if (at == std::string::npos) return "<missing " + name + ">";
    const auto start = at + name.size() + 1;
    return out.substr(start, out.find_first_of(" \r\n", start) - start);
}

// No such process, or only a zombie that its new parent has yet to reap.
bool processGone(pid_t pid) {
    // The file starts like "123 (sleep) S", so three words reach the state as long as the command
    // name has no blanks. A process that is gone has no such file, and the reads fail.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z";
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct DatabaseCase {
    const char* name;
    Access access;
    int dialect;
};

class TestDatabaseTest : public testing::TestWithParam<DatabaseCase> {};

// Server tests are worth nothing if their database is quietly opened by the
// embedded engine, or if a dialect-1 database is not dialect 1.
TEST_P(TestDatabaseTest, IsReachedTheWayAskedInTheDialectAsked) {
    const DatabaseCase c = GetParam();
    TestDatabase database(DatabaseOptions{c.access, c.dialect});
    const bool server = c.access == Access::Server;
    const std::string user = server ? serverAccount().user : "ZELMORAN";

    EXPECT_EQ(database.connectionName(),
              server ? serverAccount().host + ":" + database.file().string() : database.file().string());
    EXPECT_EQ(database.settings().userName, user);

    // An embedded attachment has a null protocol, and joining text with null gives null, hence the
    // coalesce. The two conditions cut the three tables down to one row, so each name is printed
    // once.
    const std::string out = database.isql(
        "select 'dialect=' || d.mon$sql_dialect, 'protocol=' || coalesce(a.mon$remote_protocol, 'none'),"
        " 'owner=' || trim(r.rdb$owner_name), 'user=' || current_user"
        " from mon$database d, mon$attachments a, rdb$relations r"
        " where a.mon$attachment_id = current_connection and r.rdb$relation_name = 'ATTACHMENTS';");
    EXPECT_EQ(valueOf(out, "dialect"), std::to_string(c.dialect));
    // The server must be reached over IPv4; a local or IPv6 connection would give another value.
    EXPECT_EQ(valueOf(out, "protocol"), server ? "TCPv4" : "none");
    EXPECT_EQ(valueOf(out, "owner"), user);
    EXPECT_EQ(valueOf(out, "user"), user);
}

// The time columns are what dialect 1 cannot declare; they must survive.
TEST_P(TestDatabaseTest, HoldsTheSchemaAndTheSmallData) {
    TestDatabase database(DatabaseOptions{GetParam().access, GetParam().dialect});
    const std::string out = database.isql(
        "select 'columns=' || count(*) from rdb$relation_fields where rdb$relation_name = 'ATTACHMENTS';"
        "select 'times=' || count(*) from rdb$relation_fields rf join rdb$fields f"
        " on f.rdb$field_name = rf.rdb$field_source where f.rdb$field_type = 13"
        " and rf.rdb$relation_name in ('ATTACHMENTS', 'PREGLED');"
        "select 'patients=' || count(*) from pacient;"
        "select 'next=' || gen_id(GEN_ATTACHMENT, 1) from rdb$database;");
    EXPECT_EQ(valueOf(out, "columns"), "10");
    EXPECT_EQ(valueOf(out, "times"), "2");
    EXPECT_EQ(valueOf(out, "patients"), "4");
    // gen_id steps the generator before giving its value, so 3 means that it stood at 2 once the
    // data was loaded.
    EXPECT_EQ(valueOf(out, "next"), "3");
}

INSTANTIATE_TEST_SUITE_P(Databases, TestDatabaseTest,
                         testing::Values(DatabaseCase{"Embedded3", Access::Embedded, 3},
                                         DatabaseCase{"Embedded1", Access::Embedded, 1},
                                         DatabaseCase{"Server3", Access::Server, 3},
                                         DatabaseCase{"Server1", Access::Server, 1}),
                         [](const testing::TestParamInfo<DatabaseCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(TestDatabaseWithoutDataTest, HasEmptyTablesButThePracticeRow) {
    TestDatabase database(DatabaseOptions{Access::Embedded, 3, false});
    const std::string out = database.isql(
        "select 'patients=' || count(*) from pacient;"
        "select 'attachments=' || count(*) from ATTACHMENTS;"
        "select 'practices=' || count(*) from practica;");
    EXPECT_EQ(valueOf(out, "patients"), "0");
    EXPECT_EQ(valueOf(out, "attachments"), "0");
    // The practice row is expected even though withData is false.
    EXPECT_EQ(valueOf(out, "practices"), "1");
}

TEST(TestDatabaseLifeTest, FailingSqlThrowsWithTheServerTextAndTheFolderGoesAtTheEnd) {
    // A copy declared outside the block, because folder() refers into the database object, which
    // is gone by the last check.
    std::filesystem::path folder;
    {
        TestDatabase database;
        folder = database.folder();
        try {
            database.isql("select * from no_such_table;");
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            // The server turns unquoted names into upper case, so the message differs from the
            // script here.
            EXPECT_NE(std::string(error.what()).find("NO_SUCH_TABLE"), std::string::npos) << error.what();
        }
        // Shows that the failed statement left the file in place, so its later absence is the
        // destructor's doing.
        ASSERT_TRUE(std::filesystem::exists(database.file()));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

class ServerAccountTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        // Copied before unsetenv, which may invalidate the pointer from getenv.
        if (const char* value = std::getenv(GetParam())) saved_ = value;
        ::unsetenv(GetParam());
    }
    void TearDown() override {
        // Runs after a failed test too, so later server tests in this process find their account.
        // A variable that was not set before stays unset.
        if (saved_) ::setenv(GetParam(), saved_->c_str(), 1);
    }

  private:
    std::optional<std::string> saved_;
};

TEST_P(ServerAccountTest, MissingVariableFailsInsteadOfSkipping) {
    try {
        serverAccount();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam()), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Variables, ServerAccountTest,
                         testing::Values("QUORVANE_TEST_SERVER", "QUORVANE_TEST_USER",
                                         "QUORVANE_TEST_PASSWORD"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

TEST(ChildProcessTest, GivesExitCodeOutputAndTheEnvironmentAsked) {
    ::setenv("QUORVANE_SUPPORT_DROPPED", "still here", 1);
    ChildOptions options;
    // The dropped variable is set in this process and printed to stderr, so an empty stderr proves
    // that the child did not inherit it. The greeting and pwd make up stdout.
    options.arguments = {"-c",
                         "echo \"$GREETING\"; printf %s \"$QUORVANE_SUPPORT_DROPPED\" >&2; pwd; exit 3"};
    options.environment = {{"GREETING", "здравей"}};
    options.unsetEnvironment = {"QUORVANE_SUPPORT_DROPPED"};
    options.workingDirectory = "/";
    const ChildExit result = runChild("sh", options, 30s);
    ::unsetenv("QUORVANE_SUPPORT_DROPPED");

    EXPECT_TRUE(result.exitedWith(3)) << result.summary();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "здравей\n/\n");
    EXPECT_EQ(result.err, "");
}

TEST(ChildProcessTest, KillReachesWhatTheChildStarted) {
    // The shell prints the process id of its background sleep, then waits, so both are alive when
    // the kill comes.
    ChildProcess child("sh", ChildOptions{{"-c", "sleep 60 & echo $!; wait"}});
    std::string out;
    // Waits up to 1000 times 10 ms, about 10 s, for the line end: without it the id could be read
    // half written.
    for (int i = 0; i < 1000 && out.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        out = child.outSoFar();
    }
    const pid_t grandchild = std::stoi(out);
    child.kill(SIGKILL);
    const ChildExit result = child.wait(30s);
    EXPECT_EQ(result.signal, SIGKILL);
    // Tells an end by the kill above from one by the time limit, which would also show SIGKILL.
    EXPECT_FALSE(result.timedOut);
    bool gone = processGone(grandchild);
    // The grandchild may outlive the shell for a moment, so its end is polled for as well.
    for (int i = 0; i < 1000 && !gone; ++i) {
        std::this_thread::sleep_for(10ms);
        gone = processGone(grandchild);
    }
    EXPECT_TRUE(gone);
}

TEST(ChildProcessTest, TimeoutKillsTheChildAndSaysSo) {
    const ChildExit result = runChild("sleep", ChildOptions{{"60"}}, 100ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST(ChildProcessTest, MissingProgramThrows) {
    // The constructor itself must report the failed start; nothing here calls wait.
    EXPECT_THROW(ChildProcess("/nonexistent/quorvane-program"), std::runtime_error);
}

}  // namespace
}  // namespace testsupport
