#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fileio {

// Takes the bytes of a content, chunk by chunk.
using ByteSink = std::function<void(const char*, std::size_t)>;

// What a safe write takes its bytes from.
class ByteSource {
  public:
    // Gives every byte to the sink, in order; returns how many it gave.
    virtual std::uint64_t writeTo(const ByteSink& sink) = 0;
    // Called once the bytes are on disk, before the file takes the target's name:
    // throws to refuse a file that holds `held` bytes after `given` were written.
    virtual void checkLength(std::uint64_t given, std::uint64_t held) = 0;

  protected:
    ~ByteSource() = default;
};

}  // namespace fileio
