#pragma once

#include <ibase.h>

#include <string>
#include <vector>

namespace db {

class Database;

// Data sets and statements that run in a transaction. Ending the transaction
// closes them first: a data set drops its rows and cursor, a statement its cursor.
class TransactionClient {
  public:
    virtual void closeForTransactionEnd() noexcept = 0;

  protected:
    ~TransactionClient() = default;
};

// The one transaction (traMain): read committed, record versions, no wait, over
// its default database. Its default action is commit. A read-only transaction
// lets the server refuse every change, for a dry run that must write nothing.
class Transaction {
  public:
    enum class Mode { ReadWrite, ReadOnly };

    explicit Transaction(Database& defaultDatabase, Mode mode = Mode::ReadWrite);
    // Does not commit: the end of the program calls endByDefaultAction() itself,
    // where its failure can be handled. A transaction still active here is rolled back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool active() const noexcept { return handle_ != 0; }
    Database& database() noexcept { return database_; }
    isc_tr_handle* handle() noexcept { return &handle_; }

    // Attached connection required; nothing when already active.
    void start();
    // Closes the clients, then commits. A refused commit leaves the transaction active.
    void commit();
    // Commits and stays active; nothing is closed.
    void commitRetaining();
    // What the disconnection and the end of the program do to an active transaction: commit.
    void endByDefaultAction();
    // The connection is closing by force: roll back what can be, ignore every failure, forget the handle.
    void abandon() noexcept;

    // Throws "Transaction is not active" when not active.
    void requireActive() const;

    void addClient(TransactionClient* client);
    void removeClient(TransactionClient* client) noexcept;

    // The transaction parameter block: version 3, read committed, record versions, no wait.
    static const std::string& parameterBlock();
    // The same, read-only.
    static const std::string& readOnlyParameterBlock();

  private:
    void closeClients() noexcept;

    Database& database_;
    Mode mode_;
    isc_tr_handle handle_ = 0;
    std::vector<TransactionClient*> clients_;
};

}  // namespace db
