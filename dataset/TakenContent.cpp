#include "dataset/TakenContent.h"

#include <algorithm>

namespace dataset {

namespace {

std::string octets(const std::string& value, std::uint64_t size) {
    return "cast(" + value + " as varchar(" + std::to_string(size) + ") character set octets)";
}

}  // namespace

std::uint64_t pieceSize(std::uint32_t pageSize) noexcept {
    return pageSize > kPieceMargin ? std::min<std::uint64_t>(pageSize - kPieceMargin, kInlineContent) : 0;
}

std::size_t pieceCount(std::uint64_t length, std::uint64_t piece) noexcept {
    if (length <= kInlineContent) return 1;
    if (piece == 0 || length > kLargestTakenContent) return 0;
    return static_cast<std::size_t>((length + piece - 1) / piece);
}

std::uint64_t piecesHold(std::size_t count, std::uint64_t piece) noexcept {
    return count == 1 ? kInlineContent : count * piece;
}

std::vector<std::string> contentColumns(const std::string& blob, std::size_t count, std::uint64_t piece) {
    if (count == 1) return {octets(blob, kInlineContent)};
    std::vector<std::string> columns;
    for (std::size_t at = 0; at < count; ++at) {
        columns.push_back(octets("substring(" + blob + " from " + std::to_string(at * piece + 1) + " for " +
                                     std::to_string(piece) + ")",
                                 piece));
    }
    return columns;
}

}  // namespace dataset
