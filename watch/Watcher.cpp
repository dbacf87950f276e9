/*
 * Decides when the files of a folder are taken and hands them to the runner in batches. Folder
 * events reach look and full listings go through rescan; both feed stamps to the tracker and then
 * call schedule, which sets the settle timer for the earliest file. A timer runs takeReady, which
 * checks each settled file once more and passes what remains to runBatch. The runner's result
 * flows back into the tracker, and a failure puts off the next batch by a growing delay.
 */
#include "watch/Watcher.h"

#include <algorithm>

#include "fileio/FileStamp.h"
#include "import/FolderSearch.h"
#include "watch/WriterCheck.h"

namespace watch {

namespace {

// The import's own names, less hidden ones: a scanner writing under a dot name renames it when done,
// and this program's own temporary files are dot names.
bool takes(const std::string& name) { return !name.starts_with('.') && import::matchesJpgPattern(name); }

std::chrono::milliseconds untilThen(Clock::time_point then) {
    // Rounded up, since a timer cut short could fire just before the file has settled: 1.2 ms left
    // gives 2 ms. A moment already past gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(then - Clock::now());
    return std::max(wait, std::chrono::milliseconds(0));
}

}  // namespace

Watcher::Watcher(WatchOptions options, BatchRunner& runner, ServiceNotifier& notifier)
    : options_(std::move(options)), runner_(runner), notifier_(notifier), tracker_(options_.settle) {
    for (QTimer* timer : {&settleTimer_, &retryTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&settleTimer_, &QTimer::timeout, this, &Watcher::takeReady);
    connect(&retryTimer_, &QTimer::timeout, this, &Watcher::takeReady);
    // Coarse timers: the kernel may fold their wake-ups with others', which a disk kept asleep likes.
    rescanTimer_.setTimerType(Qt::VeryCoarseTimer);
    rescanTimer_.setInterval(options_.rescan);
    connect(&rescanTimer_, &QTimer::timeout, this, &Watcher::rescan);
    pollTimer_.setInterval(options_.pollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &Watcher::rescan);
}

void Watcher::start() {
    if (options_.poll) {
        pollTimer_.start();
    } else {
        // The watch is set up before the first listing, so a file that arrives between the two
        // still causes an event.
        events_ = std::make_unique<FolderEvents>(options_.folder);
        connect(events_.get(), &FolderEvents::touched, this, &Watcher::look);
        connect(events_.get(), &FolderEvents::overflowed, this, &Watcher::rescan);
    }
    rescanTimer_.start();
    rescan();
}

void Watcher::rescan() {
    const auto now = Clock::now();
    std::vector<std::string> listed;
    import::FolderSearch search(options_.folder);
    while (const auto entry = search.next()) {
        if (!takes(entry->name)) continue;
        listed.push_back(entry->name);
        tracker_.saw(entry->name, fileio::stampOf(options_.folder + "/" + entry->name), now);
    }
    // The loop above sees only names that are still there; files that left are dropped here, which
    // poll mode relies on.
    tracker_.keepOnly(listed);
    schedule();
}

void Watcher::look(const std::string& name) {
    if (!takes(name)) return;
    tracker_.saw(name, fileio::stampOf(options_.folder + "/" + name), Clock::now());
    schedule();
}

void Watcher::schedule() {
    // While batches fail, only the retry timer starts the next one.
    if (retryTimer_.isActive()) return;
    const auto next = tracker_.nextReady();
    if (!next) {
        // Nothing waits, held-back files aside, so the first pass counts as over and an empty
        // folder does not delay the ready message.
        settleTimer_.stop();
        firstPassOver();
        return;
    }
    settleTimer_.start(untilThen(*next));
}

void Watcher::takeReady() {
    const auto now = Clock::now();
    std::vector<std::string> batch;
    // ready returns copies of the names, so saw may erase entries from the tracker during the
    // loop.
    for (const std::string& name : tracker_.ready(now)) {
        const std::string path = options_.folder + "/" + name;
        // Events may have been missed: the stamp is looked at again before the file is taken.
        if (tracker_.saw(name, fileio::stampOf(path), now)) continue;
        // A writer may pause for longer than the settle time; while one has the file open, the
        // file waits a whole settle time again.
        if (writersOf(path) == Writers::Some) {
            tracker_.restart(name, now);
            continue;
        }
        batch.push_back(name);
    }
    if (!batch.empty()) runBatch(batch);
    firstPassOver();
    schedule();
}

void Watcher::runBatch(const std::vector<std::string>& names) {
    BatchResult result;
    notifier_.batchStarts();
    try {
        result = runner_.run(names);
    } catch (const BatchFailed& failure) {
        // The tracker is left as it is, so files that do not change meanwhile are still settled
        // when the retry timer fires.
        failed(failure.what());
        return;
    }
    const auto now = Clock::now();
    for (const auto& [name, after] : result.files) {
        if (after == After::Gone)
            tracker_.forget(name);
        else if (after == After::HeldBack)
            tracker_.holdBack(name);
        else
            tracker_.restart(name, now);
    }
    counts_.stored += result.stored;
    counts_.failed += result.failed;
    // Looked at only after the files and counts are entered, because a batch in trouble may still
    // have stored some of its files.
    if (result.trouble) {
        failed(*result.trouble);
        return;
    }
    if (failing_) {
        failing_ = false;
        runner_.recovered();
    }
    backoff_ = std::chrono::milliseconds(1000);
    showStatus();
}

void Watcher::failed(const std::string& why) {
    if (!failing_) {
        failing_ = true;
        trouble_ = why;
        runner_.failing(why);
    }
    settleTimer_.stop();
    retryTimer_.start(backoff_);
    // Doubled after the timer has started, so it applies to the next failure: following a success
    // the delays are 1000, 2000, 4000 ms and so on up to retryMax, where a retryMax below 1000
    // counts as 1000.
    backoff_ = std::min(backoff_ * 2, std::max(options_.retryMax, std::chrono::milliseconds(1000)));
    showStatus();
}

void Watcher::firstPassOver() {
    if (firstPassOver_) return;
    firstPassOver_ = true;
    showStatus();
    notifier_.ready();
}

void Watcher::showStatus() {
    counts_.waiting = tracker_.waiting();
    notifier_.status("stored " + std::to_string(counts_.stored) + ", failed " +
                     std::to_string(counts_.failed) + ", waiting " + std::to_string(counts_.waiting) + "; " +
                     (failing_ ? "database or folders failing: " + trouble_ : std::string("database ok")));
}

}  // namespace watch
