/*
 * Writes a file under a temporary name and gives it the real one once it is complete.
 * writeFileSafely keeps a fixed order: write, fsync, the source's length check, close, rename. An
 * exception on the way leaves the removal to the TemporaryFile destructor.
 */
#include "fileio/SafeFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "fileio/DurableNames.h"
#include "fileio/FileError.h"
#include "fileio/TemporaryFile.h"
#include "fileio/WriteAll.h"

namespace fileio {

std::string folderOf(const std::string& path) {
    // "a.txt" gives ".", "/a.txt" gives "/" and "/in/a.txt" gives "/in".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fileExists(const std::string& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return false;
    if (S_ISLNK(info.st_mode)) {
        // A link to a folder counts as a folder, while a dangling link still counts as an entry
        // that holds the name.
        struct stat target{};
        if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
    }
    return true;
}

std::uint64_t writeFileSafely(const std::string& target, ByteSource& source) {
    const std::string folder = folderOf(target);
    TemporaryFile file(folder, kExtractTemporaryPrefix);
    if (!file.created()) throw FileError(FileError::Kind::Create, target);

    std::uint64_t given = 0;
    try {
        const int fd = file.fd();
        given = source.writeTo([fd](const char* data, std::size_t size) { writeAll(fd, data, size); });
        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
        struct stat info{};
        if (::fstat(fd, &info) != 0) throw std::system_error(errno, std::generic_category());
        source.checkLength(given, static_cast<std::uint64_t>(info.st_size));
        file.closeFile();
    } catch (const std::system_error& failure) {
        // Only system errors are retold as a write failure; an exception of another type from the
        // source passes through unchanged.
        throw FileError(FileError::Kind::Write, target, std::strerror(failure.code().value()));
    }

    if (!renameWithoutReplacing(file.path(), target)) throw NameRefused(target, std::strerror(errno));
    file.keep();
    return given;
}

}  // namespace fileio
