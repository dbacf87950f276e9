#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/BatchRunner.h"
#include "watch/FolderEvents.h"
#include "watch/ServiceNotifier.h"
#include "watch/SettleTracker.h"

namespace watch {

struct WatchOptions {
    std::string folder;
    std::chrono::milliseconds settle{5000};
    std::chrono::milliseconds rescan{5 * 60 * 1000};
    bool poll = false;
    std::chrono::milliseconds pollInterval{10000};
    std::chrono::milliseconds retryMax{60000};
};

// The counts since start that the service's status line gives.
struct WatchCounts {
    std::uint64_t stored = 0;
    std::uint64_t failed = 0;
    std::size_t waiting = 0;
};

// Watches a folder from the event loop and hands each batch of settled files
// to the runner: a full listing at start, on a timer, when events were lost
// and on request; kernel events (or, on a network file system, listings at
// the poll interval) in between. A failing batch is tried again with a
// doubling wait.
class Watcher final : public QObject {
    Q_OBJECT

  public:
    Watcher(WatchOptions options, BatchRunner& runner, ServiceNotifier& notifier);

    // The listing at start; the first pass ends once the files found then have been taken.
    void start();
    void rescan();
    const WatchCounts& counts() const noexcept { return counts_; }

  private:
    void look(const std::string& name);
    void schedule();
    void takeReady();
    void runBatch(const std::vector<std::string>& names);
    void failed(const std::string& why);
    void firstPassOver();
    void showStatus();

    WatchOptions options_;
    BatchRunner& runner_;
    ServiceNotifier& notifier_;
    SettleTracker tracker_;
    std::unique_ptr<FolderEvents> events_;
    QTimer settleTimer_;
    QTimer rescanTimer_;
    QTimer pollTimer_;
    QTimer retryTimer_;
    std::chrono::milliseconds backoff_{1000};
    bool failing_ = false;
    std::string trouble_;
    bool firstPassOver_ = false;
    WatchCounts counts_;
};

}  // namespace watch
