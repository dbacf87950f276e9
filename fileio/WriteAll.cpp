/*
 * Loops over write until the whole range is taken, moving on past each partial write.
 */
#include "fileio/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fileio {

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        // A write that takes nothing would repeat without end, so it is turned into an error.
        if (written == 0) throw std::system_error(EIO, std::generic_category(), "write");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace fileio
