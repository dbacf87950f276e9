/*
 * Runs a Firebird server for one test by calling a shell script with a state folder and a port.
 * The constructor picks the port, starts the server and only then reads the password from the
 * state folder. Since folder and port stay fixed for the object's life, stop and start can
 * alternate while connection names and settings remain valid. A script run that exits with
 * anything but 0 becomes an exception, which the destructor prints instead of passing on.
 */
#include "tests/reliability/PrivateServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace reliability {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True only when a TCP connection to the port is accepted; failing to get a socket also counts as
// no answer.
bool portAnswers(int port) {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socketFd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool answered = ::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socketFd);
    return answered;
}

// The server is the one ./test and the benchmarks start, through the same script.
void runServerScript(std::vector<std::string> arguments) {
    testsupport::ChildOptions options;
    options.arguments = std::move(arguments);
    const auto result = testsupport::runChild(QUORVANE_TEST_SERVER_SCRIPT, options, 120s);
    if (!result.exitedWith(0))
        throw std::runtime_error("scripts/test-server.sh " + options.arguments.front() + ": " +
                                 result.summary());
}

}  // namespace

int unusedLoopbackPort() {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socketFd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socketFd);
        throw std::runtime_error("no free port on 127.0.0.1: " + std::string(std::strerror(errno)));
    }
    ::close(socketFd);
    return ntohs(address.sin_port);
}

PrivateServer::PrivateServer() : port_(unusedLoopbackPort()) {
    start();
    password_ = testsupport::readFile(state_.path() / "password");
    // Cuts trailing newlines: for "abc\n" the last other character is at 2, so erasing starts at
    // 3. With nothing but newlines, npos + 1 wraps to 0 and the string becomes empty.
    password_.erase(password_.find_last_not_of('\n') + 1);
}

PrivateServer::~PrivateServer() {
    // An exception leaving a destructor would end the whole test process.
    try {
        runServerScript({"stop", state_.path().string()});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
}

void PrivateServer::start() {
    runServerScript({"start", state_.path().string(), "--port", std::to_string(port_), "--user", "ZELMORAN",
                     "--own-lock"});
}

void PrivateServer::stop(int signal) {
    // The signal goes to the script as its number, so SIGKILL is passed as "9".
    runServerScript({"halt", state_.path().string(), "--signal", std::to_string(signal)});
}

bool PrivateServer::listening() const { return portAnswers(port_); }

std::string PrivateServer::connectionName(const fs::path& database) const {
    return "127.0.0.1/" + std::to_string(port_) + ":" + database.string();
}

db::ConnectionSettings PrivateServer::settings() const {
    db::ConnectionSettings settings;
    settings.userName = "ZELMORAN";
    settings.password = password_;
    return settings;
}

}  // namespace reliability
