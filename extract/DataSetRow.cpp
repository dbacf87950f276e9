#include "extract/DataSetRow.h"

#include <utility>

#include "db/DbError.h"

namespace extract {

std::optional<std::int32_t> DataSetRow::fileSize() const {
    if (set_.setAttachmentsFILE_SIZE.isNull()) return std::nullopt;
    return set_.setAttachmentsFILE_SIZE.asInteger();
}

db::BlobReader& DataSetRow::reader() const {
    if (!reader_) {
        std::optional<db::BlobReader> opened = set_.openStoredBlob();
        if (!opened) throw db::DbError("The row holds no content");
        reader_.emplace(std::move(*opened));
        if (claimedLength_) reader_->knowLength(*claimedLength_);
    }
    return *reader_;
}

std::uint64_t DataSetRow::length() const {
    return claimedContent_ ? claimedContent_->size() : reader().totalLength();
}

bool DataSetRow::onlyA() const {
    if (length() != 1) return false;
    if (claimedContent_) return *claimedContent_ == "A";
    if (!onlyByte_) {
        char byte = 0;
        if (reader().fill(&byte, 1) != 1) return false;
        onlyByte_ = byte;
    }
    return *onlyByte_ == 'A';
}

dataset::BlobCopy DataSetRow::copyTo(const fileio::ByteSink& sink) {
    if (claimedContent_) {
        sink(claimedContent_->data(), claimedContent_->size());
        return {claimedContent_->size(), claimedContent_->size()};
    }
    const std::uint64_t held = length();
    if (onlyByte_) {
        sink(&*onlyByte_, 1);
        return {held, 1};
    }
    return {held, db::readBlob(reader(), sink, buffer_.first(db::kMaxBlobSegment))};
}

bool DataSetRow::take() {
    // The claim shows the row as committed now: what was read of its BLOB before may be another's.
    const std::uint64_t seen = reader_ ? reader_->totalLength() : 0;
    reader_.reset();
    onlyByte_.reset();
    const bool claimed = set_.claimCurrentRow(seen);
    // Told with the claim: the BLOB it found is not asked its length again.
    claimedLength_ = set_.claimedBlobLength();
    claimedContent_ = set_.takeClaimedContent();
    return claimed;
}

void DataSetRow::setPlaceholder() {
    // Closed before the row changes: the edit replaces the BLOB it reads.
    reader_.reset();
    set_.edit();
    set_.setAttachmentsATTACHMENT.setText("A");
    set_.post();
}

}  // namespace extract
