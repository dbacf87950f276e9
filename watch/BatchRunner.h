#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace watch {

// What became of a file of a batch, as far as the watch must know.
enum class After {
    Gone,      // it left the folder (stored and moved, or moved to the failed folder)
    HeldBack,  // it stays, and is not taken again until its size or time changes
    Waits,     // it stays, and is taken again once it has settled anew
};

struct BatchResult {
    std::map<std::string, After> files;
    std::uint64_t stored = 0;
    std::uint64_t failed = 0;
    // Set when something that is not the files' own fault kept some of them (a failed row, a full
    // disk under the done folder): the batch is tried again after the backoff.
    std::optional<std::string> trouble;
};

// Thrown by a batch that stopped before its commit, for a reason that is not the files' own (the
// connection, the server, a lock conflict): every file stays where it was.
struct BatchFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs one batch of settled files and says what the watch does; the watch room
// knows nothing of databases.
class BatchRunner {
  public:
    // Imports the files of the folder with these names as one run, then moves them.
    virtual BatchResult run(const std::vector<std::string>& names) = 0;
    // Said once when batches start failing, and once when one succeeds again.
    virtual void failing(const std::string& why) = 0;
    virtual void recovered() = 0;

  protected:
    ~BatchRunner() = default;
};

}  // namespace watch
