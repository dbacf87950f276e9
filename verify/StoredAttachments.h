#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "runs/EntryRecord.h"
#include "verify/BlobFileComparison.h"

namespace verify {

// The name, FILE_SIZE and ID of the stored ATTACHMENTS rows that bear the name of a file of the
// folder, read in one pass: ORIGINAL_FILENAME has no index, so asking the server once per file would
// read the whole table each time, and a practice's table is far larger than a folder, so only the
// rows that can match are kept. Contents are compared only for rows that match a file on name and
// size, streamed, never held whole.
//
// Works in the caller's connection and transaction, which must be attached and active whenever the
// object reads (a read-only transaction is enough: nothing is written). It keeps no server handle
// between calls, so a run may commit or reconnect between them.
class StoredAttachments {
  public:
    // Reads the rows whose name is, as lookUp compares it, the name of one of the "*.jpg" entries of
    // folder as the folder search gives them. Rows without ID, ORIGINAL_FILENAME or FILE_SIZE can never
    // match a file and are left out. Throws db::DbError when the server refuses.
    static StoredAttachments loadFor(db::Database& database, db::Transaction& transaction,
                                     const std::string& folder);

    // The file at filePath, whose bare name and size (as the folder search gives them) are given,
    // told against the stored rows, as the entry's record with the name, path and size given. Names
    // are compared as the import would store this one: cut to what ORIGINAL_FILENAME keeps
    // (dataset::cutText, dataset::kOriginalFilenameSize), bytes unchanged, trailing blanks not
    // counting (as the server compares texts). Ok with the first row, in table order, whose FILE_SIZE
    // equals size and whose BLOB equals the file byte for byte; else Extracted with the first such row
    // that holds the extraction's placeholder "A"; Differs when rows of that name exist but none of
    // them does, or when the file cannot be read, with the row the reason speaks of;
    // Missing when no row has that name. Throws db::DbError when the server refuses.
    runs::EntryRecord lookUp(const std::string& bareName, std::uint64_t size, const std::string& filePath);

    // "Already stored": the ID lookUp finds Ok, nullopt otherwise.
    std::optional<std::int32_t> find(const std::string& bareName, std::uint64_t size,
                                     const std::string& filePath);

  private:
    struct Row {
        std::string name;  // without trailing blanks
        std::int64_t size;
        std::int32_t id;
    };

    StoredAttachments(db::Database& database, db::Transaction& transaction, std::vector<Row> rows);

    // The row's current BLOB, fetched by ID with the statement (prepared on first use), told against the
    // file.
    BlobFileComparison compareRow(const Row& row, const std::string& filePath,
                                  std::optional<db::Statement>& blobOfRow);

    db::Database* database_;
    db::Transaction* transaction_;
    std::vector<Row> rows_;  // by name; rows of one name in table order
};

}  // namespace verify
