#pragma once

#include <map>
#include <string>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace dataset {

// The statement object of the single-value query (sqlValue). It keeps each
// text it has prepared, so a look-up repeated row after row is prepared once
// per connection; the kept statements go when the connection closes. A forced
// close leaves them in place (a call of one may be on the stack below) with
// their handles gone, and the next use prepares the text again.
class SqlStatement final : public db::Client {
  public:
    SqlStatement() = default;
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds the transaction and, with it, its default database.
    void setTransaction(db::Transaction* transaction);
    void setDatabase(db::Database* database);
    db::Transaction* transaction() const noexcept { return transaction_; }
    db::Database* database() const noexcept { return database_; }

    // The prepared statement for the text. Fails with "Cannot perform
    // operation -- DB is not open" or "Transaction is not active" before
    // anything reaches the server.
    db::Statement& prepared(const std::string& sql);

    void release() override;
    void close() noexcept override;

  private:
    db::Database* database_ = nullptr;
    db::Transaction* transaction_ = nullptr;
    std::map<std::string, db::Statement> statements_;
};

}  // namespace dataset
