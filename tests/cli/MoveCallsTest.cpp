#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/CallRecording.h"
#include "tests/support/Files.h"
#include "tests/support/TmpfsMount.h"

namespace {

using clitest::runCli;
using testsupport::CallRecording;
namespace fs = std::filesystem;

const std::string kName = "7001011234_2005-03-14_moved.jpg";
const std::string kContent = testsupport::asJpeg("JPEG-moved");

struct MoveCase {
    const char* label;
    bool acrossFileSystems;
    bool identicalThere;  // a copy that an earlier move left at DIR, or one made by hand
    // Each call of a pair is recorded, the first before the second. "<copy>" stands for the
    // temporary name that the copy renamed into DIR had.
    std::vector<std::pair<std::string, std::string>> order;
};

// Where a call is in the recording; none when it is not there.
std::optional<std::size_t> indexOf(const std::vector<std::string>& calls, const std::string& call) {
    const auto found = std::find(calls.begin(), calls.end(), call);
    if (found == calls.end()) return std::nullopt;
    return static_cast<std::size_t>(found - calls.begin());
}

// The temporary name of the copy renamed to `target`, "" when no copy was.
std::string copyRenamedTo(const std::vector<std::string>& calls, const std::string& target) {
    for (const std::string& call : calls) {
        const std::string tail = " " + target + " noreplace";
        if (call.starts_with("rename ") && call.ends_with(tail) &&
            call.find("/.quorvane-move-") != std::string::npos)
            return call.substr(7, call.size() - 7 - tail.size());
    }
    return {};
}

class MoveCallsTest : public testing::TestWithParam<MoveCase> {
  protected:
    testsupport::TestDatabase database;
    testsupport::TempDir home, sameDisk;
};

// A file leaves FOLDER only once its bytes and its name in DIR are on disk,
// and FOLDER is flushed after it left: a power cut at any moment leaves the
// file whole at one name at least. A kill cannot show this (the page cache
// survives it), so the calls are recorded.
TEST_P(MoveCallsTest, TheFileIsDurableInDirBeforeItLeavesFolder) {
    std::optional<testsupport::TmpfsMount> disk;
    fs::path root = sameDisk.path();
    fs::path dir = root / "disk";
    if (GetParam().acrossFileSystems) {
        disk.emplace(16 << 20, false);
        if (!disk->mounted()) GTEST_SKIP() << disk->problem();
        // The mount point's parent is on the other file system, so one recording sees both folders.
        dir = disk->path();
        root = dir.parent_path();
    } else {
        fs::create_directory(dir);
    }
    const fs::path scans = root / "scans";
    fs::create_directory(scans);
    testsupport::writeBytes(scans / kName, kContent);
    if (GetParam().identicalThere) testsupport::writeBytes(dir / kName, kContent);
    const CallRecording recording(root);

    const auto run =
        runCli(database, home.path(),
               {"import", "--json", "--move-to", dir.string(), database.connectionName(), scans.string()},
               recording.environment());

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    EXPECT_EQ(testsupport::readFile(dir / kName), kContent);
    EXPECT_FALSE(fs::exists(scans / kName));
    const std::vector<std::string> calls = recording.calls();
    const std::string copy = copyRenamedTo(calls, "disk/" + kName);
    const auto named = [&copy](std::string call) {
        if (const auto at = call.find("<copy>"); at != std::string::npos) call.replace(at, 6, copy);
        return call;
    };
    for (const auto& [first, second] : GetParam().order) {
        const auto before = indexOf(calls, named(first));
        const auto after = indexOf(calls, named(second));
        ASSERT_TRUE(before && after) << first << ", " << second << ": " << testing::PrintToString(calls);
        EXPECT_LT(*before, *after) << first << " before " << second << ": " << testing::PrintToString(calls);
    }
}

const std::string kRenamed = "rename scans/" + kName + " disk/" + kName + " noreplace";
const std::string kCopyRenamed = "rename <copy> disk/" + kName + " noreplace";
const std::string kUnlinked = "unlink scans/" + kName;

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveCallsTest,
    testing::Values(
        MoveCase{"WithinOneFileSystem", false, false, {{kRenamed, "fsync disk"}, {kRenamed, "fsync scans"}}},
        MoveCase{"AcrossFileSystems",
                 true,
                 false,
                 {{"fsync <copy>", kCopyRenamed},
                  {kCopyRenamed, "fsync disk"},
                  {"fsync disk", kUnlinked},
                  {kUnlinked, "fsync scans"}}},
        MoveCase{"AcrossFileSystemsOntoAnIdenticalFile",
                 true,
                 true,
                 {{"fsync disk/" + kName, kUnlinked}, {"fsync disk", kUnlinked}, {kUnlinked, "fsync scans"}}},
        MoveCase{
            "WithinOneFileSystemOntoAnIdenticalFile",
            false,
            true,
            {{"fsync disk/" + kName, kUnlinked}, {"fsync disk", kUnlinked}, {kUnlinked, "fsync scans"}}}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
