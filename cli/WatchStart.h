#pragma once

#include <stdexcept>
#include <string>

#include "cli/Session.h"

namespace cli {

// The server cannot be reached yet: the watch's start waits for it, as its batches do.
struct ServerAway : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the watch's connection at start failed, as what it throws: ServerAway when trying again may
// mend it, LastingMistake with a hint of what to change when the settings are wrong (the login, a
// database that is not there or that the service may not write), RunStopped otherwise.
[[noreturn]] void throwStartFailure(const ConnectFailed& failure, const std::string& database);

// The same for the first read of ATTACHMENTS.
[[noreturn]] void throwTableFailure(const std::exception& failure, const std::string& database);

// The user the process runs as, which the hints name: under the service, quorvane.
std::string runningUser();

}  // namespace cli
