#include "watch/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <chrono>

namespace watch {

ServiceNotifier::ServiceNotifier() {
    std::uint64_t microseconds = 0;
    if (::sd_watchdog_enabled(0, &microseconds) <= 0) return;
    // Twice per period, as sd_watchdog_enabled(3) advises: one late turn of the loop is not a hang.
    watchdog_.setInterval(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(microseconds / 2)));
    connect(&watchdog_, &QTimer::timeout, this, &ServiceNotifier::sendKeepAlive);
    watchdog_.start();
}

void ServiceNotifier::sendKeepAlive() {
    lastKeepAlive_ = std::chrono::steady_clock::now();
    ::sd_notify(0, "WATCHDOG=1");
}

void ServiceNotifier::keepAlive() {
    if (!watchdog_.isActive() ||
        std::chrono::steady_clock::now() - lastKeepAlive_ < watchdog_.intervalAsDuration())
        return;
    sendKeepAlive();
    watchdog_.start();
}

void ServiceNotifier::batchStarts() {
    if (!watchdog_.isActive()) return;
    sendKeepAlive();
    watchdog_.start();
}

void ServiceNotifier::ready() { ::sd_notify(0, "READY=1"); }

void ServiceNotifier::status(const std::string& text) {
    // A line break would end the status early: systemd reads one assignment per line.
    std::string line = text;
    std::ranges::replace(line, '\n', ' ');
    ::sd_notify(0, ("STATUS=" + line).c_str());
}

void ServiceNotifier::stopping() { ::sd_notify(0, "STOPPING=1"); }

}  // namespace watch
