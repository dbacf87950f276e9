#pragma once

#include <cstdint>

#include "db/Statement.h"
#include "db/Transaction.h"

namespace dataset {

// Runs the statement and gives the first column of its first row as a whole
// number: an integer, or in dialect 1, where the server counts and draws
// generator values in floating point, the number cut to its whole part.
// Fails with `noRow` when there is no row.
std::int64_t firstWholeNumber(db::Statement& statement, db::Transaction& transaction, const char* noRow);

}  // namespace dataset
