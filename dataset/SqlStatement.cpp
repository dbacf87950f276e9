/*
 * Keeps a map of prepared statements, keyed by SQL text, for one database and one transaction, and
 * is registered as a client of both. Binding comes first: prepared() throws until there is a
 * connected database and an active transaction. Later the connection or transaction calls back:
 * release() ends the statements themselves, close() only their cursors.
 */
#include "dataset/SqlStatement.h"

#include "db/DbError.h"

namespace dataset {

namespace {

// Distinct texts are few (the import has four); more than this means texts
// built per call, which are not worth keeping.
constexpr std::size_t kMaxKept = 32;

}  // namespace

SqlStatement::~SqlStatement() {
    // The statements go first, while this object is still registered with the connection they were
    // prepared on.
    statements_.clear();
    if (transaction_ != nullptr) transaction_->removeClient(this);
    if (database_ != nullptr) database_->removeClient(this);
}

void SqlStatement::setDatabase(db::Database* database) {
    if (database == database_) return;
    statements_.clear();
    if (database_ != nullptr) database_->removeClient(this);
    database_ = database;
    if (database_ != nullptr) database_->addClient(this);
}

void SqlStatement::setTransaction(db::Transaction* transaction) {
    if (transaction != transaction_) {
        if (transaction_ != nullptr) transaction_->removeClient(this);
        transaction_ = transaction;
        if (transaction_ != nullptr) transaction_->addClient(this);
    }
    // Done even when the transaction is the one already bound, since setDatabase() may have bound
    // another database in between.
    if (transaction_ != nullptr) setDatabase(&transaction_->database());
}

db::Statement& SqlStatement::prepared(const std::string& sql) {
    if (database_ == nullptr) throw db::DbError(db::msg::kDbNotOpen);
    database_->requireConnected();
    if (transaction_ == nullptr) throw db::DbError(db::msg::kNotActive);
    transaction_->requireActive();

    if (auto found = statements_.find(sql); found != statements_.end()) {
        if (found->second.prepared()) return found->second;
        statements_.erase(found);
    }
    // The whole map goes, not one entry: with 32 texts kept, a 33rd drops them all. A reference
    // from an earlier call must therefore not be used after a call with another text.
    if (statements_.size() >= kMaxKept) statements_.clear();
    // Prepared before it enters the map, so a text that fails to prepare leaves no entry behind.
    db::Statement statement(*database_);
    statement.prepare(*transaction_, sql);
    return statements_.emplace(sql, std::move(statement)).first->second;
}

void SqlStatement::release() {
    // If one release() throws, the map is not cleared.
    for (auto& [sql, statement] : statements_) statement.release();
    statements_.clear();
}

void SqlStatement::close() noexcept {
    for (auto& [sql, statement] : statements_) {
        try {
            statement.closeCursor();
        } catch (const db::DbError&) {
            // The transaction ends either way; the cursor goes with it.
        }
    }
}

}  // namespace dataset
