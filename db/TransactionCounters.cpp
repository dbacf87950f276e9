/*
 * Asks the server for two transaction numbers in one request and returns them together, or throws
 * when either is absent.
 */
#include "db/TransactionCounters.h"

#include <ibase.h>

#include "db/Database.h"
#include "db/InfoAnswer.h"

namespace db {

TransactionCounters transactionCounters(Database& database) {
    database.requireConnected();
    const char items[] = {isc_info_oldest_active, isc_info_next_transaction, isc_info_end};
    // A number takes a tag byte, a two-byte length and at most eight bytes, so both and the end
    // mark fit in 23 of these 64.
    char answer[64] = {};
    ISC_STATUS_ARRAY status;
    database.api().isc_database_info(status, database.handle(), static_cast<short>(sizeof items), items,
                                     static_cast<short>(sizeof answer), answer);
    database.check(status);
    const InfoAnswer info(answer, sizeof answer);
    const auto oldestActive = info.unsignedInteger(isc_info_oldest_active);
    const auto next = info.unsignedInteger(isc_info_next_transaction);
    if (!oldestActive || !next) throw DbError("The server did not tell its transaction numbers");
    return {*oldestActive, *next};
}

}  // namespace db
