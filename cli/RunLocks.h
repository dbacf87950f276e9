#pragma once

#include <QCommandLineOption>
#include <string>
#include <vector>

#include "fileio/FolderLock.h"

namespace cli {

// --wait, for the commands that take these locks.
QCommandLineOption waitOption();

// The folders a run writes into, held for the whole run so that no second run
// works on them at the same time; each is then rid of the temporary files a
// killed run left there.
class RunLocks {
  public:
    // Locks each folder once, in the order of its device and inode, so that two
    // runs waiting for each other's folders cannot hold one each. Without wait a
    // folder held by another run stops this one (RunStopped, naming the folder).
    // Then removes the leftovers of each and says on stderr how many it removed,
    // or why it could not.
    RunLocks(const std::string& command, const std::vector<std::string>& folders, bool wait);

  private:
    std::vector<fileio::FolderLock> locks_;
};

}  // namespace cli
