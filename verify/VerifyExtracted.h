#pragma once

#include <string>

#include "db/Database.h"
#include "db/Transaction.h"
#include "runs/EntryRecord.h"

namespace verify {

// Every ATTACHMENTS row whose BLOB is the one-byte placeholder "A" left by an extraction, in table
// order, one record each: its file <folder>/<ID>_<ORIGINAL_FILENAME> (pathInFolder; a null ID counts as
// 0, a null name as empty) must be there, not a folder, with FILE_SIZE bytes. Ok; WrongSize when it is
// shorter or longer (or the row has no FILE_SIZE), the reason giving both sizes; Missing when no file
// stands there or the name holds a "/" (no extraction can have written it). Other rows are not
// reported. The record's size is FILE_SIZE, none when null, 0 when negative.
//
// Only sizes are compared: the content left the database. Writes nothing. Needs an attached
// connection and an active transaction, which may be read-only. Throws db::DbError when the server
// refuses.
void verifyExtracted(db::Database& database, db::Transaction& transaction, const std::string& folder,
                     const runs::EntrySink& report);

}  // namespace verify
