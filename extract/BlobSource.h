#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "extract/ExtractedRow.h"
#include "fileio/ByteSource.h"

namespace extract {

// A row's BLOB as the content of an extracted file. The file is refused unless
// it holds the BLOB's length, which is read before its content.
class BlobSource final : public fileio::ByteSource {
  public:
    BlobSource(ExtractedRow& row, std::string target) : row_(row), target_(std::move(target)) {}

    std::uint64_t writeTo(const fileio::ByteSink& sink) override;
    void checkLength(std::uint64_t given, std::uint64_t held) override;

  private:
    ExtractedRow& row_;
    std::string target_;
    std::uint64_t expected_ = 0;
};

}  // namespace extract
