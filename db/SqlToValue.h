#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/SingleValue.h"
#include "db/SqlStatement.h"

namespace db {

using SqlParam = std::variant<std::string, std::int32_t>;

// Runs one statement in the bound transaction, the values only as parameters.
// A select gives the first column of its first row, or the zero value of that
// column's type when there is no row; an insert, update or delete the number
// of rows it changed; any other statement -1.
SingleValue SqlToValue(SqlStatement& sqlValue, const std::string& sql, const std::vector<SqlParam>& params);

// The value of a column as a single value, and the value a select without rows gives.
SingleValue toSingleValue(Database& database, Transaction& transaction, const SqlValue& value);
SingleValue zeroValue(const ColumnInfo& column);

}  // namespace db
