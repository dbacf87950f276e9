#pragma once

#include <csignal>
#include <filesystem>
#include <string>

#include "db/ConnectionSettings.h"
#include "tests/support/TempDir.h"

namespace reliability {

// A port of 127.0.0.1 that nothing listens on at the moment.
int unusedLoopbackPort();

// A Firebird server of the test's own on a free port of 127.0.0.1, started by
// scripts/test-server.sh with a root folder of its own (its configuration,
// lock files and a security database holding the one user ZELMORAN, whose
// password is made for it), so that stopping it disturbs no other server.
// Databases made by the embedded engine are owned by ZELMORAN and so fully
// usable through it.
class PrivateServer {
  public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    void start();
    // Sends the signal (SIGTERM: shut down in order; SIGKILL: crash), and
    // kills the server when it has not ended after 15 s.
    void stop(int signal = SIGTERM);
    bool listening() const;

    // "127.0.0.1/<port>:" followed by the path.
    std::string connectionName(const std::filesystem::path& database) const;
    db::ConnectionSettings settings() const;
    const std::string& password() const noexcept { return password_; }
    int port() const noexcept { return port_; }

  private:
    testsupport::TempDir state_;
    int port_ = 0;
    std::string password_;
};

}  // namespace reliability
