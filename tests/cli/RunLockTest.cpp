/*
 * Starts the command-line program as child processes on temporary folders and databases, to check
 * how runs share a folder and what they do with temporary files left behind. A first run is made
 * to stop itself at a chosen point by the environment of a CallRecording, and lockState reads from
 * the kernel whether a process holds or waits for a folder. Only when becomes has seen that state
 * does a test start, kill or resume the next process, so the order of events does not rest on
 * timing. The outcome is then judged by exit code, stderr, folder entries and table rows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fileio/FolderLock.h"
#include "tests/cli/CliRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/CallRecording.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TmpfsMount.h"

namespace {

using clitest::cliOptions;
using clitest::runCli;
using testsupport::CallRecording;
using testsupport::ChildProcess;
using testsupport::entriesOf;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// None also stands for a folder that cannot be looked up, so a test cannot tell that from a
// process without a lock.
enum class LockState { None, Holds, Waits };

// What the kernel's list of locks says of the process and the folder.
LockState lockState(pid_t pid, const fs::path& folder) {
    // The list names a locked file by its inode, not by its path, so the folder's inode is needed
    // for the comparison below.
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return LockState::None;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // A held lock reads like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF". One still waited
        // for has an arrow after the number, "1: -> FLOCK ADVISORY WRITE 1235 08:01:5678 0 EOF",
        // which shifts the later words by one; hence the extra read of kind.
        std::istringstream words(line);
        std::string number, kind, advisory, mode, owner, where;
        words >> number >> kind;
        const bool waits = kind == "->";
        if (waits) words >> kind;
        words >> advisory >> mode >> owner >> where;
        // Only flock locks count. Record locks that the same process may have on other files are
        // listed as POSIX and are passed over.
        if (kind != "FLOCK" || owner != std::to_string(pid)) continue;
        // The inode follows the last colon: 08:01:5678 gives 5678. Without a colon rfind returns
        // npos, and npos + 1 wraps to 0, so the whole word is compared.
        if (where.substr(where.rfind(':') + 1) != std::to_string(info.st_ino)) continue;
        return waits ? LockState::Waits : LockState::Holds;
    }
    return LockState::None;
}

// Polls the condition while the child runs, for at most a minute.
bool becomes(ChildProcess& child, const std::function<bool()>& condition) {
    // A steady clock keeps the limit at a minute even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        // The condition is asked once more because the child may have fulfilled it and ended
        // between the loop's test and this line. A child that ends without fulfilling it gives
        // false at once instead of using up the minute.
        if (!child.running() || std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The tests search stderr for this text as a whole, folder path included, so a message about
// another folder does not match.
std::string busy(const fs::path& folder) {
    return "folder " + folder.string() + " is in use by another run of quorvane-cli";
}

// The count is part of the searched text: removed(1, folder) does not match a run that reports 2
// files there.
std::string removed(int count, const fs::path& folder) {
    return "removed " + std::to_string(count) + " temporary file(s) left by an interrupted run in " +
           folder.string();
}

// The stored file name, without the "3_" that extraction puts before it from the row's ID.
const std::string kLarge = "7001011234_2005-03-14_large.jpg";

// An extraction that stopped itself in the middle of writing a large scan, and
// so holds FOLDER with a part-written temporary file in it.
class HeldFolderTest : public testing::Test {
  protected:
    // The row must be in the database before the holder starts. The holder is set to stop after
    // 2,000,000 bytes of a scan of 8,000,000, so about a quarter is written when the tests begin.
    // The ASSERT lines end the set-up if that state is not reached, and the test body is then not
    // run.
    void SetUp() override {
        testsupport::addAttachments(database,
                                    {{3, kLarge, 8'000'000, testsupport::jpegContent(3, 8'000'000)}});
        holder.emplace(QUORVANE_CLI,
                       cliOptions(database, home.path(),
                                  {"extract", "--yes", "--json", database.connectionName(), folder.path()},
                                  recording.environment()));
        // The recording is the only sign that the child has stopped itself; until "stopped"
        // appears there, the temporary file may still be growing.
        ASSERT_TRUE(becomes(*holder, [this] {
            const auto calls = recording.calls();
            return std::ranges::find(calls, "stopped") != calls.end();
        })) << holder->errSoFar();
        // A stopped process keeps its flock locks, since its descriptors stay open.
        ASSERT_EQ(lockState(holder->pid(), folder.path()), LockState::Holds);
        // Taken while the holder stands still, so any later difference in the folder comes from
        // another run.
        heldEntries = entriesOf(folder.path());
        ASSERT_EQ(heldEntries.size(), 2u) << "the first scan and the large one's temporary file";
    }

    // The stopped holder keeps its connection: an embedded database would be locked by it too.
    testsupport::TestDatabase database{{testsupport::Access::Server}};
    // Members are destroyed in reverse order, so the holder goes before the recording, the folders
    // and the database it uses.
    testsupport::TempDir home, folder;
    // Only the holder is given this recording's environment; the other runs of these tests are
    // started without it and so do not stop themselves.
    const CallRecording recording{folder.path(), "stop-after-bytes:2000000"};
    // Optional because the child can be started only in SetUp, after the large scan has been
    // added.
    std::optional<ChildProcess> holder;
    std::set<std::string> heldEntries;
};

// With refused set, the run must end with exit code 1, name the held folder on stderr and print
// nothing on stdout. Otherwise it must only not time out, not exit with 1 and not speak of a
// folder in use.
struct SecondRun {
    const char* label;
    std::vector<std::string> arguments;  // @database, @held and @other are filled in
    bool refused;
};

// A run that would write into the held folder is refused at once; the read-only
// commands take no lock and are not held up. None touches the holder's files.
TEST_F(HeldFolderTest, ARunThatWouldWriteThereIsRefusedAtOnceAndTheReadingOnesGoOn) {
    const testsupport::TempDir other;
    // Gives the import with --move-to a scan it could store and move, so that the checks after the
    // loop would show if it had gone ahead.
    testsupport::writeBytes(other.path() / "7001011234_2005-03-14_other.jpg", testsupport::asJpeg("scan"));
    const std::vector<SecondRun> runs = {
        {"import", {"import", "@database", "@held"}, true},
        {"extract", {"extract", "--yes", "@database", "@held"}, true},
        {"import into the held DIR", {"import", "--move-to", "@held", "@database", "@other"}, true},
        {"check", {"check", "@database", "@held"}, false},
        {"verify", {"verify", "@database", "@held"}, false},
        {"verify-extracted", {"verify-extracted", "@database", "@held"}, false},
    };
    for (const SecondRun& run : runs) {
        SCOPED_TRACE(run.label);
        std::vector<std::string> arguments;
        // Taken by value, since the placeholder is overwritten here and the table is const. A
        // placeholder is replaced only where it is the whole argument.
        for (std::string argument : run.arguments) {
            if (argument == "@database") argument = database.connectionName();
            if (argument == "@held") argument = folder.path().string();
            if (argument == "@other") argument = other.path().string();
            arguments.push_back(argument);
        }
        const auto result = runCli(database, home.path(), arguments);
        if (run.refused) {
            EXPECT_TRUE(result.exitedWith(1)) << result.summary();
            EXPECT_NE(result.err.find(busy(folder.path())), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        } else {
            // Other exit codes are let through: the held folder is incomplete, so a reading
            // command may rightly report entries that failed.
            EXPECT_FALSE(result.timedOut || result.exitedWith(1)) << result.summary();
            EXPECT_EQ(result.err.find("in use"), std::string::npos) << result.err;
        }
        // Checked after each run, so that the trace names the command that changed the folder.
        EXPECT_EQ(entriesOf(folder.path()), heldEntries);
    }
    EXPECT_EQ(entriesOf(other.path()), std::set<std::string>{"7001011234_2005-03-14_other.jpg"});
    testsupport::SqlProbe probe(database);
    // The two rows a test database begins with and the large scan: no refused import has added
    // one.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), 3);
}

// The kernel drops a killed holder's lock: a run told to wait goes on then,
// removes the temporary file the killed run left, and finishes its job.
TEST_F(HeldFolderTest, ARunToldToWaitGoesOnOnceTheHolderIsKilledAndRemovesItsLeftover) {
    ChildProcess waiting(QUORVANE_CLI, cliOptions(database, home.path(),
                                                  {"extract", "--yes", "--resume", "--wait", "--json",
                                                   database.connectionName(), folder.path()}));
    // The holder may be killed only once the run is seen waiting. Killed earlier, it could free
    // the folder before the run asked for it, and the test would pass without any waiting.
    ASSERT_TRUE(becomes(waiting, [&] { return lockState(waiting.pid(), folder.path()) == LockState::Waits; }))
        << waiting.errSoFar();
    EXPECT_EQ(waiting.outSoFar(), "");

    // SIGKILL also ends a stopped process and leaves it no chance to clean up, so its temporary
    // file stays behind.
    holder->kill(SIGKILL);
    EXPECT_EQ(holder->wait(60s).signal, SIGKILL);
    const auto result = waiting.wait(120s);
    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_NE(result.err.find(removed(1, folder.path())), std::string::npos) << result.err;
    // The file of row 1 was there before the kill; the large one is now whole under its final
    // name, and the temporary file is gone.
    EXPECT_EQ(entriesOf(folder.path()),
              (std::set<std::string>{"1_7001011234_2005-03-14_1.jpg", "3_" + kLarge}));
    EXPECT_EQ(testsupport::readBytes(folder.path() / ("3_" + kLarge)),
              testsupport::jpegContent(3, 8'000'000));
    // After extraction the rows hold "A" in place of their scans. Row 1 must end that way too,
    // although its file was already there when the waiting run began its work.
    const auto blobs = testsupport::committedBlobs(database);
    EXPECT_EQ(blobs.at(1), "A");
    EXPECT_EQ(blobs.at(3), "A");
}

// Two nightly imports of one drop folder over the server, the second started
// while the first is in the middle of its transaction: the second must not
// store the same scans again.
TEST(RunLockServerTest, ASecondImportOfAFolderInUseIsRefusedAndEachScanIsStoredOnce) {
    testsupport::TestDatabase database({testsupport::Access::Server});
    testsupport::TempDir home, folder, done;
    std::set<std::string> names;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "7001011234_2005-03-14_night" + std::to_string(i) + ".jpg";
        testsupport::writeBytes(folder.path() / name, testsupport::jpegContent(i, 50'000));
        names.insert(name);
    }
    // Both runs get the same arguments. --skip-existing alone could not keep the second from
    // storing a scan again, as rows the first has not committed are not visible to it.
    const std::vector<std::string> nightly = {"import", "--skip-existing",         "--move-to",  done.path(),
                                              "--json", database.connectionName(), folder.path()};

    // The first stops itself as it opens a scan to store it: inside its transaction, however loaded
    // the machine.
    const CallRecording recording(folder.path(), "stop-at-open:7001011234_2005-03-14_night30.jpg");
    ChildProcess first(QUORVANE_CLI, cliOptions(database, home.path(), nightly, recording.environment()));
    ASSERT_TRUE(becomes(first, [&] { return std::ranges::count(recording.calls(), "stopped") == 1; }))
        << first.errSoFar();
    // No summary yet: the first run is stopped in the middle of its work and has not ended.
    ASSERT_EQ(first.outSoFar().find("summary"), std::string::npos);

    // runCli returns only when the second run has ended. The first is still stopped all that time,
    // so the refusal cannot come from waiting for it.
    const auto second = runCli(database, home.path(), nightly);
    first.kill(SIGCONT);
    EXPECT_TRUE(second.exitedWith(1)) << second.summary();
    EXPECT_NE(second.err.find(busy(folder.path())), std::string::npos) << second.err;
    const auto firstEnd = first.wait(120s);
    EXPECT_TRUE(firstEnd.exitedWith(0)) << firstEnd.summary();

    testsupport::SqlProbe probe(database);
    // Exactly one row a name: 0 would be a scan lost, 2 a scan stored by both runs.
    for (const std::string& name : names)
        EXPECT_EQ(
            probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name}).integer(), 1)
            << name;
    EXPECT_EQ(entriesOf(done.path()), names);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{});
}

// Two runs that cross FOLDER and DIR lock the two folders in one order: while
// the first of that order is taken, neither holds the other, so neither can
// end up waiting for the other.
TEST(RunLockServerTest, RunsThatCrossFolderAndDirWaitForTheSameFolderFirstAndBothFinish) {
    testsupport::TestDatabase database({testsupport::Access::Server});
    testsupport::TempDir home, a, b;
    testsupport::writeBytes(a.path() / "7001011234_2005-03-14_a.jpg", testsupport::asJpeg("JPEG-a"));
    testsupport::writeBytes(b.path() / "7001011234_2005-03-14_b.jpg", testsupport::asJpeg("JPEG-b"));
    struct stat infoA{}, infoB{};
    ASSERT_EQ(::stat(a.path().c_str(), &infoA), 0);
    ASSERT_EQ(::stat(b.path().c_str(), &infoB), 0);
    // Folders are ordered by device, then by inode. Device 40 with inode 7 comes before device 40
    // with inode 9, and device 39 with inode 100 before both. This has to match the program's own
    // order, or the runs would be seen waiting for the other folder.
    const bool aFirst =
        infoA.st_dev < infoB.st_dev || (infoA.st_dev == infoB.st_dev && infoA.st_ino < infoB.st_ino);
    const fs::path& first = aFirst ? a.path() : b.path();
    const fs::path& second = aFirst ? b.path() : a.path();
    // One run imports from a and moves to b, the other the reverse, so locking in argument order
    // would make them take the folders in opposite orders.
    auto crossing = [&](const fs::path& folder, const fs::path& dir) {
        return cliOptions(database, home.path(),
                          {"import", "--wait", "--skip-existing", "--move-to", dir, "--json",
                           database.connectionName(), folder});
    };

    // The test itself holds the first folder, which brings both children to a halt at the same
    // known point.
    std::optional<fileio::FolderLock> held(std::in_place, first.string(), false);
    ChildProcess fromA(QUORVANE_CLI, crossing(a.path(), b.path()));
    ChildProcess fromB(QUORVANE_CLI, crossing(b.path(), a.path()));
    for (ChildProcess* run : {&fromA, &fromB}) {
        ASSERT_TRUE(becomes(*run, [&] { return lockState(run->pid(), first) == LockState::Waits; }))
            << run->errSoFar();
        // The second folder is the FOLDER argument of one run and the DIR of the other. A run that
        // locked it before the first would show here as Holds.
        EXPECT_EQ(lockState(run->pid(), second), LockState::None);
    }
    // Only now can either run go on, after both have been seen waiting.
    held.reset();

    for (ChildProcess* run : {&fromA, &fromB}) {
        const auto end = run->wait(120s);
        EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    }
    testsupport::SqlProbe probe(database);
    // IDs 1 and 2 were there from the start. The later run may meet the scan the earlier one moved
    // across; --skip-existing keeps it from being stored twice, so the count is 2.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where ID > 2").integer(), 2);
}

// A removed name is made durable before the run does anything else: a power cut
// must not bring back a file the run counted as gone.
TEST(LeftoverTest, LeftoversInFolderAndDirAreRemovedCountedAndFlushedBeforeAnythingElse) {
    testsupport::TestDatabase database;
    testsupport::TempDir home, folder, dir;
    const std::string scan = "7001011234_2005-03-14_a.jpg";
    testsupport::writeBytes(folder.path() / scan, testsupport::asJpeg("JPEG-a"));
    testsupport::writeBytes(folder.path() / ".quorvane-extract-0123456789abcdef", "part of a scan");
    // Shares the prefix of the leftovers but not their full form, so it must be neither removed
    // nor counted.
    testsupport::writeBytes(folder.path() / ".quorvane-notes", "a person's own file");
    testsupport::writeBytes(dir.path() / ".quorvane-move-fedcba9876543210", "part of a copy");
    testsupport::writeBytes(dir.path() / ".quorvane-move-9876543210fedcba", "part of another copy");
    const CallRecording recording(folder.path());

    const auto run =
        runCli(database, home.path(),
               {"import", "--move-to", dir.path(), "--json", database.connectionName(), folder.path()},
               recording.environment());

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    EXPECT_NE(run.err.find(removed(1, folder.path())), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(removed(2, dir.path())), std::string::npos) << run.err;
    const std::vector<std::string> calls = recording.calls();
    // Guards the begin() + 3 below, which would run past the end of a shorter list.
    ASSERT_GE(calls.size(), 3u) << testing::PrintToString(calls);
    // The unlink is followed at once by an fsync of the folder itself, which is what makes a
    // removed name last.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"unlink .quorvane-extract-0123456789abcdef", "fsync .", "close ."}))
        << testing::PrintToString(calls);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{".quorvane-notes"});
    // Both part-written copies are gone and the scan has been moved in.
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{scan});

    const auto again = runCli(database, home.path(),
                              {"import", "--move-to", dir.path(), database.connectionName(), folder.path()});
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    EXPECT_EQ(again.err.find("removed"), std::string::npos) << "nothing left to remove: nothing said";
}

// A leftover that cannot be removed is harmless: the run says why and does its job.
TEST(LeftoverTest, ALeftoverThatCannotBeRemovedIsToldAndTheRunGoesOn) {
    // A file system of 1 MiB (1 << 20 bytes), writable at first so that the two files can be put
    // there.
    testsupport::TmpfsMount disk(1 << 20, false);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.problem();
    testsupport::TestDatabase database;
    testsupport::TempDir home;
    const std::string scan = "7001011234_2005-03-14_readonly.jpg";
    testsupport::writeBytes(disk.path() / scan, testsupport::asJpeg("JPEG-ro"));
    testsupport::writeBytes(disk.path() / ".quorvane-move-0123456789abcdef", "part of a copy");
    // Read-only from here on: unlink fails for any user, root included, which folder permissions
    // would not ensure.
    disk.remount(1 << 20, true);

    // Without --move-to the import only has to read the folder, so it can succeed here.
    const auto run = runCli(database, home.path(), {"import", database.connectionName(), disk.path()});

    EXPECT_TRUE(run.exitedWith(0)) << run.summary();
    EXPECT_NE(run.err.find("cannot remove " + (disk.path() / ".quorvane-move-0123456789abcdef").string() +
                           ": Read-only file system; the run goes on"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(entriesOf(disk.path()), (std::set<std::string>{scan, ".quorvane-move-0123456789abcdef"}));
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {scan}).integer(),
              1);
}

}  // namespace
