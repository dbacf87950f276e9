#pragma once

#include <optional>
#include <span>
#include <string>

#include "dataset/AttachmentDataSet.h"
#include "db/Blob.h"
#include "extract/ExtractedRow.h"

namespace extract {

// The data set's current row, as the window's extraction walks it; the
// placeholder is posted as an edit. Its BLOB is opened once for the row, for
// the placeholder check and the length; a scan of up to
// dataset::kLargestTakenContent bytes then comes with the claim, a longer one
// is read through a second opening of the BLOB as committed now.
class DataSetRow final : public ExtractedRow {
  public:
    DataSetRow(dataset::AttachmentDataSet& set, std::span<char> buffer) : set_(set), buffer_(buffer) {}

    std::int32_t id() const override { return set_.setAttachmentsID.asInteger(); }
    std::string name() const override { return set_.setAttachmentsORIGINAL_FILENAME.asText(); }
    std::optional<std::int32_t> fileSize() const override;
    bool contentNull() const override { return set_.setAttachmentsATTACHMENT.isNull(); }
    bool onlyA() const override;
    std::uint64_t length() const override;

    bool take() override;
    dataset::BlobCopy copyTo(const fileio::ByteSink& sink) override;
    void giveBack() override {}
    void setPlaceholder() override;

  private:
    db::BlobReader& reader() const;

    dataset::AttachmentDataSet& set_;
    std::span<char> buffer_;
    mutable std::optional<db::BlobReader> reader_;
    // The one byte of a one-byte BLOB, read to tell "A" apart.
    mutable std::optional<char> onlyByte_;
    std::optional<std::uint64_t> claimedLength_;
    std::optional<std::string> claimedContent_;
};

}  // namespace extract
