#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fileio/ByteSource.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileStamp.h"

namespace fileio {

// A regular file held open to be read later, by position, so that it can be
// read whole again from its start.
class FileReader {
  public:
    // Fails with "Cannot open file %s" when the path is not a readable regular file.
    explicit FileReader(const std::string& path);

    // The size when it was opened.
    std::uint64_t size() const noexcept { return static_cast<std::uint64_t>(opened_.size); }
    // Gives every byte to the sink through the buffer; returns how many. Fails
    // with "Cannot read file %s", and with FileChanged when the bytes given are
    // not the file as it was opened (it grew, shrank or was written to since).
    std::uint64_t writeTo(const ByteSink& sink, std::span<char> buffer) const;

  private:
    FileDescriptor fd_;
    std::string path_;
    FileStamp opened_;
};

}  // namespace fileio
