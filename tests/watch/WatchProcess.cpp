/*
 * Runs the watch command as a child process on temporary folders and gives tests the means to
 * observe it from outside. A test lays out the folders, starts the process on them, polls until
 * files or output show the expected state, then signals the process and collects its exit. The row
 * helpers query the same database through probes of their own.
 */
#include "tests/watch/WatchProcess.h"

#include <algorithm>
#include <thread>

#include "tests/cli/CliRun.h"
#include "tests/support/SqlProbe.h"

namespace watchtest {

namespace fs = std::filesystem;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Tested before the clock, so the condition runs at least once, and once more after a
        // sleep that overran the deadline.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

DropFolders::DropFolders() {
    for (const fs::path& folder : {inbox, done, failed, home}) fs::create_directory(folder);
}

// Only base and the three folders built on it move to the given path, which must already exist;
// home stays under root.
DropFolders::DropFolders(fs::path under)
    : base(std::move(under)), inbox(base / "inbox"), done(base / "done"), failed(base / "failed") {
    for (const fs::path& folder : {inbox, done, failed, home}) fs::create_directory(folder);
}

WatchProcess::WatchProcess(const testsupport::TestDatabase& database, const DropFolders& folders,
                           std::vector<std::string> options,
                           std::vector<std::pair<std::string, std::string>> environment) {
    std::vector<std::string> arguments{"watch"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::vector<std::string> fallbacks{"--settle=0.3", "--rescan=0.02", "--retry-max=2",
                                             "--move-to=" + folders.done.string()};
    for (const std::string& fallback : fallbacks)
        if (std::none_of(options.begin(), options.end(), [&fallback](const std::string& option) {
                // Compares up to and including the equals sign: a given --rescan=60 drops the
                // fallback --rescan=0.02, while --poll-interval=0.2 does not count as --poll=.
                return option.starts_with(fallback.substr(0, fallback.find('=') + 1));
            }))
            arguments.push_back(fallback);
    arguments.push_back(database.connectionName());
    arguments.push_back(folders.inbox.string());
    child_ = std::make_unique<testsupport::ChildProcess>(
        QUORVANE_CLI,
        clitest::cliOptions(database, folders.home, std::move(arguments), std::move(environment)));
}

testsupport::ChildExit WatchProcess::stop(int signal) {
    child_->kill(signal);
    return child_->wait(std::chrono::seconds(60));
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Resumes behind each match, so overlaps count once: "aa" stands twice in "aaaa". The part
    // must not be empty, or the search would never advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::int64_t rowsNamed(const testsupport::TestDatabase& database, const std::string& name) {
    testsupport::SqlProbe probe(database);
    return probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name}).integer();
}

std::optional<std::string> storedBytes(const testsupport::TestDatabase& database, const std::string& name) {
    // A scan stored twice gives nothing, just as a missing one does, so comparing the result with
    // the expected bytes also catches duplicates.
    if (rowsNamed(database, name) != 1) return std::nullopt;
    testsupport::SqlProbe probe(database);
    return probe.blob("select ATTACHMENT from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name});
}

}  // namespace watchtest
