/*
 * Runs statements on a connection and transaction of its own. The constructor sets the default
 * transaction and the database name before it connects, and starts the transaction after that.
 * scalar() goes through SqlToValue, while row() and blob() go through run(); all of them share
 * statement_, so the calls are meant to follow one another, not overlap.
 */
#include "tests/support/SqlProbe.h"

#include "db/Blob.h"
#include "db/ClientLibrary.h"
#include "tests/support/TestDatabase.h"

namespace testsupport {

SqlProbe::SqlProbe(const TestDatabase& database) : SqlProbe(database.settings(), database.connectionName()) {}

SqlProbe::SqlProbe(const db::ConnectionSettings& settings, const std::string& connectionName)
    : database_(db::loadClientLibrary(settings.clientLibrary), settings), transaction_(database_) {
    database_.setDefaultTransaction(&transaction_);
    database_.setDatabaseName(connectionName);
    database_.connect();
    transaction_.start();
    statement_.setTransaction(&transaction_);
}

dataset::SingleValue SqlProbe::scalar(const std::string& sql, const std::vector<dataset::SqlParam>& params) {
    return dataset::SqlToValue(statement_, sql, params);
}

// Binds the parameters by position from index 0, each as text or as a 32-bit integer, and
// executes. The caller fetches from the returned statement and closes its cursor, as row() does.
db::Statement& SqlProbe::run(const std::string& sql, const std::vector<dataset::SqlParam>& params) {
    db::Statement& statement = statement_.prepared(sql);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&params[i])) {
            statement.bindText(i, *text);
        } else {
            statement.bindInt32(i, std::get<std::int32_t>(params[i]));
        }
    }
    statement.execute(transaction_);
    return statement;
}

std::optional<std::vector<db::SqlValue>> SqlProbe::row(const std::string& sql,
                                                       const std::vector<dataset::SqlParam>& params) {
    db::Statement& statement = run(sql, params);
    db::CursorGuard cursor(statement);
    if (!statement.fetch()) return std::nullopt;
    std::vector<db::SqlValue> values;
    // The values are collected while the cursor still stands on the row, before it is closed.
    for (std::size_t i = 0; i < statement.columnCount(); ++i) values.push_back(statement.value(i));
    cursor.close();
    return values;
}

std::optional<std::string> SqlProbe::blob(const std::string& sql,
                                          const std::vector<dataset::SqlParam>& params) {
    const auto values = row(sql, params);
    // A missing row and a null BLOB look the same to the caller; row() tells them apart.
    if (!values || values->front().null) return std::nullopt;
    return db::readBlob(database_, transaction_, values->front().blobId());
}

void SqlProbe::commit() {
    transaction_.commit();
    // run() executes in this transaction, so it has to be running again before the next call.
    transaction_.start();
}

}  // namespace testsupport
