#pragma once

#include <cstdint>

namespace db {

class Database;

// The database's transaction numbers as the server keeps them for every attachment: every
// transaction numbered below oldestActive has ended (committed or rolled back), and every one that
// has started is numbered below next.
struct TransactionCounters {
    std::uint64_t oldestActive = 0;
    std::uint64_t next = 0;
};

// Asks the attached database (isc_database_info); throws DbError when it does not answer both.
TransactionCounters transactionCounters(Database& database);

}  // namespace db
