#include "extract/FolderFlushes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/FileError.h"
#include "fileio/SafeFileWrite.h"

namespace extract {

namespace {

// 0, or the errno of the failure.
int flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int failure = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return failure;
}

}  // namespace

void FolderFlushes::add(const std::string& target) {
    auto [entry, added] = lastTargetIn_.try_emplace(fileio::folderOf(target), target);
    if (!added) entry->second = target;
}

void FolderFlushes::beforeCommit() {
    // Kept until the commit has succeeded: a refused commit flushes them again at the next one.
    for (const auto& [folder, target] : lastTargetIn_) {
        if (const int failure = flushFolder(folder); failure != 0)
            throw fileio::FileError(fileio::FileError::Kind::Write, target, std::strerror(failure));
    }
}

}  // namespace extract
