#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dataset/SingleValue.h"
#include "dataset/SqlStatement.h"

namespace dataset {

using SqlParam = std::variant<std::string, std::int32_t>;

// Runs one statement in the bound transaction, the values only as parameters.
// A select gives the first column of its first row, or the zero value of that
// column's type when there is no row; an insert, update or delete the number
// of rows it changed; any other statement -1.
SingleValue SqlToValue(SqlStatement& sqlValue, const std::string& sql, const std::vector<SqlParam>& params);

// The value of a column as a single value, and the value a select without rows gives.
SingleValue toSingleValue(db::Database& database, db::Transaction& transaction, const db::SqlValue& value);
SingleValue zeroValue(const db::ColumnInfo& column);

}  // namespace dataset
