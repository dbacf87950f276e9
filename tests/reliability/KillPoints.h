#pragma once

#include "tests/support/ChildProcess.h"

namespace reliability {

// Starts the driver with a pause option (--pause-after-step=N or
// --pause-at-message), waits until it has stopped itself there and kills it
// with SIGKILL: the kill lands at that point of the run and nowhere else.
void killWhenPaused(const testsupport::ChildOptions& options);

}  // namespace reliability
