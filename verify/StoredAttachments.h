#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "runs/EntryRecord.h"
#include "verify/BlobFileComparison.h"

namespace verify {

// The name, FILE_SIZE and ID of the stored ATTACHMENTS rows that bear the name of a file of the
// folder; only the rows that can match are kept, so memory follows the folder, not the table. When the
// table has an index that leads with ORIGINAL_FILENAME (FilenameIndex), each name of the folder is
// looked up through it; without one, asking once per file would read the whole table each time, so the
// table is read once, in one pass. Contents are compared only for rows that match a file on name and
// size, streamed, never held whole.
//
// Works in the caller's connection and transaction, which must be attached and active whenever the
// object reads (a read-only transaction is enough: nothing is written). Its one statement survives a
// commit and is prepared again after a reconnection, so a run may do either between calls.
class StoredAttachments {
  public:
    // For a person: why the table is read whole although it may have an index.
    using Notice = std::function<void(const std::string&)>;

    // Reads the rows whose name is, as lookUp compares it, the name of one of the "*.jpg" entries of
    // folder as the folder search gives them, in table order either way. Rows without ID,
    // ORIGINAL_FILENAME or FILE_SIZE can never match a file and are left out. When the server refuses
    // to let the system tables be read, the table is read whole and notice is told why, once.
    // Throws db::DbError when the server refuses to read ATTACHMENTS.
    static StoredAttachments loadFor(db::Database& database, db::Transaction& transaction,
                                     const std::string& folder, const Notice& notice = {});

    // The file at filePath, whose bare name and size (as the folder search gives them) are given,
    // told against the stored rows, as the entry's record with the name, path and size given. Names
    // are compared byte for byte, trailing blanks included, as their rows hold them: a name longer than
    // ORIGINAL_FILENAME holds is compared as earlier versions of the import stored it, cut
    // (dataset::cutText, dataset::kOriginalFilenameSize). Ok with the first row, in table order, whose
    // FILE_SIZE equals size and whose BLOB equals the file byte for byte; else Extracted with the first such
    // row that holds the extraction's placeholder "A"; Differs when rows of that name exist but none of them
    // does, or when the file cannot be read, with the row the reason speaks of; Missing when no row has that
    // name. Throws db::DbError when the server refuses.
    runs::EntryRecord lookUp(const std::string& bareName, std::uint64_t size, const std::string& filePath);

    // The one row of the file's name and size, when there is just one: lookUp then tells the file
    // against that row's BLOB alone.
    std::optional<std::int32_t> soleRowOf(const std::string& bareName, std::uint64_t size) const;

    // "Already stored": the ID lookUp finds Ok, nullopt otherwise.
    std::optional<std::int32_t> find(const std::string& bareName, std::uint64_t size,
                                     const std::string& filePath);

    // Whether loadFor found the rows through an index on ORIGINAL_FILENAME rather than by reading the
    // table whole.
    bool readThroughIndex() const noexcept { return throughIndex_; }

    // For a caller that tells the folder's files in the folder's order: a row's bytes of up to 60,000 come
    // with those of the rows the next files will be told against, several rows to a request. Each is
    // read again when it is needed and is not among them.
    void readAhead() noexcept { readAhead_ = true; }

  private:
    struct Row {
        std::string name;  // as the row holds it
        std::int64_t size;
        std::int32_t id;
    };

    StoredAttachments(db::Database& database, db::Transaction& transaction, std::vector<Row> rows,
                      bool throughIndex, std::vector<std::int32_t> plan);

    // The row the statement's cursor stands on; nothing when it can never match a file.
    static std::optional<Row> currentRow(const db::Statement& select);
    // The rows the statement (rows of that many names) finds, each kept when its name is one of them byte for
    // byte.
    static void readRowsOfNames(db::Statement& select, db::Transaction& transaction,
                                const std::vector<std::string>& names, std::vector<Row>& rows);
    static std::vector<Row> rowsThroughIndex(db::Database& database, db::Transaction& transaction,
                                             const std::unordered_set<std::string>& names);
    static std::vector<Row> rowsOfTable(db::Database& database, db::Transaction& transaction,
                                        const std::unordered_set<std::string>& names);

    // The row's current BLOB, fetched by ID, told against the file.
    BlobFileComparison compareRow(const Row& row, const std::string& filePath);
    // The bytes of the rows the plan names from the row's place in it on, as many as one request takes.
    void readAheadFrom(std::int32_t id);

    db::Database* database_;
    db::Transaction* transaction_;
    std::vector<Row> rows_;  // by name; rows of one name in table order
    bool throughIndex_;
    // Prepared on first use, once per attachment: its handle goes with a reconnection, and it is
    // prepared again then.
    std::optional<db::Statement> contentOfRow_;
    bool readAhead_ = false;
    // The IDs of the rows lookUp compares, in the order of the folder's files; how far it was read ahead.
    std::vector<std::int32_t> plan_;
    std::size_t planRead_ = 0;
    std::unordered_map<std::int32_t, std::string> readBytes_;
    std::optional<db::Statement> contentOfRows_;
};

}  // namespace verify
