#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

#include "cli/WatchBatches.h"
#include "watch/ServiceNotifier.h"

namespace cli {

// The watch's start while the server cannot be reached: the connection is tried again with the
// batches' doubling wait, from the event loop, so that the watchdog is fed and a stop signal is
// heard. One line when the wait starts, one when it ends; the status says so meanwhile. A mistake
// that trying again does not mend ends the loop with its exit code.
class ServerWait {
  public:
    enum Outcome { Opened, Waits };

    ServerWait(WatchBatches& batches, watch::ServiceNotifier& notifier, std::chrono::milliseconds retryMax);
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // The first try, before the event loop: a lasting mistake is thrown to the caller.
    Outcome tryOpen();
    // Tries again after the wait until it opens (then calls opened) or fails for good (the loop
    // exits with the code).
    void waitOn(std::function<void()> opened);

  private:
    void retry();
    void waitAgain();

    WatchBatches& batches_;
    watch::ServiceNotifier& notifier_;
    std::chrono::milliseconds retryMax_;
    std::chrono::milliseconds backoff_{1000};
    bool waiting_ = false;
    std::function<void()> opened_;
    QTimer timer_;
};

}  // namespace cli
