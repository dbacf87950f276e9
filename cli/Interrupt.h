#pragma once

#include <chrono>
#include <optional>

namespace cli {

// SIGINT and SIGTERM for the commands that stop between entries: blocked in every thread and read from a
// signalfd when a run asks, so that no handler acts on them halfway through an entry; the embedded
// engine's own handler, which shuts its attachments down, never runs. Must be called before any thread
// starts and before the client library is loaded: threads inherit the blocked signals.
void holdInterrupts();

// Whether holdInterrupts() was called: the signals then end nothing by themselves.
bool interruptsHeld() noexcept;

// The first SIGINT or SIGTERM since holdInterrupts(), looked for without waiting; none when no signal
// came or they are not held.
std::optional<int> interruption();

// Waits up to `timeout` for one; gives it when it came.
std::optional<int> waitForInterruption(std::chrono::milliseconds timeout);

// Thrown where a run stops for a signal. Not a std::exception, so that no handler of failures takes it
// for one.
struct Interrupted {
    int signal;
};

// Throws Interrupted once a signal came.
void stopIfInterrupted();

// kInterrupted for SIGINT, kTerminated for SIGTERM.
int interruptedExitCode(int signal) noexcept;

}  // namespace cli
