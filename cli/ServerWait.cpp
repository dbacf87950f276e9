/*
 * Opens the watch's database connection and keeps trying while the server is away. tryOpen() makes
 * one attempt; when it returns Waits, the caller passes a callback to waitOn() and runs the event
 * loop, where the timer drives retry() until the connection opens or fails for good.
 */
#include "cli/ServerWait.h"

#include <QCoreApplication>
#include <algorithm>
#include <iostream>

#include "cli/ExitCode.h"
#include "cli/WatchStart.h"

namespace cli {

// The floor of 1000 ms matches the first wait; a smaller maximum would shrink the wait instead of
// letting it grow.
ServerWait::ServerWait(WatchBatches& batches, watch::ServiceNotifier& notifier,
                       std::chrono::milliseconds retryMax)
    : batches_(batches), notifier_(notifier), retryMax_(std::max(retryMax, std::chrono::milliseconds(1000))) {
    // Single shot, so the next wait begins only after a try has ended, however long that try took.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.callOnTimeout([this] { retry(); });
}

ServerWait::Outcome ServerWait::tryOpen() {
    // Connecting to a host that does not answer waits for the client library's time-out.
    notifier_.batchStarts();
    try {
        batches_.open();
    } catch (const ServerAway& away) {
        // Only the first failure in a row is printed; the status is renewed at each one.
        if (!waiting_) {
            waiting_ = true;
            std::cerr << "quorvane-cli watch: waiting for the database server, trying again: " << away.what()
                      << '\n'
                      << std::flush;
        }
        notifier_.status(std::string("waiting for the database server: ") + away.what());
        return Waits;
    }
    if (waiting_) std::cerr << "quorvane-cli watch: the database server answers\n" << std::flush;
    waiting_ = false;
    return Opened;
}

void ServerWait::waitOn(std::function<void()> opened) {
    opened_ = std::move(opened);
    waitAgain();
}

void ServerWait::waitAgain() {
    timer_.start(backoff_);
    // With a maximum of 60 s the waits are 1, 2, 4, 8, 16, 32 and then 60 s.
    backoff_ = std::min(backoff_ * 2, retryMax_);
}

void ServerWait::retry() {
    try {
        if (tryOpen() == Waits) return waitAgain();
    } catch (const LastingMistake& mistake) {
        std::cerr << "quorvane-cli watch: " << mistake.what() << '\n' << std::flush;
        // Works because retry() runs from the event loop: exit() makes exec() return this code to
        // the caller.
        return QCoreApplication::exit(mistake.code);
    } catch (const std::exception& failure) {
        std::cerr << "quorvane-cli watch: " << failure.what() << '\n' << std::flush;
        return QCoreApplication::exit(kRunFailed);
    }
    opened_();
}

}  // namespace cli
