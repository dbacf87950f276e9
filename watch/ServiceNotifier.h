#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>

namespace watch {

// What systemd is told of a service of Type=notify: ready, a status line for
// people, and the watchdog's keep-alive from the event loop. Outside systemd
// (no NOTIFY_SOCKET) every call does nothing.
class ServiceNotifier final : public QObject {
    Q_OBJECT

  public:
    ServiceNotifier();

    void ready();
    // From within a long batch, which keeps the loop from its timer: at most one keep-alive per half
    // period.
    void keepAlive();
    // Before a batch: a keep-alive at once, so that connecting, which nothing interrupts, has the
    // whole period.
    void batchStarts();
    void status(const std::string& text);
    void stopping();

  private:
    void sendKeepAlive();

    QTimer watchdog_;
    std::chrono::steady_clock::time_point lastKeepAlive_{};
};

}  // namespace watch
