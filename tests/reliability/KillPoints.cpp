/*
 * Polls the child's output every millisecond until a line says paused, kills it, and checks that
 * SIGKILL is what ended it.
 */
#include "tests/reliability/KillPoints.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {

void killWhenPaused(const testsupport::ChildOptions& options) {
    testsupport::ChildProcess child(kDriver, options);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (child.running() && !hasLine(child.outSoFar(), "paused") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // The loop also ends on an early exit or after 120 s, hence this second look.
    ASSERT_TRUE(hasLine(child.outSoFar(), "paused")) << child.outSoFar() << child.errSoFar();
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(60s).signal, SIGKILL);
}

}  // namespace reliability
