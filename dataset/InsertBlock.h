#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset/MappedStatement.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace dataset {

// PSQL that gives some of a new row's columns inside the request that inserts
// it. It reads the block's own inputs and assigns the columns it gives as the
// block's variables of those names; to refuse the row it sets REFUSED to a
// number other than 0 and leaves with SUSPEND and EXIT, before the key is
// drawn.
struct ServerLookups {
    std::vector<std::string> inputs;   // declarations, "EGN_PIECE type of column PACIENT.EGN"
    std::vector<std::string> columns;  // the columns it gives; each one the read-back gives too
    std::string declarations;          // its own variables, each "declare ...;"
    std::string body;
};

// The most content that travels in the request itself, as parameters: a
// message holds at most 64 KB.
inline constexpr std::size_t kInlineContentPiece = 30000;
inline constexpr std::size_t kLargestInlineContent = 2 * kInlineContentPiece;

// A new row of ATTACHMENTS in one request: the look-ups, the key from
// GEN_ATTACHMENT, the insert and the read-back run on the server in one
// EXECUTE BLOCK. Content up to kLargestInlineContent bytes goes with it and
// becomes the BLOB there; larger content is a BLOB written beforehand. Both
// statements are prepared once, when first run.
class InsertBlock {
  public:
    InsertBlock(db::Database& database, db::Transaction& transaction, const ServerLookups& lookups,
                const db::Statement& select);

    struct Outcome {
        std::int32_t refused = 0;     // REFUSED as the look-ups left it; nothing was inserted when not 0
        bool readBackFailed = false;  // the row is in the table, but reading it back failed
    };
    // `values` as post() sends them (ID null); the look-ups' inputs by position
    // as text. The content's bytes go in the request, or, without them, the
    // BLOB of `values` goes in. On success the values read back are in `values`.
    Outcome run(Row& values, const std::vector<std::string>& inputs, const std::string* content);

    // Prepares the statement for content sent with the request, or for a BLOB written beforehand.
    void prepare(bool inlineContent) { prepared(inlineContent); }

    void discard() noexcept;

  private:
    MappedStatement& prepared(bool inlineContent);

    db::Database& database_;
    db::Transaction& transaction_;
    const ServerLookups& lookups_;
    const db::Statement& select_;
    std::optional<MappedStatement> inline_;
    std::optional<MappedStatement> withBlob_;
};

}  // namespace dataset
