#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/FuseMount.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TmpfsMount.h"
#include "tests/watch/NotifySocket.h"
#include "tests/watch/WatchProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::entriesOf;
using testsupport::jpegContent;
using testsupport::writeBytes;
using watchtest::countOf;
using watchtest::DropFolders;
using watchtest::eventually;
using watchtest::NotifySocket;
using watchtest::WatchProcess;
using Messages = std::vector<NotifySocket::Message>;

// Names the fixture database has no row of.
std::string scanNamed(int i) { return "7001011234_2005-03-14_service" + std::to_string(i) + ".jpg"; }

bool says(const NotifySocket::Message& message, const std::string& assignment) {
    return ("\n" + message.text + "\n").find("\n" + assignment + "\n") != std::string::npos;
}

// The messages that hold the assignment, in the order they came.
Messages saying(const Messages& messages, const std::string& assignment) {
    Messages found;
    std::ranges::copy_if(messages, std::back_inserter(found),
                         [&](const auto& message) { return says(message, assignment); });
    return found;
}

// The longest time between two keep-alives, and from the last one to the end.
std::chrono::milliseconds longestSilence(const Messages& keepAlives,
                                         std::chrono::system_clock::time_point from,
                                         std::chrono::system_clock::time_point to) {
    auto previous = from;
    std::chrono::system_clock::duration longest{};
    for (const auto& message : keepAlives) {
        if (message.at < from || message.at > to) continue;
        longest = std::max(longest, message.at - previous);
        previous = message.at;
    }
    longest = std::max(longest, to - previous);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

// The watch as systemd's service manager hears it (Type=notify, WatchdogSec=): ready once the files
// present at start are stored, its counts in the status, the watchdog fed while idle and through a
// long batch, and its stopping told.
TEST(WatchService, TellsTheServiceManager) {
    constexpr auto kWatchdog = std::chrono::milliseconds(1500);
    const testsupport::TestDatabase database;
    DropFolders folders;
    for (int i = 0; i < 3; ++i) writeBytes(folders.inbox / scanNamed(i), jpegContent(i, 3000));
    NotifySocket socket;
    WatchProcess watch(database, folders, {},
                       {{"NOTIFY_SOCKET", socket.path().string()},
                        {"WATCHDOG_USEC", std::to_string(std::chrono::microseconds(kWatchdog).count())}});
    const auto ready = [&] { return !saying(socket.read(), "READY=1").empty(); };
    ASSERT_TRUE(eventually(ready)) << watch.child().errSoFar();
    EXPECT_EQ(entriesOf(folders.done).size(), 3u);
    Messages messages = socket.read();
    const auto readyAt = std::ranges::find_if(messages, [](const auto& m) { return says(m, "READY=1"); });
    const Messages before(messages.begin(), readyAt);
    const Messages statusBefore = saying(before, "STATUS=stored 3, failed 0, waiting 0; database ok");
    EXPECT_FALSE(statusBefore.empty()) << "no status before READY=1";

    // Idle: the loop keeps the watchdog fed, twice in each period.
    const auto idleFrom = std::chrono::system_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto idleTo = std::chrono::system_clock::now();
    const Messages idleKeepAlives = saying(socket.read(), "WATCHDOG=1");
    EXPECT_GE(std::ranges::count_if(idleKeepAlives,
                                    [&](const auto& m) { return m.at >= idleFrom && m.at <= idleTo; }),
              3);
    EXPECT_LT(longestSilence(idleKeepAlives, idleFrom, idleTo), kWatchdog);

    // A batch that lasts several periods, a good part of them in its moves, each of which waits for the disk.
    constexpr int kBurst = 600;
    const auto burstFrom = std::chrono::system_clock::now();
    for (int i = 3; i < 3 + kBurst; ++i) writeBytes(folders.inbox / scanNamed(i), jpegContent(i, 3000));
    ASSERT_TRUE(eventually([&] {
        socket.read();
        return entriesOf(folders.done).size() == 3 + kBurst;
    })) << watch.child().errSoFar();
    const auto burstTo = std::chrono::system_clock::now();
    const std::string counted =
        "STATUS=stored " + std::to_string(3 + kBurst) + ", failed 0, waiting 0; database ok";
    ASSERT_TRUE(eventually([&] { return !saying(socket.read(), counted).empty(); }));
    EXPECT_LT(longestSilence(saying(socket.read(), "WATCHDOG=1"), burstFrom, burstTo), kWatchdog)
        << "the batch took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(burstTo - burstFrom).count() << " ms";

    EXPECT_TRUE(watch.stop(SIGTERM).exitedWith(0));
    messages = socket.read();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(says(messages.back(), "STOPPING=1")) << messages.back().text;
}

// No transaction stays open between batches: an old open transaction would hold back the server's
// garbage collection for everyone. The attachment to a server stays, so that a batch does not pay for
// an attach; a local file is let go, since the embedded engine locks it for the process that holds it.
TEST(WatchService, KeepsItsAttachmentToAServerButNoTransactionWhileIdle) {
    const testsupport::TestDatabase database{{testsupport::Access::Server}};
    DropFolders folders;
    writeBytes(folders.inbox / scanNamed(1), jpegContent(1, 3000));
    WatchProcess watch(database, folders);
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / scanNamed(1)); }))
        << watch.child().errSoFar();

    testsupport::SqlProbe probe(database);
    const auto attachmentsOf = [&probe](pid_t pid) {
        probe.commit();  // the monitoring tables are a snapshot taken once per transaction
        return probe
            .scalar("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PID = ?",
                    {static_cast<std::int32_t>(pid)})
            .integer();
    };
    const auto transactionsOf = [&probe](pid_t pid) {
        probe.commit();
        return probe
            .scalar(
                "select count(*) from MON$TRANSACTIONS t join MON$ATTACHMENTS a"
                " on a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID where a.MON$REMOTE_PID = ?",
                {static_cast<std::int32_t>(pid)})
            .integer();
    };
    // The probe's own attachment and transaction show: the server does tell the client's process.
    ASSERT_GE(attachmentsOf(::getpid()), 1);
    ASSERT_GE(transactionsOf(::getpid()), 1);
    // Through more than one rescan (1.2 s here), which looks at the folder and not at the database.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(attachmentsOf(watch.child().pid()), 1);
        ASSERT_EQ(transactionsOf(watch.child().pid()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    writeBytes(folders.inbox / scanNamed(2), jpegContent(2, 3000));
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / scanNamed(2)); }))
        << watch.child().errSoFar();
    EXPECT_EQ(watchtest::storedBytes(database, scanNamed(2)), jpegContent(2, 3000));
    EXPECT_EQ(attachmentsOf(watch.child().pid()), 1);
    EXPECT_EQ(transactionsOf(watch.child().pid()), 0);
    EXPECT_TRUE(watch.stop().exitedWith(0));
}

// Whether the process reads kernel events of the folder.
bool readsFolderEvents(pid_t pid) {
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        if (fs::read_symlink(fd.path(), error) == "anon_inode:inotify") return true;
    }
    return false;
}

// Polling where asked for, and by default on a FUSE mount (as a network share may be), even on a file
// system that gives events; events otherwise, and the start line says which.
TEST(WatchService, PollsOrReadsEvents) {
    testsupport::TmpfsMount tmpfs(16 << 20, false);
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.problem();
    testsupport::FuseMount fuse;
    ASSERT_TRUE(fuse.mounted()) << fuse.problem();
    struct Case {
        const char* what;
        const fs::path* mount;
        std::vector<std::string> options;
        const char* startLine;
        bool events;
    };
    const std::vector<Case> cases = {
        {"always, on a tmpfs",
         &tmpfs.path(),
         {"--poll=always", "--poll-interval=0.2"},
         "(polling every 0.2 s)",
         false},
        {"by default on a FUSE mount",
         &fuse.path(),
         {"--poll-interval=0.2"},
         "(polling every 0.2 s, a network file system)",
         false},
        {"by default on a local disk", nullptr, {}, "(file-system events)", true},
        {"never", nullptr, {"--poll=never"}, "(file-system events)", true},
    };
    const testsupport::TestDatabase database;
    int scan = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path under = c.mount ? *c.mount / std::to_string(scan) : fs::path();
        if (c.mount) fs::create_directory(under);
        const DropFolders folders = c.mount ? DropFolders(under) : DropFolders();
        // --rescan 60: the full looks on the timer would find the file too, however it was watched.
        std::vector<std::string> options = c.options;
        options.emplace_back("--rescan=60");
        WatchProcess watch(database, folders, options);
        const std::string name = scanNamed(++scan);
        ASSERT_TRUE(eventually([&] {
            return watch.child().errSoFar().find(c.startLine) != std::string::npos;
        })) << watch.child().errSoFar();
        EXPECT_EQ(readsFolderEvents(watch.child().pid()), c.events);
        writeBytes(folders.inbox / name, jpegContent(scan, 4000));
        ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / name); })) << watch.child().errSoFar();
        EXPECT_TRUE(watchtest::storedBytes(database, name) == jpegContent(scan, 4000))
            << watchtest::rowsNamed(database, name) << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
}

// SIGHUP looks through the folder at once. A write through the file's link in another folder is no
// event of the watched folder (inotify reports to a folder only what is done through it): here it
// changes a stored file that could not move, which the watch holds back until it changes; only the
// look that SIGHUP asks for can see it.
TEST(WatchService, HangUpLooksAtOnce) {
    const testsupport::TestDatabase database;
    DropFolders folders;
    const std::string name = scanNamed(1);
    const std::string second = jpegContent(2, 9000);
    writeBytes(folders.inbox / name, jpegContent(1, 8000));
    writeBytes(folders.done / name, "an older scan");
    WatchProcess watch(database, folders, {"--poll=never", "--rescan=60"});
    const auto kept = [&] { return countOf(watch.child().outSoFar(), "kept    " + name); };
    ASSERT_TRUE(eventually([&] { return kept() == 1; })) << watch.child().errSoFar();

    const fs::path elsewhere = folders.root.path() / name;
    fs::create_hard_link(folders.inbox / name, elsewhere);
    writeBytes(elsewhere, second);
    fs::remove(elsewhere);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several settle times
    ASSERT_EQ(kept(), 1) << "the change was seen without SIGHUP: this test shows nothing";
    EXPECT_EQ(watchtest::rowsNamed(database, name), 1);

    watch.child().kill(SIGHUP);
    ASSERT_TRUE(eventually([&] { return kept() == 2; })) << watch.child().outSoFar();
    EXPECT_EQ(watchtest::rowsNamed(database, name), 2);
    testsupport::SqlProbe probe(database);
    EXPECT_TRUE(
        probe.blob("select first 1 ATTACHMENT from ATTACHMENTS where ORIGINAL_FILENAME = ? order by ID desc",
                   {name}) == second);
    EXPECT_TRUE(watch.stop().exitedWith(0));
}

}  // namespace
