#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset/TakenContent.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace dataset {

// What the extraction needs of one row of ATTACHMENTS, told by the server in
// the walk itself: no row's BLOB is opened to learn its length.
struct WalkedRow {
    std::int32_t id = 0;
    std::string name;                      // empty when null
    std::optional<std::int32_t> fileSize;  // FILE_SIZE, nothing when null
    std::optional<ISC_QUAD> blob;          // nothing when ATTACHMENT is null
    std::uint64_t length = 0;              // the BLOB's bytes
};

// The extraction's own statements over ATTACHMENTS, prepared once per run:
// a walk that carries no content, and the update that sets a row's
// placeholder and gives back, in its one answer, the content it replaced.
// Must be destroyed before its connection and transaction.
class ExtractWalk {
  public:
    ExtractWalk(db::Database& database, db::Transaction& transaction);

    // Runs the walk; rows then come with next().
    void start();
    // The next row; false past the last one.
    bool next();
    const WalkedRow& row() const noexcept { return row_; }

    // The current row's content comes with takeContent(), not through claimBlob().
    bool takesInline() const noexcept;
    // Sets the current row's BLOB to "A" when it still holds the walk's
    // length, and gives the bytes it held; nothing when the row changed since
    // the walk (another workstation extracted it). Only for a row that takesInline().
    std::optional<std::string> takeContent();
    // Locks the current row when it still holds the walk's length, and gives
    // its BLOB as committed now; nothing when the row changed since the walk.
    // For a row whose content is read through its BLOB.
    std::optional<ISC_QUAD> claimBlob();
    // Sets the current row's BLOB to "A", whatever it holds.
    void setPlaceholder();
    // Gives the current row the bytes takeContent() took, as a new BLOB.
    void giveBack(const std::string& content);

  private:
    // The update that gives a content of the current row's length back in pieces, prepared when first needed.
    db::Statement& pieces(std::size_t count);

    db::Database& database_;
    db::Transaction& transaction_;
    db::Statement walk_;
    db::Statement take_;
    db::Statement placeholder_;
    db::Statement claim_;
    std::optional<db::Statement> giveBack_;
    // By their number of pieces.
    std::vector<std::optional<db::Statement>> pieces_;
    std::uint64_t pieceSize_ = 0;  // 0: no pieces, the page size unknown
    WalkedRow row_;
};

}  // namespace dataset
