#pragma once

#include "dataset/AttachmentDataSet.h"
#include "extract/ExtractedRow.h"

namespace extract {

// The data set's current row, as the window's extraction walks it: each
// question is the field's own, and the placeholder is posted as an edit.
class DataSetRow final : public ExtractedRow {
  public:
    explicit DataSetRow(dataset::AttachmentDataSet& set) : set_(set) {}

    std::int32_t id() const override { return set_.setAttachmentsID.asInteger(); }
    std::string name() const override { return set_.setAttachmentsORIGINAL_FILENAME.asText(); }
    std::optional<std::int32_t> fileSize() const override;
    bool contentNull() const override { return set_.setAttachmentsATTACHMENT.isNull(); }
    bool onlyA() const override;
    std::uint64_t length() const override { return set_.setAttachmentsATTACHMENT.length(); }

    bool take() override { return true; }
    dataset::BlobCopy copyTo(const fileio::ByteSink& sink) override {
        return set_.setAttachmentsATTACHMENT.copyTo(sink);
    }
    void giveBack() override {}
    void setPlaceholder() override;

  private:
    dataset::AttachmentDataSet& set_;
};

}  // namespace extract
