#include "import/SplitImportFileName.h"

namespace import {

namespace {

// The second "_" is looked for only this many bytes after the first one; a
// later one does not close the date piece.
constexpr std::size_t restLimit = 255;

}  // namespace

ImportNameParts SplitImportFileName(std::string_view name) {
    ImportNameParts parts;

    const std::size_t first = name.find('_');
    std::string_view rest = name;
    if (first != std::string_view::npos) {
        parts.EgnPiece = std::string(name.substr(0, first));
        rest = name.substr(first + 1);
    }
    rest = rest.substr(0, restLimit);

    const std::size_t second = rest.find('_');
    if (second != std::string_view::npos) {
        parts.DatePiece = std::string(rest.substr(0, second));
    }
    return parts;
}

}  // namespace import
