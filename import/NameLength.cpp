/*
 * Compares the name's byte count with the column's size and puts both figures in the reason; an
 * exact fit passes.
 */
#include "import/NameLength.h"

#include "dataset/AttachmentDataSet.h"

namespace import {

std::optional<std::string> nameTooLong(const std::string& name) {
    if (name.size() <= dataset::kOriginalFilenameSize) return std::nullopt;
    return "name too long: " + std::to_string(name.size()) + " bytes, ORIGINAL_FILENAME holds at most " +
           std::to_string(dataset::kOriginalFilenameSize);
}

}  // namespace import
