#include "extract/FolderFlushes.h"

#include <cstring>

#include "fileio/DurableNames.h"
#include "fileio/FileError.h"
#include "fileio/SafeFileWrite.h"

namespace extract {

void FolderFlushes::add(const std::string& target) {
    auto [entry, added] = lastTargetIn_.try_emplace(fileio::folderOf(target), target);
    if (!added) entry->second = target;
}

void FolderFlushes::beforeCommit() {
    // Kept until the commit has succeeded: a refused commit flushes them again at the next one.
    for (const auto& [folder, target] : lastTargetIn_) {
        if (const int failure = fileio::flushFolder(folder); failure != 0)
            throw fileio::FileError(fileio::FileError::Kind::Write, target, std::strerror(failure));
    }
}

}  // namespace extract
