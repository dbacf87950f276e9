/*
 * Takes the dialect from the first byte of the item in an info answer, with SQL_DIALECT_V5
 * whenever there is none.
 */
#include "db/SqlDialectAnswer.h"

#include "db/DbError.h"
#include "db/InfoAnswer.h"

namespace db {

unsigned short sqlDialectOfAnswer(const ISC_STATUS* status, const char* answer, std::size_t size) {
    if (failed(status)) return SQL_DIALECT_V5;
    const auto value = InfoAnswer(answer, size).find(isc_info_db_sql_dialect);
    return value && !value->empty() ? static_cast<unsigned char>(value->front()) : SQL_DIALECT_V5;
}

}  // namespace db
