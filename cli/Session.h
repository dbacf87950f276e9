#pragma once

#include <optional>
#include <string>

#include "cli/ExitCode.h"
#include "dataset/AttachmentDataSet.h"
#include "dataset/SqlStatement.h"
#include "db/ConnectionSettings.h"
#include "db/Database.h"
#include "db/Transaction.h"
#include "runs/RunComponents.h"

namespace cli {

// The window's settings file, with ISC_USER and ISC_PASSWORD from the
// environment taking the place of its user name and password, as Firebird's
// own tools take them. Under systemd the credential "isc-password" takes the
// place of both passwords, so that a service's password stays out of its
// environment, which every child process inherits.
db::ConnectionSettings connectionSettings();

// Whether the name is a file the embedded engine opens: "host:path", "host/port:path" and "inet://..."
// name a database on a server, which only the server can look for.
bool namesLocalFile(const std::string& path);

// A connection that failed: the client library's failure, or none when a local database file is not
// there or not a file.
struct ConnectFailed : RunStopped {
    ConnectFailed(const std::string& why, std::optional<db::DbError> error)
        : RunStopped(why), cause(std::move(error)) {}
    std::optional<db::DbError> cause;
};

// The database components of one run, wired as the window wires them. A run
// that stops leaves its transaction to be rolled back when the session goes.
class Session {
  public:
    explicit Session(db::Transaction::Mode mode = db::Transaction::Mode::ReadWrite);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects, or throws ConnectFailed with a text that says what is wrong.
    void connect(const std::string& databasePath);

    runs::RunComponents components() noexcept { return {dbMain_, traMain_, setAttachments_, sqlValue_}; }
    db::Database& database() noexcept { return dbMain_; }
    db::Transaction& transaction() noexcept { return traMain_; }
    dataset::SqlStatement& sqlValue() noexcept { return sqlValue_; }

  private:
    Session(const db::ConnectionSettings& settings, db::Transaction::Mode mode);

    db::Database dbMain_;
    db::Transaction traMain_;
    dataset::AttachmentDataSet setAttachments_;
    dataset::SqlStatement sqlValue_;
};

}  // namespace cli
