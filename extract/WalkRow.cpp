/*
 * Gives the extraction one row of a statement-driven walk. When the walk takes content inline,
 * take() holds the bytes and the placeholder is already set, so giveBack() has to restore them;
 * otherwise take() only claims the BLOB, and setPlaceholder() does the update later.
 */
#include "extract/WalkRow.h"

#include "db/Blob.h"

namespace extract {

bool WalkRow::onlyA() const {
    if (row_.length != 1) return false;
    if (!onlyByte_) {
        db::BlobReader reader(database_, transaction_, *row_.blob);
        reader.knowLength(1);
        char byte = 0;
        if (reader.fill(&byte, 1) != 1) return false;
        onlyByte_ = byte;
    }
    return *onlyByte_ == 'A';
}

bool WalkRow::take() {
    if (!walk_.takesInline()) {
        claimed_ = walk_.claimBlob();
        return claimed_.has_value();
    }
    taken_ = walk_.takeContent();
    return taken_.has_value();
}

dataset::BlobCopy WalkRow::copyTo(const fileio::ByteSink& sink) {
    if (taken_) {
        sink(taken_->data(), taken_->size());
        return {row_.length, taken_->size()};
    }
    // Without a preceding take(), as when a resumed run compares a file, the BLOB found by the
    // walk is read.
    db::BlobReader reader(database_, transaction_, claimed_ ? *claimed_ : *row_.blob);
    reader.knowLength(row_.length);
    return {row_.length, db::readBlob(reader, sink, buffer_.first(db::kMaxBlobSegment))};
}

void WalkRow::giveBack() {
    if (taken_) walk_.giveBack(*taken_);
}

void WalkRow::setPlaceholder() {
    if (!taken_) walk_.setPlaceholder();
}

}  // namespace extract
