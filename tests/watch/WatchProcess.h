#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace watchtest {

// Holds until the condition is true or the time is up; true when it came true. Polls every 20 ms:
// the watch works in its own process, and what it does shows only in the folders and the table.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds within = std::chrono::seconds(60));

// A drop folder with its done and failed folders, in one temporary folder, or in the folder given
// (a file system of its own).
struct DropFolders {
    testsupport::TempDir root;
    std::filesystem::path base = root.path();
    std::filesystem::path inbox = base / "inbox";
    std::filesystem::path done = base / "done";
    std::filesystem::path failed = base / "failed";
    std::filesystem::path home = root.path() / "home";

    DropFolders();
    explicit DropFolders(std::filesystem::path under);
};

// `quorvane-cli watch` in a child process on the folders, with short settle and rescan times unless
// the arguments give others (they come first, so they win).
class WatchProcess {
  public:
    WatchProcess(const testsupport::TestDatabase& database, const DropFolders& folders,
                 std::vector<std::string> options = {},
                 std::vector<std::pair<std::string, std::string>> environment = {});

    testsupport::ChildProcess& child() noexcept { return *child_; }
    // Sends the signal and waits for the end.
    testsupport::ChildExit stop(int signal = SIGTERM);

  private:
    std::unique_ptr<testsupport::ChildProcess> child_;
};

// How often part stands in the text: the lines of one outcome in a watch's output.
std::size_t countOf(const std::string& text, const std::string& part);

// The rows of ATTACHMENTS named so.
std::int64_t rowsNamed(const testsupport::TestDatabase& database, const std::string& name);
// The BLOB of the one row of that name, or nothing when there is not exactly one.
std::optional<std::string> storedBytes(const testsupport::TestDatabase& database, const std::string& name);

}  // namespace watchtest
