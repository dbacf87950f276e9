#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

#include "fileio/FileReader.h"

namespace dataset {

// New content for the BLOB: an open file (streamed at post) or bytes.
class PendingBlob {
  public:
    static PendingBlob fromFile(const std::string& path) { return PendingBlob(fileio::FileReader(path)); }
    static PendingBlob fromBytes(std::string bytes) { return PendingBlob(std::move(bytes)); }

    std::uint64_t size() const noexcept;
    // The bytes, when they are held rather than read from a file.
    const std::string* bytes() const noexcept { return std::get_if<std::string>(&content_); }
    // Reads a file through the buffer.
    std::uint64_t writeTo(const std::function<void(const char*, std::size_t)>& sink,
                          std::span<char> buffer) const;

  private:
    explicit PendingBlob(std::variant<std::string, fileio::FileReader> content)
        : content_(std::move(content)) {}

    std::variant<std::string, fileio::FileReader> content_;
};

}  // namespace dataset
