#pragma once

#include <string>

namespace cli {

// Exit codes that scripts rely on; the help text and the manual page list them.
enum ExitCode : int {
    kSuccess = 0,      // nothing failed
    kRunFailed = 1,    // the run could not start or stopped
    kBadUsage = 2,     // bad usage
    kEntryFailed = 3,  // at least one entry failed, differs, is missing, was extracted or kept
};

// Thrown when the run cannot start or stops; main() prints it and exits with kRunFailed.
struct RunStopped {
    std::string message;
};

}  // namespace cli
