#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "fileio/FileDescriptor.h"

namespace fileio {

// Thrown when another process holds the folder and the caller did not ask to wait.
struct FolderBusy : std::runtime_error {
    explicit FolderBusy(const std::string& folder)
        : std::runtime_error("folder " + folder + " is in use by another run of quorvane-cli") {}
};

// An exclusive flock(2) on the folder's own descriptor for as long as the object
// lives. The kernel drops it when the holder dies, however it dies, so there is
// no lock file that a killed run could leave behind.
class FolderLock {
  public:
    // Throws FolderBusy when another holds it and wait is false, and
    // std::system_error naming the folder when it cannot be opened or locked.
    FolderLock(const std::string& folder, bool wait);
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;

  private:
    FileDescriptor fd_;
};

// Removes this program's own temporary files (regular files only) that a killed
// run left in the folder, flushes the folder when it removed any, and returns how
// many. Throws std::system_error when the folder cannot be read, a file cannot be
// removed or the flush fails.
std::size_t removeLeftoverTemporaries(const std::string& folder);

}  // namespace fileio
