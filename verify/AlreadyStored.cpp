/*
 * Finds out whether a file is already in ATTACHMENTS by narrowing the rows down to those of the
 * same name and size and then comparing contents. With a usable index on the name, find asks the
 * server each time. Without one, read loads a key for each row once, and catchUp must be called
 * later to add rows committed since. IDs can be committed out of order, so missing IDs are
 * remembered as holes and read again until no transaction that might fill them is left.
 */
#include "verify/AlreadyStored.h"

#include <algorithm>
#include <limits>

#include "dataset/AttachmentDataSet.h"
#include "dataset/AttachmentField.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TransactionCounters.h"
#include "verify/BlobFileComparison.h"
#include "verify/FilenameIndex.h"

namespace verify {

namespace {

// Both bounds are included, so one statement serves the holes and the range above the highest
// known ID.
constexpr const char* kRowsBetween =
    "select ID, ORIGINAL_FILENAME, FILE_SIZE from ATTACHMENTS where ID between ? and ?";
constexpr const char* kRowById =
    "select ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT from ATTACHMENTS where ID = ?";
// The server compares trailing blanks away and as the column's collation says: the rows are told by
// their bytes here.
constexpr const char* kRowsOfName =
    "select ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT from ATTACHMENTS where ORIGINAL_FILENAME = ?";

// The generator draws IDs from 1 up.
constexpr std::int64_t kFirstId = 1;
// IDs are bound as 32-bit parameters, so no range may reach beyond this.
constexpr std::int64_t kLastId = std::numeric_limits<std::int32_t>::max();

// A file's name must be cut just as the stored one was, or a long name would never match its own
// row.
std::string storedName(const std::string& bareName) {
    return dataset::cutText(bareName, dataset::kOriginalFilenameSize);
}

// A row whose name and size fit but whose content has not been compared yet.
struct Candidate {
    std::int32_t id;
    ISC_QUAD blob;
};

bool equalsFile(db::Database& database, db::Transaction& transaction, const ISC_QUAD& blob,
                const std::string& filePath) {
    return compareBlobWithFile(database, transaction, blob, filePath).result ==
           BlobFileComparison::Result::Equal;
}

}  // namespace

// The product wraps around, which is well defined for unsigned numbers. Different files may share
// a key, so a key only suggests rows, and find checks the name and size themselves.
AlreadyStored::Key AlreadyStored::keyOf(const std::string& storedName, std::int64_t size) {
    return std::hash<std::string>{}(storedName) ^ (static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ULL);
}

AlreadyStored AlreadyStored::read(db::Database& database, db::Transaction& transaction,
                                  const Notice& notice) {
    const FilenameIndex index = findFilenameIndex(database, transaction);
    if (!index.refusal.empty() && notice)
        notice(
            "ATTACHMENTS is read whole to find the stored files: the system tables that would tell of an "
            "index on ORIGINAL_FILENAME cannot be read (" +
            index.refusal + ")");
    AlreadyStored stored(index.usable);
    // The server will be asked for each file, so no rows need to be remembered.
    if (index.usable) return stored;
    db::Statement select(database);
    select.prepare(transaction, "select ID, ORIGINAL_FILENAME, FILE_SIZE from ATTACHMENTS");
    select.execute(transaction);
    db::CursorGuard cursor(select);
    std::vector<std::int64_t> ids;
    while (select.fetch()) {
        const std::int64_t id = select.value(0).integer();
        // The ID is noted even if the row lacks a name or a size; otherwise it would pass for a
        // hole and be read again.
        ids.push_back(id);
        if (select.isNull(1) || select.isNull(2)) continue;
        stored.rows_.emplace_back(keyOf(select.value(1).bytes, select.value(2).integer()),
                                  static_cast<std::int32_t>(id));
    }
    cursor.close();
    // The binary search in candidates relies on this order, and addHoles needs sorted IDs.
    std::ranges::sort(stored.rows_);
    std::ranges::sort(ids);
    if (!ids.empty()) {
        // IDs below zero must not pull the mark down, since the next search starts one above it.
        stored.highestId_ = std::max<std::int64_t>(ids.back(), 0);
        addHoles(stored.holes_, kFirstId, stored.highestId_, ids, db::transactionCounters(database).next);
    }
    return stored;
}

void AlreadyStored::catchUp(db::Database& database, db::Transaction& transaction) {
    if (throughIndex_) return;
    // Asked before the rows are read: a transaction that has ended by then and committed a row of a
    // hole has its row read below. Without holes nothing is asked, as over a server each question waits.
    const std::uint64_t oldestActive = holes_.empty() ? 0 : db::transactionCounters(database).oldestActive;
    db::Statement& select = db::keptPrepared(rowsBetween_, database, transaction, kRowsBetween);
    std::vector<Hole> holes;
    // A hole may have been filled in part: if row 7 has appeared in hole 5 to 9, then 5 to 6 and 8
    // to 9 remain. They keep the old mark, because whoever drew those IDs had started before it.
    for (const Hole& hole : holes_)
        addHoles(holes, hole.first, hole.last, readRows(select, transaction, hole.first, hole.last),
                 hole.mark);
    // Every transaction numbered below the mark has ended, so nobody is left who could still fill
    // the hole.
    std::erase_if(holes, [&](const Hole& hole) { return hole.mark <= oldestActive; });
    if (highestId_ < kLastId) {
        const std::vector<std::int64_t> above = readRows(select, transaction, highestId_ + 1, kLastId);
        // With 10 as the highest ID, new rows 11 and 12 give 12 - 10 = 2 and leave no gap. Rows
        // 11, 12 and 15 give 5 against 3 rows, so 13 to 14 becomes a hole.
        const bool gapless =
            !above.empty() && above.back() - highestId_ == static_cast<std::int64_t>(above.size());
        if (!above.empty() && !gapless) {
            // Asked after the rows are read: whoever drew an ID below the highest has started by then.
            addHoles(holes, highestId_ + 1, above.back(), above, db::transactionCounters(database).next);
        }
        if (!above.empty()) highestId_ = above.back();
    }
    // Replaced last, so if a query throws, the next call goes through the same holes again.
    holes_ = std::move(holes);
}

// Adds the rows to later_ and returns all their IDs, including those of rows without a name or
// size. The statement asks for no order, hence the sort; catchUp takes the last ID as the highest.
std::vector<std::int64_t> AlreadyStored::readRows(db::Statement& select, db::Transaction& transaction,
                                                  std::int64_t first, std::int64_t last) {
    select.bindInt32(0, static_cast<std::int32_t>(first));
    select.bindInt32(1, static_cast<std::int32_t>(last));
    select.execute(transaction);
    db::CursorGuard cursor(select);
    std::vector<std::int64_t> ids;
    while (select.fetch()) {
        const std::int64_t id = select.value(0).integer();
        ids.push_back(id);
        if (select.isNull(1) || select.isNull(2)) continue;
        later_.emplace(keyOf(select.value(1).bytes, select.value(2).integer()),
                       static_cast<std::int32_t>(id));
    }
    cursor.close();
    std::ranges::sort(ids);
    return ids;
}

// Expects ascending IDs; those below first have no effect. For 1 to 6 with IDs -2, 2, 3 and 6 the
// holes are 1 to 1 and 4 to 5.
void AlreadyStored::addHoles(std::vector<Hole>& holes, std::int64_t first, std::int64_t last,
                             const std::vector<std::int64_t>& ids, std::uint64_t mark) {
    std::int64_t from = first;
    for (const std::int64_t id : ids) {
        if (id > from) holes.push_back({from, std::min(id - 1, last), mark});
        from = std::max(from, id + 1);
    }
    if (from <= last) holes.push_back({from, last, mark});
}

std::vector<std::int32_t> AlreadyStored::candidates(Key key) const {
    std::vector<std::int32_t> ids;
    const auto [first, last] = std::ranges::equal_range(rows_, key, {}, &std::pair<Key, std::int32_t>::first);
    for (auto row = first; row != last; ++row) ids.push_back(row->second);
    const auto [from, to] = later_.equal_range(key);
    for (auto row = from; row != to; ++row) ids.push_back(row->second);
    return ids;
}

std::optional<std::int32_t> AlreadyStored::find(db::Database& database, db::Transaction& transaction,
                                                const std::string& bareName, std::uint64_t size,
                                                const std::string& filePath) const {
    const std::string name = storedName(bareName);
    const auto fileSize = static_cast<std::int64_t>(size);
    // Gathered first and compared after the cursor has closed, so no contents are read while the
    // query is still open.
    std::vector<Candidate> found;
    if (throughIndex_) {
        db::Statement& select = db::keptPrepared(rowsOfName_, database, transaction, kRowsOfName);
        select.bindText(0, name);
        try {
            // Over a server the execute travels with the first fetch, and so does its refusal.
            select.execute(transaction);
            db::CursorGuard cursor(select);
            while (select.fetch())
                if (!select.isNull(0) && !select.isNull(3) && select.value(1).bytes == name &&
                    !select.isNull(2) && select.value(2).integer() == fileSize)
                    found.push_back(
                        {static_cast<std::int32_t>(select.value(0).integer()), select.value(3).blobId()});
        } catch (const db::DbError& refused) {
            // A name the column's character set cannot hold is held by no row.
            if (!refused.mentions(isc_malformed_string) && !refused.mentions(isc_transliteration_failed))
                throw;
        }
    } else {
        const std::vector<std::int32_t> ids = candidates(keyOf(name, fileSize));
        // A key that is not known settles the matter without a question to the server.
        if (ids.empty()) return std::nullopt;
        db::Statement& select = db::keptPrepared(rowById_, database, transaction, kRowById);
        // The row is read afresh, because it may have been deleted or changed since its key was
        // noted, or may merely share the key.
        for (const std::int32_t id : ids) {
            select.bindInt32(0, id);
            select.execute(transaction);
            db::CursorGuard cursor(select);
            if (select.fetch() && !select.isNull(0) && !select.isNull(1) && !select.isNull(2) &&
                select.value(0).bytes == name && select.value(1).integer() == fileSize)
                found.push_back({id, select.value(2).blobId()});
        }
    }
    // The first row with equal content decides; rows with the same name and size but other content
    // do not count as this file.
    for (const Candidate& candidate : found)
        if (equalsFile(database, transaction, candidate.blob, filePath)) return candidate.id;
    return std::nullopt;
}

}  // namespace verify
