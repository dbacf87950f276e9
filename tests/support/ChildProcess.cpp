/*
 * Starts a program with posix_spawnp, its output going to two files in the object's own folder,
 * and collects how it ended. The constructor gathers the redirections, attributes, arguments and
 * environment before the one spawn call. From then on the child's state is learned through reap()
 * alone, which keeps the wait status in ended_ and status_. running(), kill(), wait() and the
 * destructor rely on that, because a pid that has been reaped may come to belong to another
 * process.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"

extern char** environ;

namespace testsupport {
namespace {

// Builds the NAME=value texts: first the inherited variables that are neither unset nor
// overridden, then the overrides. An inherited HOME=/a with an override of HOME to /b is dropped,
// so the child finds just HOME=/b. A name in both option lists ends up set, as the overrides are
// added last.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::vector<std::string> result;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto replaced = [&](const std::string& name) {
        return std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(), name) !=
                   options.unsetEnvironment.end() ||
               std::any_of(options.environment.begin(), options.environment.end(),
                           [&](const auto& variable) { return variable.first == name; });
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (!replaced(nameOf(text))) result.push_back(std::move(text));
    }
    for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings' own buffers, so the texts must outlive the result and stay
// unchanged while it is used. The closing null marks the end of argv and envp.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn functions return the error number rather than setting errno, so rc itself goes
// to strerror.
void checkSpawnCall(int rc, const char* call) {
    if (rc != 0) throw std::runtime_error(std::string(call) + ": " + std::strerror(rc));
}

// Ties destroy to init, so that the actions are released even when a later setup step throws.
// Copying is off because two objects would destroy the same actions.
struct FileActions {
    FileActions() {
        checkSpawnCall(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes {
    SpawnAttributes() { checkSpawnCall(posix_spawnattr_init(&attributes), "posix_spawnattr_init"); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};

}  // namespace

std::string ChildExit::summary() const {
    std::string text = timedOut ? "timed out, " : "";
    text += signal != 0 ? "signal " + std::to_string(signal) : "exit " + std::to_string(exitCode);
    if (!err.empty()) text += "\n" + err;
    return text;
}

ChildProcess::ChildProcess(const std::string& program, ChildOptions options) {
    const std::string outFile = (dir_.path() / "stdout").string();
    const std::string errFile = (dir_.path() / "stderr").string();

    FileActions files;
    checkSpawnCall(posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0), "stdin");
    checkSpawnCall(posix_spawn_file_actions_addopen(&files.actions, 1, outFile.c_str(),
                                                    O_WRONLY | O_CREAT | O_TRUNC, 0600),
                   "stdout");
    checkSpawnCall(posix_spawn_file_actions_addopen(&files.actions, 2, errFile.c_str(),
                                                    O_WRONLY | O_CREAT | O_TRUNC, 0600),
                   "stderr");
    // The child performs the actions in the order they were added, so its output files are opened
    // before its directory changes.
    if (!options.workingDirectory.empty()) {
        checkSpawnCall(posix_spawn_file_actions_addchdir_np(&files.actions, options.workingDirectory.c_str()),
                       "working directory");
    }

    // Its own process group, so that killing it reaches whatever it started;
    // no blocked or ignored signals inherited from the test runner.
    SpawnAttributes spawn;
    sigset_t signals;
    sigemptyset(&signals);
    checkSpawnCall(posix_spawnattr_setsigmask(&spawn.attributes, &signals), "signal mask");
    sigfillset(&signals);
    checkSpawnCall(posix_spawnattr_setsigdefault(&spawn.attributes, &signals), "signal defaults");
    // Group 0 stands for a new group numbered like the child's pid, which is why kill() can
    // address it as -pid_.
    checkSpawnCall(posix_spawnattr_setpgroup(&spawn.attributes, 0), "process group");
    // An attribute set above is ignored unless its flag is given here.
    checkSpawnCall(
        posix_spawnattr_setflags(&spawn.attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
        "spawn flags");

    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environmentTexts = childEnvironment(options);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    const int rc =
        posix_spawnp(&pid_, program.c_str(), &files.actions, &spawn.attributes, argv.data(), envp.data());
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

// The catch is needed because an exception leaving a destructor would end the test program.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || ended_) return;
    try {
        kill(SIGKILL);
        reap(true);
    } catch (const std::exception&) {
        // Nothing left to wait for.
    }
}

// Returns whether the child has ended, waiting for that when block is true. Once ended_ is set
// waitpid is not called again: the status can be collected just once, and a second call would
// fail. With WNOHANG a result of 0 means still running, so neither branch after the loop applies.
bool ChildProcess::reap(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
        ended_ = true;
        status_ = status;
    } else if (done < 0) {
        throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    return ended_;
}

bool ChildProcess::running() { return !reap(false); }

// The reap comes first so that no signal goes to a number already given up. The negative pid
// addresses the group; if that fails, the child alone is signalled.
void ChildProcess::kill(int signal) {
    if (reap(false)) return;
    if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

// Looks every 5 ms until the child ends or the deadline passes. Because reap() is asked before the
// clock, a child that has ended counts as finished even past the deadline. timedOut_ is a member
// so that a later call reports the timeout again.
ChildExit ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut_ = true;
            kill(SIGKILL);
            reap(true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ChildExit result;
    result.timedOut = timedOut_;
    // A status is either an exit or a signal, so a child killed by signal 9 keeps exitCode -1, and
    // one that exits with 1 keeps signal 0.
    if (WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = outSoFar();
    result.err = errSoFar();
    return result;
}

std::string ChildProcess::outSoFar() const {
    return readBytes(dir_.path() / "stdout").value_or(std::string());
}

std::string ChildProcess::errSoFar() const {
    return readBytes(dir_.path() / "stderr").value_or(std::string());
}

ChildExit runChild(const std::string& program, ChildOptions options, std::chrono::milliseconds timeout) {
    ChildProcess child(program, std::move(options));
    return child.wait(timeout);
}

}  // namespace testsupport
