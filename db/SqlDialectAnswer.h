#pragma once

#include <ibase.h>

#include <cstddef>

namespace db {

// The SQL dialect that the answer to isc_info_db_sql_dialect gives. A query
// that failed, an answer without the item and a cut answer all count as
// dialect 1, as a server that does not know the item gives no answer. A lost
// connection is not an answer: the caller reports it before asking here.
unsigned short sqlDialectOfAnswer(const ISC_STATUS* status, const char* answer, std::size_t size);

}  // namespace db
