/*
 * Runs a prepared statement for the one number it yields and closes its cursor before handing that
 * back.
 */
#include "dataset/WholeNumber.h"

#include "db/DbError.h"

namespace dataset {

std::int64_t firstWholeNumber(db::Statement& statement, db::Transaction& transaction, const char* noRow) {
    statement.execute(transaction);
    db::CursorGuard cursor(statement);
    if (!statement.fetch()) throw db::DbError(noRow);
    const db::SqlValue value = statement.value(0);
    const bool floating = value.type == SQL_FLOAT || value.type == SQL_DOUBLE || value.type == SQL_D_FLOAT;
    // The cast cuts towards zero: 41.9 gives 41 and -1.5 gives -1.
    const std::int64_t number = floating ? static_cast<std::int64_t>(value.floating()) : value.integer();
    cursor.close();
    return number;
}

}  // namespace dataset
