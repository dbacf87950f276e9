#include "db/SqlDialectAnswer.h"

#include "db/DbError.h"

namespace db {

unsigned short sqlDialectOfAnswer(const ISC_STATUS* status, const char* answer, std::size_t size) {
    if (failed(status)) return SQL_DIALECT_V5;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const auto item = static_cast<unsigned char>(answer[at]);
        if (item == isc_info_end || item == isc_info_truncated) break;
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(answer[at + 1]) |
                                                     static_cast<unsigned char>(answer[at + 2]) << 8);
        if (at + 3 + length > size) break;
        if (item == isc_info_db_sql_dialect && length >= 1) return static_cast<unsigned char>(answer[at + 3]);
        at += 3 + length;
    }
    return SQL_DIALECT_V5;
}

}  // namespace db
