#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CallRecording.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TmpfsMount.h"
#include "tests/watch/NotifySocket.h"
#include "tests/watch/WatchProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Access;
using testsupport::CallRecording;
using testsupport::entriesOf;
using testsupport::jpegContent;
using testsupport::writeBytes;
using watchtest::countOf;
using watchtest::DropFolders;
using watchtest::eventually;
using watchtest::WatchProcess;

std::string scanName(const std::string& tag, int i) {
    return "7001011234_2005-03-14_" + tag + std::to_string(i) + ".jpg";
}

// The recorder stopped the watch right after a commit: the calls up to there.
std::optional<std::vector<std::string>> callsUntilStopped(const CallRecording& recording) {
    std::vector<std::string> calls = recording.calls();
    const auto stopped = std::ranges::find(calls, "stopped");
    if (stopped == calls.end()) return std::nullopt;
    calls.erase(stopped, calls.end());
    return calls;
}

bool anyMoveOutOfInbox(const std::vector<std::string>& calls) {
    return std::ranges::any_of(calls,
                               [](const std::string& call) { return call.starts_with("rename inbox/"); });
}

class WatchFaultTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
};

// A stop asked for while a batch runs is taken after the batch: here the signal arrives between its
// commit and its moves, where a stop at once would leave stored files behind, some moved and some not.
TEST_P(WatchFaultTest, AStopDuringABatchIsTakenOnceTheBatchHasMovedItsFiles) {
    constexpr int kFiles = 30;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const DropFolders folders;
        const std::string tag = "stop" + std::to_string(signal) + "_";
        for (int i = 0; i < kFiles; ++i) writeBytes(folders.inbox / scanName(tag, i), jpegContent(i, 3000));
        // The watch's first commit is that of its start, when it reads what the table holds.
        const CallRecording recording(folders.root.path(), "stop-after-commit:2");
        WatchProcess watch(database, folders, {}, recording.environment());
        ASSERT_TRUE(eventually([&] { return callsUntilStopped(recording).has_value(); }))
            << watch.child().errSoFar();
        ASSERT_FALSE(anyMoveOutOfInbox(*callsUntilStopped(recording)));

        watch.child().kill(signal);
        watch.child().kill(SIGCONT);
        const auto end = watch.child().wait(std::chrono::seconds(60));

        EXPECT_TRUE(end.exitedWith(0)) << end.summary();
        EXPECT_EQ(countOf(end.out, "moved   "), static_cast<std::size_t>(kFiles)) << end.out;
        EXPECT_NE(end.out.find("watch stopped: stored " + std::to_string(kFiles) + ", failed 0, waiting 0"),
                  std::string::npos)
            << end.out;
        EXPECT_EQ(entriesOf(folders.done).size(), static_cast<std::size_t>(kFiles));
        EXPECT_TRUE(entriesOf(folders.inbox).empty());
        testsupport::SqlProbe probe(database);
        for (int i = 0; i < kFiles; ++i) {
            const std::string where = " from ATTACHMENTS where ORIGINAL_FILENAME = ?";
            EXPECT_EQ(probe.scalar("select count(*)" + where, {scanName(tag, i)}).integer(), 1) << i;
            EXPECT_EQ(probe.blob("select ATTACHMENT" + where, {scanName(tag, i)}), jpegContent(i, 3000)) << i;
        }
    }
}

// A scanner that writes a file again after its first content was stored, before the watch moves it:
// the new content is not moved as if it were stored; it stays, and the next batch stores it as a row
// of its own.
TEST_P(WatchFaultTest, AFileReplacedBetweenItsCommitAndItsMoveIsKeptAndStoredAgain) {
    const DropFolders folders;
    const std::string replaced = scanName("replaced", 1);
    const std::string other = scanName("other", 1);
    writeBytes(folders.inbox / replaced, jpegContent(1, 4000));
    writeBytes(folders.inbox / other, jpegContent(2, 5000));
    const CallRecording recording(folders.root.path(), "stop-after-commit:2");
    WatchProcess watch(database, folders, {}, recording.environment());
    ASSERT_TRUE(eventually([&] { return callsUntilStopped(recording).has_value(); }))
        << watch.child().errSoFar();
    ASSERT_FALSE(anyMoveOutOfInbox(*callsUntilStopped(recording)));

    // As a scanner saves: a new file renamed over the old name.
    writeBytes(folders.root.path() / "rescan", jpegContent(3, 6000));
    fs::rename(folders.root.path() / "rescan", folders.inbox / replaced);
    watch.child().kill(SIGCONT);

    ASSERT_TRUE(eventually([&] { return entriesOf(folders.done) == std::set<std::string>{replaced, other}; }))
        << watch.child().errSoFar();
    const auto end = watch.stop();
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.out, "kept    " + replaced), 1u) << end.out;
    EXPECT_EQ(countOf(end.out, "import  " + replaced), 2u) << end.out;
    EXPECT_EQ(testsupport::readBytes(folders.done / replaced), jpegContent(3, 6000));
    testsupport::SqlProbe probe(database);
    const std::string rows = "from ATTACHMENTS where ORIGINAL_FILENAME = ? and FILE_SIZE = ?";
    EXPECT_EQ(probe.scalar("select count(*) " + rows, {replaced, std::int32_t{4000}}).integer(), 1);
    EXPECT_EQ(probe.scalar("select count(*) " + rows, {replaced, std::int32_t{6000}}).integer(), 1);
    EXPECT_EQ(watchtest::rowsNamed(database, replaced), 2);
    EXPECT_EQ(watchtest::storedBytes(database, other), jpegContent(2, 5000));
}

// DONE on a small disk of its own, so that each move is a copy: the files that do not fit stay in
// FOLDER, stored once; the batch is tried again, finds them stored, and moves them once there is room.
TEST_P(WatchFaultTest, AFullDiskUnderDoneKeepsTheStoredFilesInFolderUntilThereIsRoom) {
    testsupport::TmpfsMount disk(128 << 10, false);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    DropFolders folders;
    const fs::path done = disk.path();
    const std::vector<std::size_t> sizes{10000, 150000, 150000};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        writeBytes(folders.inbox / scanName("full", static_cast<int>(i)),
                   jpegContent(static_cast<unsigned>(i), sizes[i]));
    watchtest::NotifySocket notify;
    WatchProcess watch(database, folders, {"--move-to=" + done.string(), "--retry-max=1"},
                       {notify.environment()});

    // Three tries that failed, one second apart.
    int failedTries = 0;
    while (failedTries < 3) {
        const auto message = notify.next(std::chrono::seconds(30));
        ASSERT_TRUE(message) << watch.child().errSoFar();
        if (message->text.find("STATUS=") == 0 && message->text.find("failing") != std::string::npos)
            ++failedTries;
    }
    EXPECT_EQ(entriesOf(done), std::set<std::string>{scanName("full", 0)});
    EXPECT_EQ(entriesOf(folders.inbox), (std::set<std::string>{scanName("full", 1), scanName("full", 2)}));

    disk.remount(4 << 20, false);
    ASSERT_TRUE(eventually([&] { return entriesOf(done).size() == sizes.size(); }))
        << watch.child().errSoFar();
    const auto end = watch.stop();
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.err, "batches fail"), 1u) << end.err;
    EXPECT_EQ(countOf(end.err, "batches succeed again"), 1u) << end.err;
    EXPECT_NE(end.err.find("No space left on device"), std::string::npos) << end.err;
    EXPECT_TRUE(entriesOf(folders.inbox).empty());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = scanName("full", static_cast<int>(i));
        EXPECT_EQ(watchtest::storedBytes(database, name), jpegContent(static_cast<unsigned>(i), sizes[i]))
            << name;
        EXPECT_EQ(testsupport::readBytes(done / name), jpegContent(static_cast<unsigned>(i), sizes[i]))
            << name;
    }
}

// Only a file's own failure sends it to FAILED: a row the database refuses (here a trigger of the
// practice's) leaves its file in FOLDER, and the batch is tried again, while the others are stored.
TEST_P(WatchFaultTest, AFileTheDatabaseRefusesWaitsInFolderAndIsNotSetAside) {
    DropFolders folders;
    const std::string refused = scanName("refused", 1);
    const std::string stored = scanName("stored", 2);
    database.isql(
        "create exception NOT_NOW 'not now';\n"
        "set term ^;\n"
        "create trigger REFUSE_ONE for ATTACHMENTS before insert as begin\n"
        "  if (new.ORIGINAL_FILENAME = '" +
        refused +
        "') then exception NOT_NOW;\n"
        "end^\n"
        "set term ;^\n");
    writeBytes(folders.inbox / refused, jpegContent(1, 4000));
    writeBytes(folders.inbox / stored, jpegContent(2, 4000));
    {
        WatchProcess watch(database, folders, {"--failed-to=" + folders.failed.string(), "--retry-max=1"});
        ASSERT_TRUE(eventually([&] {
            return fs::exists(folders.done / stored) &&
                   countOf(watch.child().outSoFar(), "fail    " + refused) >= 2;
        })) << watch.child().errSoFar();
        const auto end = watch.stop();
        EXPECT_TRUE(end.exitedWith(0)) << end.summary();
        EXPECT_NE(end.err.find("not now"), std::string::npos) << end.err;
    }
    EXPECT_TRUE(entriesOf(folders.failed).empty());
    EXPECT_EQ(entriesOf(folders.inbox), std::set<std::string>{refused});

    database.isql("drop trigger REFUSE_ONE;\n");
    WatchProcess watch(database, folders, {"--failed-to=" + folders.failed.string()});
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / refused); })) << watch.child().errSoFar();
    EXPECT_TRUE(watch.stop().exitedWith(0));
    EXPECT_EQ(watchtest::storedBytes(database, refused), jpegContent(1, 4000));
}

INSTANTIATE_TEST_SUITE_P(Access, WatchFaultTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
