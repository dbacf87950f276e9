/*
 * Turns SIGINT and SIGTERM into a state that a run asks for at points of its choosing.
 * holdInterrupts() blocks both and opens a signalfd; readPending() empties it into the one shared
 * Held, from which the other functions answer. Once a signal is recorded it stays, so each later
 * check reports it again.
 */
#include "cli/Interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "cli/ExitCode.h"
#include "fileio/FileDescriptor.h"

namespace cli {

namespace {

struct Held {
    fileio::FileDescriptor fd;
    std::optional<int> received;
};

Held& held() {
    static Held state;
    return state;
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void readPending() {
    Held& state = held();
    if (!state.fd.valid()) return;
    signalfd_siginfo info{};
    // The descriptor does not block, so the loop ends when nothing is pending. Only the first
    // signal is kept: SIGTERM after SIGINT changes nothing.
    while (::read(state.fd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (!state.received) state.received = static_cast<int>(info.ssi_signo);
    }
}

}  // namespace

void holdInterrupts() {
    // Blocked before the signalfd exists, so a signal arriving in between stays pending instead of
    // ending the process.
    const sigset_t set = stopSignals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "signals");
    fileio::FileDescriptor fd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
    held().fd = std::move(fd);
}

bool interruptsHeld() noexcept { return held().fd.valid(); }

std::optional<int> interruption() {
    readPending();
    return held().received;
}

std::optional<int> waitForInterruption(std::chrono::milliseconds timeout) {
    Held& state = held();
    // Returns at once, without waiting, when a signal is already recorded or none are held.
    if (state.received || !state.fd.valid()) return state.received;
    pollfd ready{state.fd.get(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(timeout.count()));
    return interruption();
}

void stopIfInterrupted() {
    if (const auto signal = interruption()) throw Interrupted{*signal};
}

int interruptedExitCode(int signal) noexcept { return signal == SIGINT ? kInterrupted : kTerminated; }

}  // namespace cli
