#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "tests/support/TempDir.h"

namespace watchtest {

// What systemd's service manager would hear from a service of Type=notify: a datagram socket bound
// in a fresh folder, for NOTIFY_SOCKET. Each datagram is kept with the time the kernel received it,
// so a test that reads late still sees when it came.
class NotifySocket {
  public:
    struct Message {
        std::chrono::system_clock::time_point at;
        std::string text;  // one datagram: assignments, one a line
    };

    NotifySocket();

    const std::filesystem::path& path() const noexcept { return path_; }
    // NOTIFY_SOCKET for the child.
    std::pair<std::string, std::string> environment() const { return {"NOTIFY_SOCKET", path_.string()}; }
    // The next message not yet taken, or nothing when none came within the time.
    std::optional<Message> next(std::chrono::milliseconds within);
    // Takes what has come; gives every message so far.
    const std::vector<Message>& read();

  private:
    std::optional<Message> receive(std::chrono::milliseconds within);

    testsupport::TempDir dir_;
    std::filesystem::path path_;
    fileio::FileDescriptor socket_;
    std::vector<Message> messages_;
    std::size_t taken_ = 0;
};

}  // namespace watchtest
