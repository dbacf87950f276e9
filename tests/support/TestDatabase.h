#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/ConnectionSettings.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// The account on the loopback server that the test run created.
struct ServerAccount {
    std::string host, user, password;
};

// From QUORVANE_TEST_SERVER / _USER / _PASSWORD. When one is missing this throws:
// a test that needs the server fails loudly, it is never skipped.
ServerAccount serverAccount();

enum class Access { Embedded, Server };

// The name of a test case run both ways: "Embedded" or "Server".
std::string accessName(const testing::TestParamInfo<Access>& info);

struct DatabaseOptions {
    Access access = Access::Embedded;
    int dialect = 3;  // 3 or 1
    bool withData = true;
};

// A fresh practice database in its own temporary folder, made with isql-fb
// from the fixture schema (and its small data unless told otherwise), owned
// by the user that the tests connect with. Removed on destruction.
//
// A dialect-1 database is made in dialect 3 and then lowered, because
// dialect 1 cannot declare a TIME column: its schema is the same.
class TestDatabase {
  public:
    explicit TestDatabase(DatabaseOptions options = {});
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    const std::filesystem::path& folder() const noexcept { return dir_.path(); }
    // The local path, or host, colon and path for a server database.
    std::string connectionName() const;
    // User ZELMORAN with an empty password embedded; the test account on the server.
    db::ConnectionSettings settings() const;

    // Runs SQL through isql-fb (the embedded engine, or the server for server
    // databases) in the database's dialect and gives what it printed. What the
    // script changed is committed at its end. Throws with isql-fb's messages
    // when a statement fails. An embedded database must not be held open by a
    // connection of the test process meanwhile.
    std::string isql(const std::string& sql) const;

  private:
    std::string runIsql(const std::string& script, bool attach) const;
    std::filesystem::path templateFile() const;

    DatabaseOptions options_;
    TempDir dir_;
    std::filesystem::path file_;
    std::optional<ServerAccount> account_;
};

}  // namespace testsupport
