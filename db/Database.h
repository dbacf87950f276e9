#pragma once

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/Client.h"
#include "db/ClientLibrary.h"
#include "db/ConnectionSettings.h"
#include "db/DbError.h"
#include "db/Handle.h"

namespace db {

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
    bool connected() const noexcept { return static_cast<bool>(handle_); }

    // Closes every client and detaches, ignoring every failure (see Handle.h).
    void closeByForce() noexcept;

    unsigned short sqlDialect() const noexcept { return dialect_; }
    // The database's page size, asked with the dialect; 0 when the answer lacked it.
    std::uint32_t pageSize() const noexcept { return pageSize_; }
    // The attachment goes through a server, told with the dialect: each request waits for its answer.
    bool throughServer() const noexcept { return throughServer_; }

    // The transaction that a disconnection ends by its default action (release)
    // before the other clients let go, and that a forced close abandons (close) after them.
    void setDefaultTransaction(Client* transaction) noexcept { defaultTransaction_ = transaction; }
    Client* defaultTransaction() const noexcept { return defaultTransaction_; }

    const ClientApi& api() const noexcept { return *api_; }
    isc_db_handle* handle() noexcept { return handle_.get(); }
    // Shared by the handles made under the current attachment; null when not attached.
    std::shared_ptr<const Attachment> attachment() const noexcept { return attachment_; }

    void addClient(Client* client) { clients_.add(client); }
    void removeClient(Client* client) noexcept { clients_.remove(client); }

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
    DbError errorOf(const ISC_STATUS* status) const;
    void endAttachment() noexcept;

    std::shared_ptr<const ClientApi> api_;
    ConnectionSettings settings_;
    std::string name_;
    std::string dpb_;
    Handle handle_;
    std::shared_ptr<Attachment> attachment_;
    unsigned short dialect_ = SQL_DIALECT_V6;
    std::uint32_t pageSize_ = 0;
    bool throughServer_ = false;
    Client* defaultTransaction_ = nullptr;
    ClientList clients_;
    std::optional<DbError> lostBy_;
};

}  // namespace db
