#pragma once

#include <string>
#include <string_view>

namespace import {

struct ImportNameParts {
    std::string EgnPiece;
    std::string DatePiece;
};

// Cuts a bare file name at its first two "_" into the patient's identity
// number and the picture's date. Works on bytes: nothing is trimmed, folded,
// checked or decoded, so any name, valid UTF-8 or not, gives its pieces.
ImportNameParts SplitImportFileName(std::string_view name);

}  // namespace import
