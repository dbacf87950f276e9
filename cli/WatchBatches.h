#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Session.h"
#include "fileio/FileStamp.h"
#include "verify/AlreadyStored.h"
#include "watch/BatchRunner.h"

namespace cli {

struct WatchFolders {
    std::string database;
    std::string folder;
    std::string done;
    std::optional<std::string> failed;
};

// Each batch of the watch as one import run of the window's, in one
// transaction, then the moves of --move-to exactly as the import makes them;
// files that failed for a reason of their own go to the failed folder. The
// entries are printed once the batch has committed, so a batch that is tried
// again never shows rows that were rolled back.
class WatchBatches final : public watch::BatchRunner {
  public:
    WatchBatches(WatchFolders folders, bool json);
    WatchBatches(const WatchBatches&) = delete;
    WatchBatches& operator=(const WatchBatches&) = delete;

    // Connects, finds ATTACHMENTS usable and reads which files of the folder it already holds. Throws
    // ServerAway while the server cannot be reached, LastingMistake for settings that are wrong,
    // RunStopped otherwise. The attachment to a server stays for the batches.
    void open();
    // Called after each entry of a batch, so that a long batch still shows the service alive.
    void onEntry(std::function<void()> callback) { onEntry_ = std::move(callback); }

    watch::BatchResult run(const std::vector<std::string>& names) override;
    void failing(const std::string& why) override;
    void recovered() override;

    // The last summary, when the watch stops.
    void finalSummary(std::uint64_t stored, std::uint64_t failed, std::size_t waiting) const;

  private:
    // What the table holds, read in a transaction of its own.
    void readStored();
    // Whether the attachment outlives a batch: over a server, yes; a local file is let go.
    bool keepsAttachment() const;
    void settleFailures(const std::vector<runs::EntryRecord>& failures, watch::BatchResult& result,
                        std::vector<runs::EntryRecord>& shown);

    WatchFolders folders_;
    bool json_;
    Session session_;
    // Asked about each file of a batch, and brought up to date before each batch: a file whose name,
    // size and bytes a row holds is moved, not stored again, whoever stored it.
    std::optional<verify::AlreadyStored> stored_;
    std::map<std::string, fileio::FileStamp> lookedAt_;
    std::function<void()> onEntry_;
};

}  // namespace cli
