#pragma once

#include <map>
#include <string>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace db {

// The statement object of the single-value query (sqlValue). It keeps each
// text it has prepared, so a look-up repeated row after row is prepared once
// per connection; the kept statements go when the connection closes.
class SqlStatement final : public DatabaseClient, public TransactionClient {
  public:
    SqlStatement() = default;
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds the transaction and, with it, its default database.
    void setTransaction(Transaction* transaction);
    void setDatabase(Database* database);
    Transaction* transaction() const noexcept { return transaction_; }
    Database* database() const noexcept { return database_; }

    // The prepared statement for the text. Fails with "Cannot perform
    // operation -- DB is not open" or "Transaction is not active" before
    // anything reaches the server.
    Statement& prepared(const std::string& sql);

    void releaseForDisconnect() override;
    void forceRelease() noexcept override;
    void closeForTransactionEnd() noexcept override;

  private:
    void dropStatements() noexcept;

    Database* database_ = nullptr;
    Transaction* transaction_ = nullptr;
    std::map<std::string, Statement> statements_;
};

}  // namespace db
