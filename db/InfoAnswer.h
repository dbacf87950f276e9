#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace db {

// The server's answer to an information request (isc_database_info,
// isc_dsql_sql_info, isc_blob_info): items of a one-byte tag, a two-byte
// little-endian length and the value, up to isc_info_end. Reading stops at
// isc_info_truncated (the buffer was too small) and at an item that runs past
// the end, so a cut answer only lacks items. An item's value may itself be
// such an answer.
class InfoAnswer {
  public:
    explicit InfoAnswer(std::string_view bytes) noexcept : bytes_(bytes) {}
    InfoAnswer(const char* data, std::size_t size) noexcept : bytes_(data, size) {}

    // The value of the first item with the tag.
    std::optional<std::string_view> find(int tag) const noexcept;
    // The value as a number the way the server writes them: little-endian, at most eight bytes.
    std::optional<std::int64_t> integer(int tag) const noexcept;
    std::optional<std::uint64_t> unsignedInteger(int tag) const noexcept;

  private:
    std::string_view bytes_;
};

}  // namespace db
