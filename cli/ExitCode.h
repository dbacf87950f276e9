#pragma once

#include <array>
#include <stdexcept>
#include <string>

namespace cli {

// Exit codes that scripts rely on; the help text is made from kExitCodes, the manual page lists them too.
enum ExitCode : int {
    kSuccess = 0,
    kRunFailed = 1,
    kBadUsage = 2,
    kEntryFailed = 3,
    // sysexits.h's names: the watch's service lists them as mistakes that a restart does not mend.
    kNoPermission = 77,
    kBadConfig = 78,
    // 128 + the signal, as a shell gives for a program that a signal ended.
    kInterrupted = 130,
    kTerminated = 143,
};

struct ExitCodeMeaning {
    ExitCode code;
    const char* meaning;
};

inline constexpr std::array<ExitCodeMeaning, 8> kExitCodes{{
    {kSuccess, "nothing failed"},
    {kRunFailed,
     "the run could not start or stopped (connection, table, lock conflict, folder in use, full disk)"},
    {kBadUsage, "bad usage"},
    {kEntryFailed,
     "at least one entry failed, differs, is missing, was extracted or kept (with --strict: warned)"},
    {kNoPermission, "watch: refused the login, or the reading or writing of a folder or the database"},
    {kBadConfig, "watch: a database, folder, password or table that is not there or not what it must be"},
    {kInterrupted, "interrupted by SIGINT (Ctrl-C) between two entries; its line says what was kept"},
    {kTerminated, "interrupted by SIGTERM, likewise"},
}};

// The exit codes as the help text shows them.
std::string exitCodeHelp();

// Thrown when the run cannot start or stops; main() prints it and exits with kRunFailed.
struct RunStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake in the settings that trying again does not mend; main() exits with its code.
struct LastingMistake : RunStopped {
    LastingMistake(ExitCode exitCode, const std::string& why) : RunStopped(why), code(exitCode) {}
    ExitCode code;
};

}  // namespace cli
