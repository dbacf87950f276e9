#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "fileio/FileDescriptor.h"

namespace watch {

// SIGTERM, SIGINT and SIGHUP as events of the loop (signalfd): no work runs in
// a signal handler, and a signal that comes during a batch is read once the
// batch is over. Must be made before any thread starts, so that every thread
// inherits the blocked signals.
class StopSignals final : public QObject {
    Q_OBJECT

  public:
    StopSignals();
    ~StopSignals() override;

  signals:
    void stop(int signal);
    void rescan();

  private:
    void readSignals();

    fileio::FileDescriptor fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace watch
