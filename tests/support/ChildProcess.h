#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

struct ChildOptions {
    std::vector<std::string> arguments = {};  // after the program's own name
    // Added to the test's environment, replacing a variable of the same name.
    std::vector<std::pair<std::string, std::string>> environment = {};
    std::vector<std::string> unsetEnvironment = {};
    std::filesystem::path workingDirectory = {};  // empty: the test's own
};

struct ChildExit {
    bool timedOut = false;  // still running when the wait ended, and killed then
    int exitCode = -1;      // when the program exited
    int signal = 0;         // when a signal ended it
    std::string out;
    std::string err;

    bool exitedWith(int code) const noexcept { return signal == 0 && exitCode == code; }
    // "exit 1", "signal 9", "timed out, signal 9", followed by what it wrote to stderr.
    std::string summary() const;
};

// A program run in its own process group with stdin from /dev/null and its
// output kept in files, so that a chatty child never blocks on a full pipe
// and what it wrote is there even after it was killed.
class ChildProcess {
  public:
    // program: a name looked up on PATH, or an absolute path. Throws when it cannot be started.
    explicit ChildProcess(const std::string& program, ChildOptions options = {});
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    bool running();
    // Sends the signal to the child's process group; nothing once it has ended.
    void kill(int signal = SIGKILL);
    // Waits for the end; past the timeout the child is killed with SIGKILL and
    // the result says so. Can be called again and gives the same result.
    ChildExit wait(std::chrono::milliseconds timeout);

    std::string outSoFar() const;
    std::string errSoFar() const;

  private:
    bool reap(bool block);

    TempDir dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    bool timedOut_ = false;
};

// Starts the program, waits for it and gives its result.
ChildExit runChild(const std::string& program, ChildOptions options, std::chrono::milliseconds timeout);

}  // namespace testsupport
