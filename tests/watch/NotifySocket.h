#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "fileio/FileDescriptor.h"
#include "tests/support/TempDir.h"

namespace watchtest {

// The datagram socket that systemd gives a service of Type=notify: a child given environment() tells
// it READY=1, STATUS=... and the like, each message with the time it arrived.
class NotifySocket {
  public:
    NotifySocket();

    std::pair<std::string, std::string> environment() const;

    struct Message {
        std::string text;
        std::chrono::system_clock::time_point arrived;  // as the kernel stamped it
    };
    // The next message, or nothing when none came within the time.
    std::optional<Message> next(std::chrono::milliseconds within);

  private:
    testsupport::TempDir dir_;
    fileio::FileDescriptor fd_;
};

}  // namespace watchtest
