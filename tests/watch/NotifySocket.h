#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "tests/support/TempDir.h"

namespace watchtest {

// What systemd's service manager would hear from the service: a datagram socket
// bound in a fresh folder, for NOTIFY_SOCKET. Each datagram is kept with the
// time the kernel received it, so a test that reads late still sees when it came.
class NotifySocket {
  public:
    struct Message {
        std::chrono::system_clock::time_point at;
        std::string text;  // one datagram: assignments, one a line
    };

    NotifySocket();

    const std::filesystem::path& path() const noexcept { return path_; }
    // Reads what has come; gives every message so far.
    const std::vector<Message>& read();

  private:
    testsupport::TempDir dir_;
    std::filesystem::path path_;
    fileio::FileDescriptor socket_;
    std::vector<Message> messages_;
};

}  // namespace watchtest
