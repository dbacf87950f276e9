#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace verify {

// Whether ATTACHMENTS holds a row of a file's name, size and bytes, asked again before each batch of a
// watch, so that a file stored by anyone at any time is found: this watch, an import, the window, another
// workstation. Through an index that leads with ORIGINAL_FILENAME (FilenameIndex) each name is looked
// up, at a cost that follows the batch. Without one the table is read once, a name's hash and size per
// row; before each batch only the rows above the highest ID seen are read, and those of the IDs below it
// that no row held (the holes), through the primary key, so the cost of a batch does not grow with the
// table. Bytes are compared only for a row whose name and size equal the file's.
//
// An ID is drawn from the generator in the transaction that inserts its row, so a row may be committed
// long after rows of higher IDs: a hole is read again until every transaction that was open when it was
// seen has ended (the server's oldest active transaction has passed it), as no other can have drawn it.
// A rolled-back ID, or a deleted row's, stops being read then.
//
// Works in the caller's connection and transaction, which must be attached and active whenever the
// object reads. Its statements stay prepared while that attachment lasts: over a server each preparation
// is one more wait for a batch.
class AlreadyStored {
  public:
    using Notice = std::function<void(const std::string&)>;

    // Throws db::DbError when the server refuses to read ATTACHMENTS.
    static AlreadyStored read(db::Database& database, db::Transaction& transaction,
                              const Notice& notice = {});

    // The rows committed since the last call (or the read), when the table has no index on the names.
    void catchUp(db::Database& database, db::Transaction& transaction);

    // The ID of a row whose ORIGINAL_FILENAME holds the name as an import stores it (cut to the column,
    // bytes unchanged, trailing blanks included), whose FILE_SIZE is size, and whose BLOB equals the
    // file at filePath byte for byte; nothing otherwise.
    std::optional<std::int32_t> find(db::Database& database, db::Transaction& transaction,
                                     const std::string& bareName, std::uint64_t size,
                                     const std::string& filePath) const;

    bool throughIndex() const noexcept { return throughIndex_; }
    // Rows held in memory (none through the index).
    std::size_t rowsHeld() const noexcept { return rows_.size() + later_.size(); }
    // The ranges of IDs below the highest seen that are read again before each batch.
    std::size_t holes() const noexcept { return holes_.size(); }

  private:
    using Key = std::uint64_t;
    struct Hole {
        std::int64_t first;
        std::int64_t last;
        // The server's next transaction number once the hole was read: a transaction that drew one of
        // its IDs is numbered below.
        std::uint64_t mark;
    };

    explicit AlreadyStored(bool throughIndex) : throughIndex_(throughIndex) {}

    static Key keyOf(const std::string& storedName, std::int64_t size);
    // Reads the rows of IDs first to last into later_; their IDs, in order.
    std::vector<std::int64_t> readRows(db::Statement& select, db::Transaction& transaction,
                                       std::int64_t first, std::int64_t last);
    // The IDs of first to last that are not among ids (in order), as holes of the mark.
    static void addHoles(std::vector<Hole>& holes, std::int64_t first, std::int64_t last,
                         const std::vector<std::int64_t>& ids, std::uint64_t mark);
    std::vector<std::int32_t> candidates(Key key) const;

    bool throughIndex_;
    // The rows read at start, by key; and those read since, which few enough to keep in a map.
    std::vector<std::pair<Key, std::int32_t>> rows_;
    std::multimap<Key, std::int32_t> later_;
    std::int64_t highestId_ = 0;
    // In order of their IDs, none overlapping.
    std::vector<Hole> holes_;
    std::optional<db::Statement> rowsBetween_;
    mutable std::optional<db::Statement> rowsOfName_;
    mutable std::optional<db::Statement> rowById_;
};

}  // namespace verify
