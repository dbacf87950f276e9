#include "fileio/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/FileError.h"

namespace fileio {

// Non-blocking so that a FIFO of that name is refused instead of waited on.
FileReader::FileReader(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), path_(path) {
    if (!fd_.valid()) throw FileError(FileError::Kind::Open, path);
    struct stat info{};
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(FileError::Kind::Open, path);
    opened_ = FileStamp::of(info);
}

std::uint64_t FileReader::writeTo(const ByteSink& sink, std::span<char> buffer) const {
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(FileError::Kind::Read, path_);
        }
        if (got == 0) {
            // A scanner may still be filling the file: only the version it had when opened is whole.
            struct stat info{};
            if (::fstat(fd_.get(), &info) != 0) throw FileError(FileError::Kind::Read, path_);
            if (offset != size() || FileStamp::of(info) != opened_) throw FileChanged(path_);
            return offset;
        }
        sink(buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
}

}  // namespace fileio
