/*
 * Blocks three signals and reads them from a signalfd through a socket notifier, so that they
 * reach the program as Qt signals. SIGHUP becomes rescan; the other two become stop with the
 * signal's number.
 */
#include "watch/StopSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace watch {

namespace {

sigset_t handled() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = handled();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "signals");
    // The signals must be blocked by now: otherwise each would still take its default action,
    // which ends the process, instead of waiting to be read here.
    fd_ = fileio::FileDescriptor(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_.valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::readSignals);
}

StopSignals::~StopSignals() {
    const sigset_t set = handled();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopSignals::readSignals() {
    signalfd_siginfo info{};
    // Several signals may be pending at one wake-up; the nonblocking read fails once none is left,
    // which ends the loop.
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGHUP)
            emit rescan();
        else
            emit stop(static_cast<int>(info.ssi_signo));
    }
}

}  // namespace watch
