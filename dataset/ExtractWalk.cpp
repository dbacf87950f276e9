#include "dataset/ExtractWalk.h"

#include <string>

#include "db/Blob.h"
#include "db/DbError.h"

namespace dataset {

namespace {

// The length costs the server little; reading even one byte of every BLOB
// would cost a long history more than the walk itself.
constexpr const char* kWalkSql =
    "select ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, octet_length(ATTACHMENT) from ATTACHMENTS";

// The length condition keeps a row that changed since the walk as it is; its
// old ID, null in the answer, tells that no row was changed.
std::string takeSql(const std::string& content) {
    return "update ATTACHMENTS set ATTACHMENT = 'A'\n"
           "where ID = ? and octet_length(ATTACHMENT) = ?\n"
           "returning old.ID, " +
           content;
}

std::string piecesSql(std::size_t count, std::uint64_t size) {
    return takeSql(contentColumns("old.ATTACHMENT", count, size));
}

// On Firebird 4 a read-committed cursor may give a row as it stood when the
// walk began; the lock makes it the table's own until the commit.
constexpr const char* kClaimSql =
    "select ATTACHMENT from ATTACHMENTS where ID = ? and octet_length(ATTACHMENT) = ? with lock";

constexpr const char* kPlaceholderSql = "update ATTACHMENTS set ATTACHMENT = 'A' where ID = ?";
constexpr const char* kGiveBackSql = "update ATTACHMENTS set ATTACHMENT = ? where ID = ?";

enum Column : std::size_t { kId, kName, kFileSize, kBlob, kLength };

}  // namespace

ExtractWalk::ExtractWalk(db::Database& database, db::Transaction& transaction)
    : database_(database),
      transaction_(transaction),
      walk_(database),
      take_(database),
      placeholder_(database),
      claim_(database) {}

void ExtractWalk::start() {
    walk_.prepare(transaction_, kWalkSql);
    take_.prepare(transaction_, piecesSql(1, 0));
    const std::uint32_t page = database_.pageSize();
    pieceSize_ = pieceSize(page);
    walk_.execute(transaction_);
}

bool ExtractWalk::next() {
    if (!walk_.cursorOpen()) return false;
    if (!walk_.fetch()) {
        walk_.closeCursor();
        return false;
    }
    row_.id = walk_.isNull(kId) ? 0 : static_cast<std::int32_t>(walk_.value(kId).integer());
    row_.name = walk_.isNull(kName) ? std::string() : walk_.value(kName).bytes;
    row_.fileSize.reset();
    if (!walk_.isNull(kFileSize)) row_.fileSize = static_cast<std::int32_t>(walk_.value(kFileSize).integer());
    row_.blob.reset();
    row_.length = 0;
    if (!walk_.isNull(kBlob)) {
        row_.blob = walk_.value(kBlob).blobId();
        row_.length = static_cast<std::uint64_t>(walk_.value(kLength).integer());
    }
    return true;
}

bool ExtractWalk::takesInline() const noexcept { return pieceCount(row_.length, pieceSize_) > 0; }

db::Statement& ExtractWalk::pieces(std::size_t count) {
    if (pieces_.size() <= count) pieces_.resize(count + 1);
    if (!pieces_[count]) {
        pieces_[count].emplace(database_);
        pieces_[count]->prepare(transaction_, piecesSql(count, pieceSize_));
    }
    return *pieces_[count];
}

std::optional<std::string> ExtractWalk::takeContent() {
    if (!takesInline()) throw db::DbError("The content is too long to be taken inline");
    const std::size_t count = pieceCount(row_.length, pieceSize_);
    db::Statement& take = count == 1 ? take_ : pieces(count);
    take.bindInt32(0, row_.id);
    take.bindInt32(1, static_cast<std::int32_t>(row_.length));
    take.execute(transaction_);
    if (take.isNull(0)) return std::nullopt;
    std::string content;
    content.reserve(row_.length);
    for (std::size_t column = 1; column < take.columnCount(); ++column) content += take.value(column).bytes;
    return content;
}

std::optional<ISC_QUAD> ExtractWalk::claimBlob() {
    // Prepared when first needed, as the run's scans may all be taken whole; the take's update, prepared at
    // the start, needs the same rights.
    if (!claim_.prepared()) claim_.prepare(transaction_, kClaimSql);
    claim_.bindInt32(0, row_.id);
    // As text: a scan may be longer than an INTEGER counts.
    claim_.bindText(1, std::to_string(row_.length));
    std::optional<ISC_QUAD> blob;
    if (claim_.executeSingleton(transaction_) && !claim_.isNull(0)) blob = claim_.value(0).blobId();
    return blob;
}

void ExtractWalk::setPlaceholder() {
    if (!placeholder_.prepared()) placeholder_.prepare(transaction_, kPlaceholderSql);
    placeholder_.bindInt32(0, row_.id);
    placeholder_.execute(transaction_);
}

void ExtractWalk::giveBack(const std::string& content) {
    if (!giveBack_) {
        giveBack_.emplace(database_);
        giveBack_->prepare(transaction_, kGiveBackSql);
    }
    giveBack_->bindBlob(0, db::writeBlob(database_, transaction_, content));
    giveBack_->bindInt32(1, row_.id);
    giveBack_->execute(transaction_);
}

}  // namespace dataset
