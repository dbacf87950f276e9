#pragma once

#include <cstddef>

namespace fileio {

// Writes every byte, again after a signal or a short write. Throws std::system_error
// (EIO when the file takes no more bytes) with nothing said about how much arrived.
void writeAll(int fd, const char* data, std::size_t size);

}  // namespace fileio
