#include "cli/WatchBatches.h"

#include <iostream>
#include <set>

#include "cli/CliWindow.h"
#include "cli/ExitCode.h"
#include "cli/FailedFiles.h"
#include "cli/Folder.h"
#include "cli/ImportMoves.h"
#include "cli/Json.h"
#include "cli/Report.h"
#include "cli/WatchStart.h"
#include "fileio/SafeFileWrite.h"
#include "import/ImportLookups.h"
#include "import/ImportRun.h"

namespace cli {

namespace {

using runs::Outcome;

constexpr const char* kNotInBatch = "not in this batch";

bool fileItselfFailed(const runs::EntryRecord& entry) { return entry.failure == runs::FailureKind::File; }

}  // namespace

WatchBatches::WatchBatches(WatchFolders folders, bool json) : folders_(std::move(folders)), json_(json) {}

void WatchBatches::open() {
    try {
        session_.connect(folders_.database);
    } catch (const ConnectFailed& failure) {
        throwStartFailure(failure, folders_.database);
    }
    try {
        readStored();
    } catch (const std::exception& failure) {
        session_.database().closeByForce();
        throwTableFailure(failure, folders_.database);
    }
}

void WatchBatches::readStored() {
    session_.transaction().start();
    stored_.emplace(verify::AlreadyStored::read(
        session_.database(), session_.transaction(),
        [](const std::string& notice) { std::cerr << "quorvane-cli watch: " << notice << '\n'; }));
    if (keepsAttachment()) {
        // Prepared once for the attachment, now: a batch then waits for its scans, its look-up and its
        // commit. A patient is required, as the watch's import requires one.
        dataset::AttachmentDataSet& set = session_.components().setAttachments;
        set.openWithoutRows();
        set.prepareInserts(import::serverLookups(true));
    }
    // A transaction left open would hold back the server's garbage collection for everyone.
    session_.transaction().commit();
    if (!keepsAttachment()) session_.database().disconnect();
}

bool WatchBatches::keepsAttachment() const {
    // The embedded engine locks the file for its process: attached between batches, the watch
    // would shut the window and every other run out of the database.
    return !namesLocalFile(folders_.database);
}

watch::BatchResult WatchBatches::run(const std::vector<std::string>& names) {
    const std::set<std::string> batch(names.begin(), names.end());
    watch::BatchResult result;
    for (const std::string& name : names) result.files[name] = watch::After::Waits;

    ImportMoves moves(folders_.done);
    std::vector<runs::EntryRecord> shown;
    std::vector<runs::EntryRecord> failures;
    lookedAt_.clear();
    bool caughtUp = false;
    const auto alreadyStored = [&](const std::string& name, std::uint64_t size, const std::string& path) {
        // In the batch's own transaction, before its first file: what others stored meanwhile, and
        // what a batch that failed after its commit stored, count as well.
        if (!caughtUp) {
            stored_->catchUp(session_.database(), session_.transaction());
            caughtUp = true;
        }
        return stored_->find(session_.database(), session_.transaction(), name, size, path);
    };
    const auto leaveOut = [&](const std::string& name, std::uint64_t size,
                              const std::string& path) -> std::optional<std::string> {
        if (!batch.contains(name)) return kNotInBatch;
        moves.look(path);
        if (const auto stamp = fileio::stampOf(path)) lookedAt_[name] = *stamp;
        if (const auto id = alreadyStored(name, size, path)) {
            moves.take(name, path);
            return "already stored as row " + std::to_string(*id);
        }
        return std::nullopt;
    };
    const auto sink = [&](const runs::EntryRecord& entry) {
        if (onEntry_) onEntry_();
        if (entry.outcome == Outcome::Skip && entry.reason == kNotInBatch) return;
        if (entry.outcome == Outcome::Fail) return failures.push_back(entry);
        if (entry.outcome == Outcome::Import) {
            moves.take(entry.name, entry.path);
            ++result.stored;
        }
        runs::EntryRecord line = entry;
        line.path.clear();
        shown.push_back(std::move(line));
    };

    try {
        // Attached still, unless the last batch failed.
        session_.connect(folders_.database);
        CliWindow window(folders_.database, folders_.folder, sink, leaveOut);
        if (keepsAttachment()) window.keepAttachment();
        import::runImport(session_.components(), window, std::nullopt);
    } catch (const std::exception& failure) {
        // Nothing has moved: it is all tried again. The batch may still have been committed (a commit
        // whose answer was lost, a connection lost after it): the next batch finds its rows.
        session_.database().closeByForce();
        throw watch::BatchFailed(failure.what());
    }

    moves.moveAll([&](const runs::EntryRecord& entry) {
        // Each move waits for the disk: a long batch spends much of its time here.
        if (onEntry_) onEntry_();
        shown.push_back(entry);
        const std::string path = folderForImport(folders_.folder) + "/" + entry.name;
        if (entry.outcome == Outcome::Moved) {
            result.files[entry.name] = watch::After::Gone;
        } else if (fileio::stampOf(path) != std::optional(lookedAt_[entry.name])) {
            result.files[entry.name] = watch::After::Waits;
        } else if (fileio::fileExists(folderForImport(folders_.done) + "/" + entry.name)) {
            result.files[entry.name] = watch::After::HeldBack;
        } else {
            result.trouble = "cannot move " + entry.name + ": " + entry.reason;
        }
    });
    settleFailures(failures, result, shown);

    Report report(json_, {Outcome::Import, Outcome::Fail, Outcome::Skip, Outcome::Moved, Outcome::Kept},
                  true);
    report.giveReasons(Outcome::Moved);
    report.giveReasons(Outcome::Kept);
    for (const runs::EntryRecord& entry : shown) report.add(entry);
    report.summary();
    return result;
}

void WatchBatches::settleFailures(const std::vector<runs::EntryRecord>& failures, watch::BatchResult& result,
                                  std::vector<runs::EntryRecord>& shown) {
    for (runs::EntryRecord entry : failures) {
        const std::string path = entry.path;
        entry.path.clear();
        const auto stamp = lookedAt_.find(entry.name);
        if (stamp == lookedAt_.end() || fileio::stampOf(path) != std::optional(stamp->second)) {
            // It changed while it was read, or went: its new state is taken once it settles.
            shown.push_back(entry);
            continue;
        }
        if (!fileItselfFailed(entry)) {
            result.trouble = entry.name + ": " + entry.reason;
            shown.push_back(entry);
            continue;
        }
        ++result.failed;
        result.files[entry.name] = watch::After::HeldBack;
        if (folders_.failed) {
            const fileio::MoveResult moved = moveToFailed(path, entry.name, folderForImport(*folders_.failed),
                                                          entry.reason, stamp->second);
            if (moved.moved) {
                result.files[entry.name] = watch::After::Gone;
                entry.path = folderForImport(*folders_.failed) + "/" + entry.name;
            } else {
                entry.reason += "; it stays: " + moved.reason;
            }
        }
        shown.push_back(entry);
    }
}

void WatchBatches::failing(const std::string& why) {
    std::cerr << "quorvane-cli watch: batches fail, every file stays where it is; trying again: " << why
              << '\n'
              << std::flush;
}

void WatchBatches::recovered() { std::cerr << "quorvane-cli watch: batches succeed again\n" << std::flush; }

void WatchBatches::finalSummary(std::uint64_t stored, std::uint64_t failed, std::size_t waiting) const {
    if (json_)
        std::cout << "{\"watch_summary\": {\"stored\": " << stored << ", \"failed\": " << failed
                  << ", \"waiting\": " << waiting << "}}\n";
    else
        std::cout << "watch stopped: stored " << stored << ", failed " << failed << ", waiting " << waiting
                  << '\n';
    std::cout << std::flush;
}

}  // namespace cli
