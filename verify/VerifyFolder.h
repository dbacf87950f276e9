#pragma once

#include <string>

#include "db/Database.h"
#include "db/Transaction.h"
#include "runs/EntryRecord.h"
#include "verify/StoredAttachments.h"

namespace verify {

// Every entry the import would take from the folder (import::FolderSearch: "*.jpg" in any case,
// folders too, in the directory's order) told against the stored rows (StoredAttachments::lookUp),
// one record per entry, in that order: Ok, Differs or Missing. Its path is the folder joined to the
// name with "/" (pathInFolder), its size the size the folder search reports.
//
// Writes nothing. Needs an attached connection and an active transaction, which may be read-only.
// Throws std::system_error when the folder cannot be opened (nothing reported then), db::DbError when
// the server refuses; a file that cannot be read is reported as Differs, not thrown.
// notice is told what StoredAttachments::loadFor would tell a person.
void verifyFolder(db::Database& database, db::Transaction& transaction, const std::string& folder,
                  const runs::EntrySink& report, const StoredAttachments::Notice& notice = {});

}  // namespace verify
