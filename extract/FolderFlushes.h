#pragma once

#include <map>
#include <string>

#include "db/CommitPrerequisite.h"

namespace extract {

// The folders that received extracted files since the last commit. A file's
// name is durable only once its folder is flushed, and its row's "A" becomes
// durable with the commit, so each folder is flushed once, before the commit,
// instead of after every file.
class FolderFlushes final : public db::CommitPrerequisite {
  public:
    // The target now stands in its folder.
    void add(const std::string& target);

    // Flushes every folder; fails with "Cannot write file <target>: <reason>",
    // naming the last file put there, when a folder cannot be opened or flushed.
    void beforeCommit() override;
    void settled() noexcept override { lastTargetIn_.clear(); }

  private:
    std::map<std::string, std::string> lastTargetIn_;
};

}  // namespace extract
