// Any bytes as a file name: the split never fails, and its pieces are what
// the name holds before its first "_" and between its first two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "import/SplitImportFileName.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const import::ImportNameParts parts = import::SplitImportFileName(name);

    require(parts.EgnPiece.find('_') == std::string::npos);
    require(parts.DatePiece.find('_') == std::string::npos);
    const std::size_t first = name.find('_');
    if (first == std::string_view::npos) {
        require(parts.EgnPiece.empty() && parts.DatePiece.empty());
        return 0;
    }
    require(name.substr(0, first) == parts.EgnPiece);
    const std::string_view rest = name.substr(first + 1);
    const std::size_t second = rest.find('_');
    // The second "_" counts only within the 255 bytes after the first.
    if (second == std::string_view::npos || second >= 255) {
        require(parts.DatePiece.empty());
    } else {
        require(rest.substr(0, second) == parts.DatePiece);
    }
    return 0;
}
