#include "fileio/SafeFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"
#include "fileio/WriteAll.h"

namespace fileio {

namespace {

// The temporary file: removed unless it was renamed to its target.
class TemporaryFile {
  public:
    // Created as any new file is (0666 less the umask), not kept to its owner as
    // mkstemp would: it becomes the extracted file itself.
    explicit TemporaryFile(const std::string& folder) {
        // Seeded once: a new seed and engine per file cost more than the file's own system calls.
        thread_local std::mt19937_64 pick{std::random_device{}()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(pick()));
            std::string name = folder + "/.quorvane-extract-" + suffix;
            fd_ = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_.valid()) {
                path_ = std::move(name);
                return;
            }
            if (errno != EEXIST) return;
        }
    }
    ~TemporaryFile() {
        if (fd_.valid()) fd_.close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const noexcept { return fd_.valid(); }
    int fd() const noexcept { return fd_.get(); }
    const std::string& path() const noexcept { return path_; }

    void closeFile() {
        if (!fd_.close()) throw std::system_error(errno, std::generic_category());
    }
    void keep() noexcept { path_.clear(); }

  private:
    FileDescriptor fd_;
    std::string path_;
};

// Moves the finished file to the target unless something stands there already.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link fails as well when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return false;
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
    }
    return true;
}

void writeFileSafely(const std::string& target, ByteSource& source) {
    const std::string folder = folderOf(target);
    TemporaryFile file(folder);
    if (!file.created()) throw FileError(FileError::Kind::Create, target);

    try {
        const int fd = file.fd();
        const std::uint64_t given =
            source.writeTo([fd](const char* data, std::size_t size) { writeAll(fd, data, size); });
        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
        struct stat info {};
        if (::fstat(fd, &info) != 0) throw std::system_error(errno, std::generic_category());
        source.checkLength(given, static_cast<std::uint64_t>(info.st_size));
        file.closeFile();
    } catch (const std::system_error& failure) {
        throw FileError(FileError::Kind::Write, target, std::strerror(failure.code().value()));
    }

    if (!renameWithoutReplacing(file.path(), target)) throw FileError(FileError::Kind::Create, target);
    file.keep();
}

}  // namespace fileio
