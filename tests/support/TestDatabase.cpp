/*
 * Gives each object a Firebird database of its own by copying a template into a temporary folder,
 * and runs isql-fb scripts on it. The constructor settles the account before it calls
 * templateFile(), because the owner is part of the template's name. A template is built just when
 * no file of that name exists. Later calls turn on account_: when it is set, the database is
 * reached through the server's host with user and password, otherwise by its bare path as the
 * embedded user.
 */
#include "tests/support/TestDatabase.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace testsupport {
namespace {

constexpr const char* kEmbeddedUser = "ZELMORAN";
constexpr std::chrono::seconds kToolTimeout{120};

// Makes an SQL literal by doubling each apostrophe, so o'k becomes 'o''k'.
std::string sqlString(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// An unset variable gives an empty string, so serverAccount() treats unset and empty alike.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The credentials travel in the environment, never on a command line.
ChildOptions toolOptions(const std::optional<ServerAccount>& account, std::vector<std::string> arguments) {
    ChildOptions options;
    options.arguments = std::move(arguments);
    if (account) {
        options.environment = {{"ISC_USER", account->user}, {"ISC_PASSWORD", account->password}};
    } else {
        options.environment = {{"ISC_USER", kEmbeddedUser}};
        // A password inherited from the test's environment would otherwise reach the tool along
        // with the embedded user's name.
        options.unsetEnvironment = {"ISC_PASSWORD"};
    }
    return options;
}

void checkTool(const std::string& program, const ChildExit& result, const std::string& database) {
    if (!result.exitedWith(0)) {
        // The summary holds just what the tool wrote to stderr, so its standard output is added.
        throw std::runtime_error(program + " on " + database + ": " + result.summary() + "\n" + result.out);
    }
}

}  // namespace

ServerAccount serverAccount() {
    ServerAccount account{environmentValue("QUORVANE_TEST_SERVER"), environmentValue("QUORVANE_TEST_USER"),
                          environmentValue("QUORVANE_TEST_PASSWORD")};
    if (account.host.empty() || account.user.empty() || account.password.empty()) {
        throw std::runtime_error(
            "no test server account: QUORVANE_TEST_SERVER, QUORVANE_TEST_USER and QUORVANE_TEST_PASSWORD "
            "must name the loopback Firebird server and its test user (./test starts one and sets them)");
    }
    return account;
}

TestDatabase::TestDatabase(DatabaseOptions options) : options_(options), file_(dir_.path() / "practice.fdb") {
    if (options_.dialect != 1 && options_.dialect != 3) {
        throw std::invalid_argument("a test database is of dialect 1 or 3");
    }
    if (options_.access == Access::Server) account_ = serverAccount();
    std::filesystem::copy_file(templateFile(), file_);
}

// Making a database costs seconds of synchronous writes; a copy of one made
// before costs milliseconds. Templates are kept in the build folder for every
// test process, named after what they hold, and made by the embedded engine
// with the owner the tests connect as, so that a server reads them alike. The
// engine that the test server runs is in the name: a Firebird 3 file is not a
// Firebird 4 one, and a build is tested against both.
std::filesystem::path TestDatabase::templateFile() const {
    const std::string owner = account_ ? account_->user : kEmbeddedUser;
    std::string fixtures = readFile(std::filesystem::path(QUORVANE_FIXTURES_DIR) / "practice.sql");
    if (options_.withData)
        fixtures += readFile(std::filesystem::path(QUORVANE_FIXTURES_DIR) / "practice-data.sql");
    const char* engine = std::getenv("QUORVANE_TEST_ENGINE");
    // With engine 4, owner ZELMORAN and dialect 3 the key is fb4-ZELMORAN-d3- and the hash of the
    // SQL text. An edited fixture changes the hash and so leads to a new template instead of a
    // stale one.
    const std::string key = "fb" + std::string(engine != nullptr ? engine : "") + "-" + owner + "-d" +
                            std::to_string(options_.dialect) + "-" +
                            std::to_string(std::hash<std::string>{}(fixtures));
    const std::filesystem::path folder = std::filesystem::path(QUORVANE_BINARY_DIR) / "test-templates";
    const std::filesystem::path file = folder / (key + ".fdb");
    // Finding the name is enough, because a file gets it only through the rename at the end, when
    // it is complete.
    if (std::filesystem::exists(file)) return file;

    std::filesystem::create_directories(folder);
    TempDir work;
    const std::filesystem::path made = work.path() / "template.fdb";
    const std::filesystem::path scriptFile = work.path() / "create.sql";
    // The script creates its database itself, so isql-fb is given no database name, and the
    // fixtures then run in the new one.
    writeBytes(scriptFile, "create database " + sqlString(made.string()) + ";\n" + fixtures);
    ChildOptions options;
    options.environment = {{"ISC_USER", owner}};
    options.unsetEnvironment = {"ISC_PASSWORD"};
    options.arguments = {"-q", "-b", "-i", scriptFile.string()};
    checkTool("isql-fb", runChild("isql-fb", options, kToolTimeout), made.string());
    // The script has run without a dialect argument; gfix sets dialect 1 on the finished file
    // afterwards.
    if (options_.dialect == 1) {
        options.arguments = {"-sql_dialect", "1", made.string()};
        checkTool("gfix", runChild("gfix", options, kToolTimeout), made.string());
    }
    // Another test process may have made the same template meanwhile: either copy is whole.
    const std::filesystem::path staged = folder / (key + "." + std::to_string(getpid()) + ".part");
    // The work folder may lie on another file system, where a rename would fail, so the file is
    // first copied next to its target. The rename then puts it in place in one step, and the pid
    // in the name keeps two processes from writing the same part file. Overwriting deals with a
    // part file left under a reused pid.
    std::filesystem::copy_file(made, staged, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(staged, file);
    return file;
}

std::string accessName(const testing::TestParamInfo<Access>& info) {
    return info.param == Access::Embedded ? "Embedded" : "Server";
}

std::string TestDatabase::connectionName() const {
    // With the host h and the file /t/practice.fdb this gives h:/t/practice.fdb; without an
    // account it is the path alone.
    return account_ ? account_->host + ":" + file_.string() : file_.string();
}

db::ConnectionSettings TestDatabase::settings() const {
    db::ConnectionSettings settings;
    settings.userName = account_ ? account_->user : kEmbeddedUser;
    settings.password = account_ ? account_->password : "";
    return settings;
}

std::string TestDatabase::isql(const std::string& sql) const { return runIsql(sql, true); }

// The -b option makes isql-fb stop at the first error and exit with a failure code, which becomes
// the exception below. Without attach neither database nor dialect is passed, so the script has to
// connect by itself. The script file has a fixed name, so runs on one object must not overlap.
std::string TestDatabase::runIsql(const std::string& script, bool attach) const {
    const std::filesystem::path scriptFile = dir_.path() / "script.sql";
    writeBytes(scriptFile, script);
    std::vector<std::string> arguments{"-q", "-b", "-i", scriptFile.string()};
    if (attach) {
        arguments.insert(arguments.end(),
                         {"-sql_dialect", std::to_string(options_.dialect), connectionName()});
    }
    const ChildExit result = runChild("isql-fb", toolOptions(account_, std::move(arguments)), kToolTimeout);
    // Removed before the result is checked, so that a failed script leaves no file behind either.
    std::filesystem::remove(scriptFile);
    if (!result.exitedWith(0)) {
        throw std::runtime_error("isql-fb on " + connectionName() + ": " + result.summary() + "\n" +
                                 result.out);
    }
    return result.out;
}

}  // namespace testsupport
