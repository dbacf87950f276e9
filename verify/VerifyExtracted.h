#pragma once

#include <functional>
#include <string>

#include "db/Database.h"
#include "db/Transaction.h"
#include "verify/Verdict.h"

namespace verify {

// Every ATTACHMENTS row whose BLOB is the one-byte placeholder "A" left by an extraction, in table
// order, one verdict each: its file <folder>/<ID>_<ORIGINAL_FILENAME> (pathInFolder; a null ID counts as
// 0, a null name as empty) must be there, not a folder, with FILE_SIZE bytes. Ok; Short when its size
// is another (or the row has no FILE_SIZE), the reason giving both; Missing when no file stands there
// or the name holds a "/" (no extraction can have written it). Other rows are not reported.
//
// Only sizes are compared: the content left the database. Writes nothing. Needs an attached
// connection and an active transaction, which may be read-only. Throws db::DbError when the server
// refuses.
void verifyExtracted(db::Database& database, db::Transaction& transaction, const std::string& folder,
                     const std::function<void(const Verdict&)>& report);

}  // namespace verify
