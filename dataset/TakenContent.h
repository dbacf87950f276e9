#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dataset {

// The most bytes of a scan that travel inside the answer to a request in one
// piece: the longest VARCHAR, cast from the BLOB itself.
inline constexpr std::uint64_t kInlineContent = 32765;
// A longer scan of up to this many bytes travels in that answer too, in pieces
// cut by SUBSTRING. Each piece is a temporary BLOB, which the server keeps in
// its memory only while it fits one database page: a piece is
// kPieceMargin bytes shorter than the page. Past this size a scan is read
// through its BLOB, a wait for every 64 KB.
inline constexpr std::uint64_t kLargestTakenContent = 65536;
inline constexpr std::uint32_t kPieceMargin = 256;

// The length of a piece on a database of this page size; 0 when the page is too small for pieces.
std::uint64_t pieceSize(std::uint32_t pageSize) noexcept;
// How many columns carry a content of `length` bytes: 1 up to kInlineContent,
// 0 when it does not travel in an answer (pieces of `piece` bytes, 0 for none).
std::size_t pieceCount(std::uint64_t length, std::uint64_t piece) noexcept;
// The most bytes that `count` columns of `piece` bytes carry.
std::uint64_t piecesHold(std::size_t count, std::uint64_t piece) noexcept;
// Those columns as a select list, cut from the BLOB `blob` (an SQL expression), in order.
std::string contentColumns(const std::string& blob, std::size_t count, std::uint64_t piece);
// The same, each null when the BLOB is longer than the columns hold together.
std::string contentColumnsWhileTheyHold(const std::string& blob, std::size_t count, std::uint64_t piece);

}  // namespace dataset
