#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "fileio/FileDescriptor.h"

namespace watch {

// The kernel's events on the entries of one folder (inotify), read in the
// event loop. They are hints of what to look at, nothing more: the caller
// stats the name itself, and rescans the folder when the kernel's queue
// overflowed and events were lost.
class FolderEvents final : public QObject {
    Q_OBJECT

  public:
    // Throws std::system_error when the folder cannot be watched.
    explicit FolderEvents(const std::string& folder);

  signals:
    void touched(const std::string& name);
    void overflowed();

  private:
    void readEvents();

    fileio::FileDescriptor fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace watch
