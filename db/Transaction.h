#pragma once

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

#include "db/Client.h"
#include "db/CommitPrerequisite.h"
#include "db/Handle.h"

namespace db {

class Database;

// The one transaction (traMain): read committed, record versions, no wait, over
// its default database. Its default action is commit. A read-only transaction
// lets the server refuse every change, for a dry run that must write nothing.
// Ending it closes its clients first: a data set drops its rows and cursor, a
// statement its cursor. As a client of its connection (the default transaction)
// it is ended by its default action before a detach and abandoned on a forced close.
class Transaction : public Client {
  public:
    enum class Mode { ReadWrite, ReadOnly };

    explicit Transaction(Database& defaultDatabase, Mode mode = Mode::ReadWrite);
    // Does not commit: the end of the program calls endByDefaultAction() itself,
    // where its failure can be handled. A transaction still active here is rolled back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool active() const noexcept { return static_cast<bool>(handle_); }
    Database& database() noexcept { return database_; }
    isc_tr_handle* handle() noexcept { return handle_.get(); }

    // Attached connection required; nothing when already active.
    void start();
    // Meets the prerequisites, closes the clients, then commits. A refused
    // commit leaves the transaction active.
    void commit();
    // Meets the prerequisites, commits and stays active; nothing is closed.
    void commitRetaining();
    // What the disconnection and the end of the program do to an active transaction: commit.
    void endByDefaultAction();
    // The connection is closing by force: roll back what can be, ignore every failure, forget the handle.
    void abandon() noexcept;

    // Throws "Transaction is not active" when not active, or the failure that
    // closed the connection when it was lost since the last connect.
    void requireActive() const;

    void addClient(Client* client) { clients_.add(client); }
    void removeClient(Client* client) noexcept { clients_.remove(client); }

    // The transaction's one prerequisite of this type, made on first use; it
    // lives as long as the transaction object, across commits.
    template <class T>
    T& prerequisite() {
        for (const auto& held : prerequisites_) {
            if (auto* found = dynamic_cast<T*>(held.get())) return *found;
        }
        return static_cast<T&>(*prerequisites_.emplace_back(std::make_unique<T>()));
    }

    // The transaction parameter block: version 3, read committed, record versions, no wait.
    static const std::string& parameterBlock();
    // The same, read-only.
    static const std::string& readOnlyParameterBlock();

  private:
    void release() override { endByDefaultAction(); }
    void close() noexcept override { abandon(); }
    void prepareCommit();
    void settlePrerequisites() noexcept;

    Database& database_;
    Mode mode_;
    Handle handle_;
    ClientList clients_;
    std::vector<std::unique_ptr<CommitPrerequisite>> prerequisites_;
};

}  // namespace db
