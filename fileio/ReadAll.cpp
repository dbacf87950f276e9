/*
 * Repeats pread until the buffer is full or the file ends, leaving the descriptor's own position
 * alone.
 */
#include "fileio/ReadAll.h"

#include <unistd.h>

#include <cerrno>

namespace fileio {

ssize_t readAllAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::pread(fd, buffer + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // End of file: with 10 bytes left and a size of 16, the result is 10.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace fileio
