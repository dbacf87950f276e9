#pragma once

#include <string>

#include "db/Database.h"
#include "db/Transaction.h"

namespace verify {

// Whether ATTACHMENTS has an index through which the server can find the rows of one name: active,
// made of columns (not computed), ORIGINAL_FILENAME its first. The system tables tell. The schema is
// the practice's: the program only looks for such an index, it never makes one.
struct FilenameIndex {
    bool usable = false;
    // The server's words when it refused to let the system tables be read; empty otherwise.
    std::string refusal;
};

// Throws db::DbError only when the connection is lost; any other refusal is told in `refusal`.
FilenameIndex findFilenameIndex(db::Database& database, db::Transaction& transaction);

}  // namespace verify
