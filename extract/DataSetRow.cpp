#include "extract/DataSetRow.h"

namespace extract {

std::optional<std::int32_t> DataSetRow::fileSize() const {
    if (set_.setAttachmentsFILE_SIZE.isNull()) return std::nullopt;
    return set_.setAttachmentsFILE_SIZE.asInteger();
}

bool DataSetRow::onlyA() const {
    const auto& blob = set_.setAttachmentsATTACHMENT;
    return blob.length() == 1 && blob.asText() == "A";
}

void DataSetRow::setPlaceholder() {
    set_.edit();
    set_.setAttachmentsATTACHMENT.setText("A");
    set_.post();
}

}  // namespace extract
