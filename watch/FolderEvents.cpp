#include "watch/FolderEvents.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace watch {

FolderEvents::FolderEvents(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid()) throw std::system_error(errno, std::generic_category(), "inotify");
    // A file is looked at when written, closed, renamed in, or its time or size changed by hand; a
    // file that leaves is forgotten. IN_ONLYDIR: the folder itself, never what a link there points to.
    constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO |
                                      IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (::inotify_add_watch(fd_.get(), folder.c_str(), kEvents) < 0)
        throw std::system_error(errno, std::generic_category(), "watch " + folder);
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &FolderEvents::readEvents);
}

void FolderEvents::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                emit overflowed();
            else if (event->len > 0)
                emit touched(std::string(event->name));
        }
    }
}

}  // namespace watch
