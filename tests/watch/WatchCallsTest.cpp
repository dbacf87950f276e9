#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CallRecording.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/watch/WatchProcess.h"

namespace {

using testsupport::entriesOf;
using testsupport::writeBytes;
using watchtest::DropFolders;
using watchtest::eventually;
using watchtest::WatchProcess;

// The calls, read in order: where the first one from `from` on that satisfies the test stands.
class Calls {
  public:
    explicit Calls(std::vector<std::string> calls) : calls_(std::move(calls)) {}

    std::ptrdiff_t find(const std::function<bool(const std::string&)>& matches,
                        std::ptrdiff_t from = 0) const {
        return std::find_if(calls_.begin() + from, calls_.end(), matches) - calls_.begin();
    }
    std::ptrdiff_t find(const std::string& call, std::ptrdiff_t from = 0) const {
        return find([&call](const std::string& each) { return each == call; }, from);
    }
    std::ptrdiff_t end() const { return static_cast<std::ptrdiff_t>(calls_.size()); }
    std::string shown() const { return testing::PrintToString(calls_); }

  private:
    std::vector<std::string> calls_;
};

bool startsWith(const std::string& call, const std::string& prefix) { return call.starts_with(prefix); }

// Each step of a failed file's way to FAILED, and of a stored file's to DONE, is on disk before the
// next one depends on it: the reason whole under its temporary name, then its name, then FAILED
// flushed, and only then the scan moved there; a stored file moves only after the commit.
TEST(WatchCallsTest, TheReasonIsOnDiskBeforeTheScanJoinsItAndAStoredFileMovesAfterTheCommit) {
    const testsupport::TestDatabase database;
    const DropFolders folders;
    const std::string failing = "no-date.jpg";
    const std::string stored = "7001011234_2005-03-14_calls.jpg";
    writeBytes(folders.inbox / failing, "JPEG");
    writeBytes(folders.inbox / stored, testsupport::asJpeg("JPEG-stored"));
    const testsupport::CallRecording recording(folders.root.path());
    {
        WatchProcess watch(database, folders, {"--failed-to=" + folders.failed.string()},
                           recording.environment());
        ASSERT_TRUE(eventually([&] {
            return entriesOf(folders.failed).size() == 2 && entriesOf(folders.done).size() == 1;
        })) << watch.child().errSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
    const Calls calls(recording.calls());
    const auto is = [](const std::string& prefix) {
        return [prefix](const std::string& call) { return startsWith(call, prefix); };
    };

    const auto reasonFlushed = calls.find(is("fsync failed/.quorvane-reason-"));
    const auto reasonNamed = calls.find(is("rename failed/.quorvane-reason-"));
    const auto failedFlushed = calls.find("fsync failed", reasonNamed);
    const auto scanMoved = calls.find("rename inbox/" + failing + " failed/" + failing + " noreplace");
    ASSERT_LT(scanMoved, calls.end()) << calls.shown();
    EXPECT_LT(reasonFlushed, reasonNamed) << calls.shown();
    EXPECT_LT(reasonNamed, failedFlushed) << calls.shown();
    EXPECT_LT(failedFlushed, scanMoved) << "FAILED is flushed before the scan moves: " << calls.shown();
    EXPECT_LT(calls.find("fsync failed", scanMoved), calls.end()) << calls.shown();
    EXPECT_LT(calls.find("fsync inbox", scanMoved), calls.end()) << calls.shown();

    const auto commit = calls.find("commit", calls.find("commit") + 1);  // the first is the start's
    const auto storedMoved = calls.find("rename inbox/" + stored + " done/" + stored + " noreplace");
    ASSERT_LT(storedMoved, calls.end()) << calls.shown();
    EXPECT_LT(commit, storedMoved) << calls.shown();
    EXPECT_LT(calls.find("fsync done", storedMoved), calls.end()) << calls.shown();
    EXPECT_LT(calls.find("fsync inbox", storedMoved), calls.end()) << calls.shown();

    EXPECT_EQ(testsupport::readBytes(folders.failed / failing), "JPEG");
    EXPECT_EQ(testsupport::readBytes(folders.done / stored), testsupport::asJpeg("JPEG-stored"));
}

}  // namespace
