/*
 * Matches the files of a folder with the rows of ATTACHMENTS. loadFor lists the folder, fetches
 * the rows bearing its names, through an index or in one pass, and sorts them by name, so that
 * lookUp and soleRowOf can search them in memory. lookUp then has compareRow fetch the content of
 * each row of the right size and turns the results into one record; find keeps just its ID when
 * the outcome is Ok. With read-ahead on, compareRow takes small contents from readBytes_, which
 * readAheadFrom fills along plan_, the order in which lookUp is expected to ask.
 */
#include "verify/StoredAttachments.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "dataset/AttachmentDataSet.h"
#include "dataset/AttachmentField.h"
#include "dataset/TakenContent.h"
#include "db/DbError.h"
#include "import/FolderSearch.h"
#include "verify/FilenameIndex.h"

namespace verify {

namespace {

constexpr const char* kRows = "select ID, ORIGINAL_FILENAME, FILE_SIZE from ATTACHMENTS";
// The server compares as the column's collation says, which may take more rows than the bytes do: the
// rows are told by their bytes here as in the pass over the table. Ordered by DB_KEY, the rows of one
// name come in the order that pass reads them.
std::string rowsOfNames(std::size_t count) {
    // The first mark is part of the text, so count must be at least 1: a count of 3 gives "in (?,
    // ?, ?)".
    std::string sql =
        "select ID, ORIGINAL_FILENAME, FILE_SIZE from ATTACHMENTS where ORIGINAL_FILENAME in (?";
    for (std::size_t i = 1; i < count; ++i) sql += ", ?";
    return sql + ") order by RDB$DB_KEY";
}

constexpr std::size_t kNamesPerRequest = 100;

// The BLOB is fetched again when it is needed, not kept from the first read: under read committed
// another user's change may have freed the one read then.
// A BLOB of up to 60,000 bytes travels with the row, in two pieces (a text holds at most 32,765 bytes),
// so that the comparison waits for the server once.
constexpr std::size_t kPieces = 2;
constexpr std::uint64_t kPiece = 30000;

// compareRow relies on the order of the columns: 0 is the BLOB itself, 1 and 2 are its pieces.
const std::string& contentOfRow() {
    static const std::string sql = "select first 1 ATTACHMENT, " +
                                   dataset::contentColumnsWhileTheyHold("ATTACHMENT", kPieces, kPiece) +
                                   " from ATTACHMENTS where ID = ?";
    return sql;
}

// The rows read ahead in one request: their answers come several to a fetch.
constexpr std::size_t kRowsReadAhead = 20;

// The ID leads because the answers may come in another order than asked. The number of marks is
// fixed, so one prepared statement serves shorter lists too. A row with a larger BLOB is not
// returned, and compareRow then fetches it alone.
const std::string& contentOfRows() {
    static const std::string sql = [] {
        std::string text = "select ID, " + dataset::contentColumns("ATTACHMENT", kPieces, kPiece) +
                           " from ATTACHMENTS where octet_length(ATTACHMENT) <= " +
                           std::to_string(dataset::piecesHold(kPieces, kPiece)) + " and ID in (?";
        for (std::size_t i = 1; i < kRowsReadAhead; ++i) text += ", ?";
        return text + ")";
    }();
    return sql;
}

// A file's name as its row holds it: whole, or cut as earlier versions of the import cut a name the column
// could not hold, a blank where the cut fell included.
std::string storedName(const std::string& bareName) {
    return dataset::cutText(bareName, dataset::kOriginalFilenameSize);
}

// Ends in a blank because the difference texts go on from it, as in "row 12 has no BLOB".
std::string rowText(std::int32_t id) { return "row " + std::to_string(id) + " "; }

}  // namespace

// The rows must come sorted by name, with the rows of one name in table order: the lookups use a
// binary search and take the first match.
StoredAttachments::StoredAttachments(db::Database& database, db::Transaction& transaction,
                                     std::vector<Row> rows, bool throughIndex, std::vector<std::int32_t> plan)
    : database_(&database),
      transaction_(&transaction),
      rows_(std::move(rows)),
      throughIndex_(throughIndex),
      plan_(std::move(plan)) {}

// Expects ID, name and size as columns 0, 1 and 2, the order in which both kRows and rowsOfNames
// select them.
std::optional<StoredAttachments::Row> StoredAttachments::currentRow(const db::Statement& select) {
    if (select.isNull(0) || select.isNull(1) || select.isNull(2)) return std::nullopt;
    return Row{select.value(1).bytes, select.value(2).integer(),
               static_cast<std::int32_t>(select.value(0).integer())};
}

void StoredAttachments::readRowsOfNames(db::Statement& select, db::Transaction& transaction,
                                        const std::vector<std::string>& names, std::vector<Row>& rows) {
    // The statement must have been prepared for exactly this many names, or marks would be left
    // unbound or overrun.
    for (std::size_t i = 0; i < names.size(); ++i) select.bindText(i, names[i]);
    const std::unordered_set<std::string> wanted(names.begin(), names.end());
    // Over a server the execute travels with the first fetch, and so does its refusal.
    select.execute(transaction);
    db::CursorGuard cursor(select);
    while (select.fetch())
        if (auto row = currentRow(select); row && wanted.contains(row->name)) rows.push_back(std::move(*row));
}

std::vector<StoredAttachments::Row> StoredAttachments::rowsThroughIndex(
    db::Database& database, db::Transaction& transaction, const std::unordered_set<std::string>& names) {
    // The set holds each name once, so all rows of a name come from one request and keep their
    // table order. The order between names is made later, by the sort in loadFor.
    std::vector<Row> rows;
    const std::vector<std::string> all(names.begin(), names.end());
    // Many names in one request: over a slow link each request is a wait for the server.
    std::optional<db::Statement> full;
    for (std::size_t from = 0; from < all.size(); from += kNamesPerRequest) {
        const std::size_t count = std::min(kNamesPerRequest, all.size() - from);
        const std::vector<std::string> some(all.begin() + static_cast<std::ptrdiff_t>(from),
                                            all.begin() + static_cast<std::ptrdiff_t>(from + count));
        std::optional<db::Statement> last;
        // Full batches share one prepared statement, and a shorter last batch gets its own: 250
        // names make two requests with the first and one of 50 names with the second.
        db::Statement& select =
            count == kNamesPerRequest ? full ? *full : full.emplace(database) : last.emplace(database);
        if (!select.prepared()) select.prepare(transaction, rowsOfNames(count));
        try {
            readRowsOfNames(select, transaction, some, rows);
        } catch (const db::DbError& refused) {
            // A name the column's character set cannot hold is held by no row: the pass over the table
            // does not find it either. The others are asked one by one.
            if (!refused.mentions(isc_malformed_string) && !refused.mentions(isc_transliteration_failed))
                throw;
            // One such name makes the server refuse the whole request, so this finds the rows of
            // the other names in the batch. Any other error still ends the load.
            db::Statement one(database);
            one.prepare(transaction, rowsOfNames(1));
            for (const std::string& name : some) {
                try {
                    readRowsOfNames(one, transaction, {name}, rows);
                } catch (const db::DbError& alone) {
                    if (!alone.mentions(isc_malformed_string) && !alone.mentions(isc_transliteration_failed))
                        throw;
                }
            }
        }
    }
    return rows;
}

std::vector<StoredAttachments::Row> StoredAttachments::rowsOfTable(
    db::Database& database, db::Transaction& transaction, const std::unordered_set<std::string>& wanted) {
    // Here the names are not sent to the server: each row's name, size and ID are fetched, and the
    // set decides which rows are kept.
    db::Statement select(database);
    select.prepare(transaction, kRows);
    select.execute(transaction);
    db::CursorGuard cursor(select);
    std::vector<Row> rows;
    while (select.fetch())
        if (auto row = currentRow(select); row && wanted.contains(row->name)) rows.push_back(std::move(*row));
    cursor.close();
    return rows;
}

StoredAttachments StoredAttachments::loadFor(db::Database& database, db::Transaction& transaction,
                                             const std::string& folder, const Notice& notice) {
    // names holds each stored name once for the query, while files keeps an entry per file in
    // folder order for the plan. Two long names that are cut to the same text share one name but
    // remain two files.
    std::unordered_set<std::string> names;
    std::vector<std::pair<std::string, std::int64_t>> files;
    import::FolderSearch search(folder);
    while (const auto entry = search.next()) {
        files.emplace_back(storedName(entry->name), static_cast<std::int64_t>(entry->size));
        names.insert(files.back().first);
    }

    const FilenameIndex index = findFilenameIndex(database, transaction);
    if (!index.refusal.empty() && notice)
        notice(
            "ATTACHMENTS is read whole to find the stored files: the system tables that would tell of an "
            "index on ORIGINAL_FILENAME cannot be read (" +
            index.refusal + ")");
    std::vector<Row> rows = index.usable ? rowsThroughIndex(database, transaction, names)
                                         : rowsOfTable(database, transaction, names);
    // The sort must be stable: lookUp promises the first match in table order, and an unstable
    // sort could shuffle the rows of one name. The searches by name below and in lookUp depend on
    // it.
    std::ranges::stable_sort(rows, {}, &Row::name);
    std::vector<std::int32_t> plan;
    for (const auto& [name, size] : files) {
        const auto [first, last] = std::ranges::equal_range(rows, name, {}, &Row::name);
        // The same test on name and size as in lookUp, so the plan lists IDs in the order they
        // will be asked for. A file with two rows of its size adds both, and a row that matches
        // two files stands in the plan twice.
        for (auto row = first; row != last; ++row)
            if (row->size == size) plan.push_back(row->id);
    }
    return StoredAttachments(database, transaction, std::move(rows), index.usable, std::move(plan));
}

void StoredAttachments::readAheadFrom(std::int32_t id) {
    // The search starts where the last request ended. A row that stands only before that place is
    // not found; the bytes already held then stay, and compareRow fetches that row alone.
    const auto from = std::find(plan_.begin() + static_cast<std::ptrdiff_t>(planRead_), plan_.end(), id);
    if (from == plan_.end()) return;
    // What is left belongs to rows that were not asked for, for instance because an earlier row
    // already equalled the file. Dropping it keeps at most 20 contents of up to 60,000 bytes,
    // about 1.2 MB.
    readBytes_.clear();
    db::Statement& select = db::keptPrepared(contentOfRows_, *database_, *transaction_, contentOfRows());
    const auto count =
        std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(kRowsReadAhead), plan_.end() - from);
    for (std::size_t i = 0; i < kRowsReadAhead; ++i) {
        // Null equals no ID, so the marks beyond the end of the plan add no rows: with 5 IDs left,
        // 15 marks are null.
        if (static_cast<std::ptrdiff_t>(i) < count)
            select.bindInt32(i, from[static_cast<std::ptrdiff_t>(i)]);
        else
            select.bindNull(i);
    }
    // Places skipped by the search count as read too: a row found at place 25 with 20 IDs to read
    // moves this to 45.
    planRead_ = static_cast<std::size_t>(from - plan_.begin() + count);
    select.execute(*transaction_);
    db::CursorGuard cursor(select);
    // A row without a first piece is left out, so compareRow asks for it alone and can tell why. A
    // null second piece counts as empty.
    while (select.fetch())
        if (!select.isNull(0) && !select.isNull(1))
            readBytes_[static_cast<std::int32_t>(select.value(0).integer())] =
                select.value(1).bytes + (select.isNull(2) ? std::string() : select.value(2).bytes);
    cursor.close();
}

BlobFileComparison StoredAttachments::compareRow(const Row& row, const std::string& filePath) {
    if (readAhead_) {
        // The row may still be absent afterwards, because it is gone, has no BLOB, is too large or
        // is not ahead in the plan. The single fetch below handles each of these.
        if (!readBytes_.contains(row.id)) readAheadFrom(row.id);
        if (const auto read = readBytes_.find(row.id); read != readBytes_.end()) {
            // Taken out of the map, so these bytes serve one comparison and a later question about
            // the same row reads it anew.
            const std::string bytes = std::move(read->second);
            readBytes_.erase(read);
            return compareBytesWithFile(bytes, filePath);
        }
    }
    db::Statement& select = db::keptPrepared(contentOfRow_, *database_, *transaction_, contentOfRow());
    select.bindInt32(0, row.id);
    try {
        select.executeReturning(*transaction_);
    } catch (const db::DbError& error) {
        // The server's way of saying that the select found no row: it was deleted after loadFor
        // read its ID. This is an answer about the file, not a failure of the run.
        if (error.code() == isc_stream_eof)
            return {BlobFileComparison::Result::Differs, "is gone from the table"};
        throw;
    }
    if (select.isNull(0)) return {BlobFileComparison::Result::Differs, "has no BLOB"};
    // A small BLOB came with the row; a larger one is read from the server.
    if (!select.isNull(1))
        return compareBytesWithFile(select.value(1).bytes + select.value(2).bytes, filePath);
    return compareBlobWithFile(*database_, *transaction_, select.value(0).blobId(), filePath);
}

runs::EntryRecord StoredAttachments::lookUp(const std::string& bareName, std::uint64_t size,
                                            const std::string& filePath) {
    // Starts as Missing, so the path without rows of the name needs to add only a reason.
    runs::EntryRecord entry = runs::entryRecord(runs::Outcome::Missing, bareName, filePath, size);
    // Moves the record out, so a call to it must be the last use of entry; it is called only in
    // return statements.
    const auto tell = [&entry](runs::Outcome outcome, std::int32_t id, std::string reason) {
        entry.outcome = outcome;
        entry.id = id;
        entry.reason = std::move(reason);
        return std::move(entry);
    };
    const std::string name = storedName(bareName);
    const auto [first, last] = std::ranges::equal_range(rows_, name, {}, &Row::name);
    if (first == last) {
        entry.reason = "no stored row of this name";
        return entry;
    }

    const auto fileSize = static_cast<std::int64_t>(size);
    const Row* firstDiffering = nullptr;
    std::string firstDifference;
    const Row* firstExtracted = nullptr;
    std::string extractedReason;
    std::size_t compared = 0;
    for (auto row = first; row != last; ++row) {
        // Tested before the content, so a row of another size costs no request to the server.
        if (row->size != fileSize) continue;
        ++compared;
        BlobFileComparison comparison = compareRow(*row, filePath);
        switch (comparison.result) {
            case BlobFileComparison::Result::Equal:
                return tell(runs::Outcome::Ok, row->id, {});
            // The trouble lies with the file, so comparing further rows would tell nothing more.
            // This ends the search even when an earlier row was extracted or differed.
            case BlobFileComparison::Result::Unreadable:
                return tell(runs::Outcome::Differs, row->id, std::move(comparison.difference));
            case BlobFileComparison::Result::Extracted:
                if (firstExtracted == nullptr) {
                    firstExtracted = &*row;
                    extractedReason = rowText(row->id) + comparison.difference;
                }
                break;
            case BlobFileComparison::Result::Differs:
                if (firstDiffering == nullptr) {
                    firstDiffering = &*row;
                    firstDifference = rowText(row->id) + comparison.difference;
                }
                break;
        }
    }
    // The file's own row, emptied by an extraction, says more than another row's differing bytes.
    if (firstExtracted != nullptr)
        return tell(runs::Outcome::Extracted, firstExtracted->id, std::move(extractedReason));
    // Without an Equal, Unreadable or Extracted result, every row compared has differed. One of
    // them is named in the reason, so the others number compared - 1: 3 compared rows give "2
    // other rows".
    if (firstDiffering != nullptr) {
        if (compared == 2) firstDifference += "; 1 other row of this name and size differs too";
        if (compared > 2)
            firstDifference +=
                "; " + std::to_string(compared - 1) + " other rows of this name and size differ too";
        return tell(runs::Outcome::Differs, firstDiffering->id, std::move(firstDifference));
    }
    // No row of the name has the file's size here, since each comparison either returned or set
    // one of the two pointers. The reason therefore speaks of sizes alone.
    const auto rows = static_cast<std::size_t>(last - first);
    if (rows == 1)
        return tell(runs::Outcome::Differs, first->id,
                    rowText(first->id) + "has FILE_SIZE " + std::to_string(first->size) + ", the file " +
                        std::to_string(size) + " bytes");
    return tell(runs::Outcome::Differs, first->id,
                std::to_string(rows) + " rows of this name, none with FILE_SIZE " + std::to_string(size));
}

std::optional<std::int32_t> StoredAttachments::soleRowOf(const std::string& bareName,
                                                         std::uint64_t size) const {
    const auto [first, last] = std::ranges::equal_range(rows_, storedName(bareName), {}, &Row::name);
    std::optional<std::int32_t> sole;
    for (auto row = first; row != last; ++row) {
        if (row->size != static_cast<std::int64_t>(size)) continue;
        // A second row of the size settles it. No row and several rows both give nothing, and the
        // contents are not looked at.
        if (sole) return std::nullopt;
        sole = row->id;
    }
    return sole;
}

std::optional<std::int32_t> StoredAttachments::find(const std::string& bareName, std::uint64_t size,
                                                    const std::string& filePath) {
    const runs::EntryRecord entry = lookUp(bareName, size, filePath);
    // The outcome must be tested before the ID is used, because Differs and Extracted records
    // carry a row's ID as well.
    if (entry.outcome != runs::Outcome::Ok) return std::nullopt;
    return entry.id;
}

}  // namespace verify
