/*
 * Runs one parameterised statement and turns its outcome into a SingleValue. SqlToValue() takes
 * the prepared statement from the SqlStatement, binds every parameter, executes, and then goes by
 * the statement's type. A fetched row passes through toSingleValue(), which may read a BLOB in the
 * same transaction; a select without a row passes through zeroValue(), which has only the column's
 * description to go by. The two switches have to agree on the kind a column type gives.
 */
#include "dataset/SqlToValue.h"

#include <cstdint>
#include <string>

#include "db/Blob.h"
#include "db/DbError.h"

namespace dataset {

SingleValue zeroValue(const db::ColumnInfo& column) {
    switch (column.type) {
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
            return db::DateTime{};
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            return std::string();
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return 0.0;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case db::kSqlInt128:
            // A column with a scale gives 0.0, because toSingleValue() gives a floating number for
            // such a column when there is a row: scale -2 yields 0.0 here and, say, 12.5 there.
            return column.scale == 0 ? SingleValue(std::int32_t{0}) : SingleValue(0.0);
        // SQL_BOOLEAN lands here too, in keeping with the integer 0 or 1 that toSingleValue()
        // makes of it.
        default:
            return std::int32_t{0};
    }
}

SingleValue toSingleValue(db::Database& database, db::Transaction& transaction, const db::SqlValue& value) {
    if (value.null) return {};
    switch (value.type) {
        case SQL_SHORT:
        case SQL_LONG:
            if (value.scale == 0) return static_cast<std::int32_t>(value.integer());
            return value.floating();
        case SQL_INT64:
        case db::kSqlInt128:
            // COUNT and GEN_ID give 64-bit integers in dialect 3; small ones are integers all the same.
            if (value.scale == 0) {
                const std::int64_t whole = value.integer();
                // 2147483647 stays an integer, while 2147483648 falls through to floating(). A
                // double holds whole numbers exactly only up to 2^53, so larger ones may lose
                // their last digits.
                if (whole >= INT32_MIN && whole <= INT32_MAX) return static_cast<std::int32_t>(whole);
            }
            return value.floating();
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return value.floating();
        case SQL_TYPE_DATE:
            return db::fromIscDate(value.date());
        case SQL_TYPE_TIME:
            return db::fromIscTime(value.time());
        case SQL_TIMESTAMP:
            return db::fromIscTimestamp(value.timestamp());
        case SQL_TEXT:
            return value.bytes;
        case SQL_BLOB:
            return db::readBlob(database, transaction, value.blobId());
        case SQL_BOOLEAN:
            // There is no boolean kind: a first byte other than 0 gives 1, and no bytes at all
            // count as false.
            return std::int32_t{value.bytes.empty() || value.bytes[0] == 0 ? 0 : 1};
        default: {
            const std::string unread = db::unreadTypeName(value.type);
            if (unread.empty())
                throw db::DbError("The first column is of a type that cannot be given as a single value");
            throw db::DbError("The first column is a " + unread +
                              ", which is not read: cast it in the statement to a type Firebird 3 knows");
        }
    }
}

SingleValue SqlToValue(SqlStatement& sqlValue, const std::string& sql, const std::vector<SqlParam>& params) {
    db::Statement& statement = sqlValue.prepared(sql);
    // The statement may be one kept from an earlier call. With the counts equal, the loop below
    // binds every parameter anew, so none is left with an earlier value.
    if (params.size() != statement.parameterCount()) {
        throw db::DbError("The statement has " + std::to_string(statement.parameterCount()) +
                          " parameters, " + std::to_string(params.size()) + " values were given");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&params[i])) {
            statement.bindText(i, *text);
        } else {
            statement.bindInt32(i, std::get<std::int32_t>(params[i]));
        }
    }

    // Neither pointer can be null here, as prepared() throws when one is missing.
    db::Transaction& transaction = *sqlValue.transaction();
    db::Database& database = *sqlValue.database();
    statement.execute(transaction);
    // The paths that return close the cursor themselves; the guard is for a throw from fetch() or
    // from the conversion.
    db::CursorGuard cursor(statement);
    // A select for update counts among the other statements: it gives -1.
    if (statement.type() != isc_info_sql_stmt_select) {
        cursor.close();
        return static_cast<std::int32_t>(statement.rowsAffected());
    }
    // The conversion, with any BLOB it reads, is finished before the cursor closes, so the result
    // does not depend on the row afterwards.
    SingleValue result = statement.fetch() ? toSingleValue(database, transaction, statement.value(0))
                                           : zeroValue(statement.column(0));
    cursor.close();
    return result;
}

}  // namespace dataset
