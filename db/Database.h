#pragma once

#include <ibase.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/ClientLibrary.h"
#include "db/ConnectionSettings.h"
#include "db/DbError.h"

namespace db {

class Transaction;

// Statement objects and data sets bound to a connection. The connection tells
// them to let go of their server handles when it disconnects, orderly or by force.
class DatabaseClient {
  public:
    // Orderly release before a detach; may report a server failure.
    virtual void releaseForDisconnect() = 0;
    // The server handles are gone or going: forget them, ignore every failure.
    virtual void forceRelease() noexcept = 0;

  protected:
    ~DatabaseClient() = default;
};

// The one connection (dbMain). Attaches with a version-1 parameter block of
// exactly the user name and the password, reads the database's dialect after
// each attach and lowers its own for good when the database's is lower.
class Database {
  public:
    Database(std::shared_ptr<const ClientApi> api, ConnectionSettings settings);
    ~Database();  // closes by force
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The same text: nothing. Another text while attached: fails, nothing changes.
    void setDatabaseName(const std::string& name);
    const std::string& databaseName() const noexcept { return name_; }

    void connect();     // nothing while attached
    void disconnect();  // nothing while not attached; ends an active transaction by commit
    bool connected() const noexcept { return handle_ != 0; }

    // Releases every client and detaches, ignoring every failure.
    void closeByForce() noexcept;

    unsigned short sqlDialect() const noexcept { return dialect_; }

    void setDefaultTransaction(Transaction* transaction) noexcept { defaultTransaction_ = transaction; }
    Transaction* defaultTransaction() const noexcept { return defaultTransaction_; }

    const ClientApi& api() const noexcept { return *api_; }
    isc_db_handle* handle() noexcept { return &handle_; }

    void addClient(DatabaseClient* client);
    void removeClient(DatabaseClient* client) noexcept;

    // Throws "Cannot perform operation -- DB is not open" when not attached,
    // or the failure that closed the connection when it was lost since the last connect.
    void requireConnected() const;
    // The server's failure that closed the connection by force since the last connect.
    const std::optional<DbError>& lostBy() const noexcept { return lostBy_; }

    // Throws DbError when the status holds a failure. A lost connection is
    // closed by force first, so the next connect attaches afresh.
    void check(const ISC_STATUS* status);

    // The attach parameter block, built from the settings.
    const std::string& attachParameters();

  private:
    std::shared_ptr<const ClientApi> api_;
    ConnectionSettings settings_;
    std::string name_;
    std::string dpb_;
    isc_db_handle handle_ = 0;
    unsigned short dialect_ = SQL_DIALECT_V6;
    Transaction* defaultTransaction_ = nullptr;
    std::vector<DatabaseClient*> clients_;
    std::optional<DbError> lostBy_;
};

}  // namespace db
