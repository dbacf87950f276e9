#include "verify/FilenameIndex.h"

#include "db/DbError.h"
#include "db/Statement.h"

namespace verify {

namespace {

// An inactive index is kept up to date by nothing and used by no plan; a computed one has no segments,
// and the server uses it only for its own expression.
constexpr const char* kIndexOnFilename =
    "select first 1 i.RDB$INDEX_NAME from RDB$INDICES i "
    "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "where i.RDB$RELATION_NAME = 'ATTACHMENTS' and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 "
    "and i.RDB$EXPRESSION_BLR is null "
    "and s.RDB$FIELD_POSITION = 0 and s.RDB$FIELD_NAME = 'ORIGINAL_FILENAME'";

}  // namespace

FilenameIndex findFilenameIndex(db::Database& database, db::Transaction& transaction) {
    try {
        db::Statement select(database);
        select.prepare(transaction, kIndexOnFilename);
        select.execute(transaction);
        db::CursorGuard cursor(select);
        FilenameIndex index{.usable = select.fetch(), .refusal = {}};
        cursor.close();
        return index;
    } catch (const db::DbError& refused) {
        if (refused.isConnectionLost()) throw;
        return {.usable = false, .refusal = refused.what()};
    }
}

}  // namespace verify
