#pragma once

#include <optional>
#include <span>
#include <string>

#include "dataset/ExtractWalk.h"
#include "extract/ExtractedRow.h"

namespace extract {

// The command line's walk's current row. Its length comes with the walk; a
// one-byte BLOB is read to tell "A" only when its file is missing. A scan of at most
// dataset::kLargestTakenContent bytes comes in the answer to the update that sets its placeholder: one wait
// for the server per row. A larger one is read from its BLOB, segment by segment, and its placeholder set
// once its file stands.
class WalkRow final : public ExtractedRow {
  public:
    WalkRow(dataset::ExtractWalk& walk, db::Database& database, db::Transaction& transaction,
            std::span<char> buffer)
        : walk_(walk), row_(walk.row()), database_(database), transaction_(transaction), buffer_(buffer) {}

    std::int32_t id() const override { return row_.id; }
    std::string name() const override { return row_.name; }
    std::optional<std::int32_t> fileSize() const override { return row_.fileSize; }
    bool contentNull() const override { return !row_.blob; }
    bool onlyA() const override;
    std::uint64_t length() const override { return row_.length; }

    bool take() override;
    dataset::BlobCopy copyTo(const fileio::ByteSink& sink) override;
    void giveBack() override;
    void setPlaceholder() override;

  private:
    dataset::ExtractWalk& walk_;
    const dataset::WalkedRow& row_;
    db::Database& database_;
    db::Transaction& transaction_;
    std::span<char> buffer_;
    // The BLOB of a longer scan as the claim found it.
    std::optional<ISC_QUAD> claimed_;
    // The content that the placeholder's update gave back.
    std::optional<std::string> taken_;
    // The one byte of a one-byte BLOB, read to tell "A" apart.
    mutable std::optional<char> onlyByte_;
};

}  // namespace extract
