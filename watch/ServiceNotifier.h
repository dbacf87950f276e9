#pragma once

#include <QObject>
#include <QTimer>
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
    void status(const std::string& text);
    void stopping();

  private:
    QTimer watchdog_;
};

}  // namespace watch
