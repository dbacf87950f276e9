/*
 * Walks the tagged items of an information answer and decodes their values as numbers. Results of
 * find are views into the caller's buffer, which must outlive them.
 */
#include "db/InfoAnswer.h"

#include <ibase.h>

namespace db {

namespace {

constexpr std::size_t kHeader = 3;  // the tag and the two-byte length

std::size_t byte(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Bytes past the eighth are ignored, and an empty value gives 0.
std::uint64_t littleEndian(std::string_view value) {
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < value.size() && i < 8; ++i)
        result |= std::uint64_t{byte(value, i)} << (8 * i);
    return result;
}

}  // namespace

std::optional<std::string_view> InfoAnswer::find(int tag) const noexcept {
    for (std::size_t at = 0; at + kHeader <= bytes_.size();) {
        const std::size_t item = byte(bytes_, at);
        if (item == isc_info_end || item == isc_info_truncated) break;
        const std::size_t length = byte(bytes_, at + 1) | byte(bytes_, at + 2) << 8;
        // The length comes from the answer itself, so it is checked against the buffer before the
        // value is viewed.
        if (at + kHeader + length > bytes_.size()) break;
        if (item == static_cast<std::size_t>(tag)) return bytes_.substr(at + kHeader, length);
        at += kHeader + length;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> InfoAnswer::unsignedInteger(int tag) const noexcept {
    const auto value = find(tag);
    if (!value) return std::nullopt;
    return littleEndian(*value);
}

std::optional<std::int64_t> InfoAnswer::integer(int tag) const noexcept {
    const auto value = find(tag);
    if (!value) return std::nullopt;
    std::uint64_t result = littleEndian(*value);
    const std::size_t length = value->size();
    // Extends the sign of a short value: FE FF reads as 0xFFFE, its top bit is set, and filling
    // the upper 48 bits gives -2. Eight bytes need no filling, and a shift by 64 would be
    // undefined.
    if (length > 0 && length < 8 && (byte(*value, length - 1) & 0x80) != 0)
        result |= ~std::uint64_t{0} << (8 * length);
    return static_cast<std::int64_t>(result);
}

}  // namespace db
