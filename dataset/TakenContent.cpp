/*
 * Works out how a BLOB's content is split over the columns of an answer and writes the SQL for
 * them, each a cast to a VARCHAR of raw octets. pieceSize() turns the page size into a piece
 * length, pieceCount() turns that and the content's length into a number of columns, and the two
 * select-list functions take both. A count of 1 stands for one cast of the whole BLOB, whatever
 * the piece length.
 */
#include "dataset/TakenContent.h"

#include <algorithm>

namespace dataset {

namespace {

std::string octets(const std::string& value, std::uint64_t size) {
    return "cast(" + value + " as varchar(" + std::to_string(size) + ") character set octets)";
}

// Each column is null unless `condition` (empty: none) holds.
std::string columnsOf(const std::string& blob, std::size_t count, std::uint64_t piece,
                      const std::string& condition) {
    std::string columns;
    for (std::size_t at = 0; at < count; ++at) {
        // SUBSTRING counts from 1: with pieces of 7936 bytes the first column starts at 1, the
        // second at 7937.
        std::string column = count == 1
                                 ? octets(blob, kInlineContent)
                                 : octets("substring(" + blob + " from " + std::to_string(at * piece + 1) +
                                              " for " + std::to_string(piece) + ")",
                                          piece);
        if (!condition.empty()) column = "case when " + condition + " then " + column + " end";
        if (at > 0) columns += ",\n  ";
        columns += column;
    }
    return columns;
}

}  // namespace

std::uint64_t pieceSize(std::uint32_t pageSize) noexcept {
    // A page of 8192 bytes gives pieces of 7936. The comparison keeps the unsigned subtraction
    // from wrapping round on a page of 256 bytes or less.
    return pageSize > kPieceMargin ? std::min<std::uint64_t>(pageSize - kPieceMargin, kInlineContent) : 0;
}

std::size_t pieceCount(std::uint64_t length, std::uint64_t piece) noexcept {
    if (length <= kInlineContent) return 1;
    if (piece == 0 || length > kLargestTakenContent) return 0;
    // Rounded up, so that a last, shorter piece gets its column: 40000 bytes in pieces of 7936
    // give 47935 / 7936 = 6.
    return static_cast<std::size_t>((length + piece - 1) / piece);
}

std::uint64_t piecesHold(std::size_t count, std::uint64_t piece) noexcept {
    return count == 1 ? kInlineContent : count * piece;
}

std::string contentColumns(const std::string& blob, std::size_t count, std::uint64_t piece) {
    return columnsOf(blob, count, piece, {});
}

std::string contentColumnsWhileTheyHold(const std::string& blob, std::size_t count, std::uint64_t piece) {
    // The limit is the room of all columns, not the length expected: 6 pieces of 7936 admit up to
    // 47616 bytes, so a BLOB that has grown within that still comes whole.
    return columnsOf(blob, count, piece,
                     "octet_length(" + blob + ") <= " + std::to_string(piecesHold(count, piece)));
}

}  // namespace dataset
