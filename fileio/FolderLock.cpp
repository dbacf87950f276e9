/*
 * Locks a folder for one run and clears it of leftover temporary files. The lock belongs to the
 * descriptor that FolderLock keeps open, and closing it lets the lock go.
 * removeLeftoverTemporaries takes no lock itself and cannot tell a dead run's files from those of
 * a run still at work, so its caller needs to hold the folder first.
 */
#include "fileio/FolderLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "fileio/DurableNames.h"
#include "fileio/TemporaryFile.h"

namespace fileio {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

class OpenFolder {
  public:
    explicit OpenFolder(const std::string& folder) : dir_(::opendir(folder.c_str())) {
        // Throwing from the constructor means the destructor does not run, so closedir never gets
        // a null pointer.
        if (dir_ == nullptr) fail(errno, "cannot read folder " + folder);
    }
    ~OpenFolder() { ::closedir(dir_); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    DIR* get() const noexcept { return dir_; }

  private:
    DIR* dir_;
};

}  // namespace

FolderLock::FolderLock(const std::string& folder, bool wait)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid()) fail(errno, "cannot open folder " + folder);
    // With LOCK_NB a held lock fails at once with EWOULDBLOCK; without it flock sleeps, and a
    // signal only starts the call again.
    while (::flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw FolderBusy(folder);
        fail(errno, "cannot lock folder " + folder);
    }
}

std::size_t removeLeftoverTemporaries(const std::string& folder) {
    const OpenFolder dir(folder);
    std::size_t removed = 0;
    for (;;) {
        // readdir returns null at the end and on failure alike. Only errno tells them apart, so it
        // is cleared before each call and checked after the loop.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        if (!isTemporaryName(entry->d_name)) continue;
        // A link or a folder under such a name is not one of ours: only a file is removed.
        struct stat info{};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (::unlink(path.c_str()) != 0) {
            // Already gone since it was listed: nothing to remove, and not counted.
            if (errno == ENOENT) continue;
            fail(errno, "cannot remove " + path);
        }
        ++removed;
    }
    if (errno != 0) fail(errno, "cannot read folder " + folder);
    // Without the flush a power cut could bring the removed names back.
    if (removed > 0)
        if (const int failure = flushFolder(folder); failure != 0)
            fail(failure, "cannot flush folder " + folder);
    return removed;
}

}  // namespace fileio
