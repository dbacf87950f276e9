#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace fileio {

// Fills the buffer from the file's byte at offset on, again after a signal or a
// short read, as far as the file goes: the bytes read, or -1 with errno set.
ssize_t readAllAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

}  // namespace fileio
