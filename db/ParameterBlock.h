#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace db {

// A parameter block (attach, transaction, BLOB): a version byte, then items,
// each a tag alone or a tag with a value behind a one-byte length.
class ParameterBlock {
  public:
    static constexpr std::size_t kMaxValue = 255;

    explicit ParameterBlock(int version);

    ParameterBlock& add(int tag);
    // A longer value than kMaxValue is a fault of the caller, which checks
    // what it lets through: std::length_error.
    ParameterBlock& add(int tag, std::string_view value);

    const std::string& bytes() const noexcept { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace db
