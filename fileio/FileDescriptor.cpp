/*
 * Keeps each descriptor with one owner: moving or closing leaves -1 behind, so that the destructor
 * does not close the number a second time.
 */
#include "fileio/FileDescriptor.h"

#include <unistd.h>

namespace fileio {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileDescriptor::close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

}  // namespace fileio
