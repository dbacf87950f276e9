/*
 * Tells from a file's first two bytes and its tail whether it is framed as a JPEG. jpegProblem
 * opens the path once and makes its checks and reads through that one descriptor, so they all
 * concern the same file. Failed reads and a changed size leave as exceptions, so a returned reason
 * speaks of content only.
 */
#include "import/JpegCheck.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "fileio/ReadAll.h"

namespace import {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr std::size_t kTailChunk = 4096;

constexpr const char* kNotJpeg = "not a JPEG file: it does not begin with the start-of-image marker FF D8";
constexpr const char* kNotWhole = "not a whole JPEG: it does not end with the end-of-image marker FF D9";

class Bytes {
  public:
    Bytes(const std::string& path, int fd) : path_(path), fd_(fd) {}

    // Exactly size bytes from offset on, which the file held when it was opened.
    void read(char* buffer, std::size_t size, std::uint64_t offset) const {
        const ssize_t got = fileio::readAllAt(fd_, buffer, size, offset);
        if (got < 0) throw fileio::FileError(fileio::FileError::Kind::Read, path_, std::strerror(errno));
        // A short count means the file now ends before bytes its size at opening had promised.
        if (static_cast<std::size_t>(got) != size) throw fileio::FileChanged(path_);
    }

    unsigned char at(std::uint64_t offset) const {
        char byte = 0;
        read(&byte, 1, offset);
        return static_cast<unsigned char>(byte);
    }

  private:
    const std::string& path_;
    int fd_;
};

}  // namespace

std::optional<std::string> jpegProblem(const std::string& path, std::uint64_t listedSize) {
    // Non-blocking so that a FIFO of that name is refused instead of waited on.
    const fileio::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) throw fileio::FileError(fileio::FileError::Kind::Open, path, std::strerror(errno));
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw fileio::FileError(fileio::FileError::Kind::Open, path);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size != listedSize) throw fileio::FileChanged(path);
    const Bytes bytes(path, fd.get());
    // The size is tested first: on an empty or one-byte file these reads would come back short and
    // be reported as a changed file.
    if (size < 2 || bytes.at(0) != kMarker || bytes.at(1) != kStartOfImage) return kNotJpeg;

    // Back from the end over the zero padding, never into the start-of-image marker.
    std::array<char, kTailChunk> chunk{};
    std::uint64_t end = size;
    while (end > 2) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(end - 2, chunk.size()));
        const std::uint64_t start = end - length;
        bytes.read(chunk.data(), length, start);
        // A block shorter than the array fills only its front, so the reverse search skips the
        // unused rear: with length 10 it starts at index 9. Bytes left there by an earlier block
        // would otherwise be searched too.
        const auto last = std::find_if(chunk.rbegin() + static_cast<std::ptrdiff_t>(chunk.size() - length),
                                       chunk.rend(), [](char byte) { return byte != 0; });
        if (last == chunk.rend()) {
            end = start;
            continue;
        }
        const auto at = static_cast<std::size_t>(chunk.rend() - last - 1);
        if (static_cast<unsigned char>(chunk[at]) != kEndOfImage) return kNotWhole;
        // The marker's two bytes can lie on either side of a block border. The first is then read
        // from just before start, which is at least 2.
        const unsigned char before =
            at > 0 ? static_cast<unsigned char>(chunk[at - 1]) : bytes.at(start + at - 1);
        return before == kMarker ? std::nullopt : std::optional<std::string>(kNotWhole);
    }
    // Reached when only zeros, or nothing at all, follow the first two bytes.
    return kNotWhole;
}

}  // namespace import
