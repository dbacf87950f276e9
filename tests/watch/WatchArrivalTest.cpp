#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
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
using watchtest::WatchProcess;
using namespace std::chrono_literals;

// Long enough for a loaded machine to see what it should, short beside the default minute.
constexpr auto kSoon = 15s;

std::string scanNamed(const std::string& tag) { return "7001011234_2005-03-14_" + tag + ".jpg"; }

// The watch in a child process that tells systemd's notifications to a socket of the test.
struct NotifiedWatch {
    NotifiedWatch(const testsupport::TestDatabase& database, const DropFolders& folders,
                  std::vector<std::string> options)
        : watch(database, folders, std::move(options), {socket.environment()}) {}

    // READY=1: the listing at start is over and the folder's events are read.
    bool ready() {
        return eventually([&] {
            return std::ranges::any_of(socket.read(), [](const watchtest::NotifySocket::Message& message) {
                return message.text.find("READY=1") != std::string::npos;
            });
        });
    }
    testsupport::ChildProcess& child() { return watch.child(); }
    testsupport::ChildExit stop() { return watch.stop(); }

    watchtest::NotifySocket socket;
    WatchProcess watch;
};

void append(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A copy over a network share or a scanner's upload: three parts, the file closed after each, each
// pause shorter than the settle time and the whole longer. With events every part is told; with
// polling only the listing at start sees the file, and the look just before it is taken sees the
// later parts.
TEST(WatchArrival, AWriterThatClosesBetweenItsPartsIsStoredWholeAndOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"events", {"--poll=never"}},
        {"polling", {"--poll=always", "--poll-interval=600"}},
    };
    const testsupport::TestDatabase database;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropFolders folders;
        const std::string name = scanNamed(std::string("parts-") + c.what);
        const std::string whole = jpegContent(7, 90000);
        const std::size_t third = whole.size() / 3;
        append(folders.inbox / name, whole.substr(0, third));
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--settle=2.5", "--rescan=60"});
        WatchProcess watch(database, folders, options);
        // The file is there at start: it is listed right after this line, and ready follows its batch.
        ASSERT_TRUE(eventually([&] {
            return watch.child().errSoFar().find("watching") != std::string::npos;
        })) << watch.child().errSoFar();
        for (const std::string& part : {whole.substr(third, third), whole.substr(2 * third)}) {
            std::this_thread::sleep_for(1500ms);
            append(folders.inbox / name, part);
        }
        ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / name); }, kSoon))
            << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
        EXPECT_EQ(watchtest::storedBytes(database, name), whole) << watchtest::rowsNamed(database, name);
        EXPECT_EQ(testsupport::readBytes(folders.done / name), whole);
        EXPECT_TRUE(entriesOf(folders.inbox).empty());
    }
}

// Each way a file can arrive unseen by a look at the folder at start: renamed in while the next full
// look is an hour away; lost in an event queue that overflowed; changed where no event of the folder
// tells (through a link of the file in another folder), which only the periodic look sees.
TEST(WatchArrival, FilesThatNoListingAtStartSawAreStored) {
    const testsupport::TestDatabase database;
    {
        SCOPED_TRACE("renamed in");
        DropFolders folders;
        const std::string name = scanNamed("renamed");
        NotifiedWatch watch(database, folders, {"--poll=never", "--rescan=60"});
        ASSERT_TRUE(watch.ready()) << watch.child().errSoFar();
        writeBytes(folders.base / name, jpegContent(1, 5000));
        fs::rename(folders.base / name, folders.inbox / name);
        EXPECT_TRUE(eventually([&] { return fs::exists(folders.done / name); }, kSoon))
            << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
    {
        SCOPED_TRACE("after an overflow");
        std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
        std::size_t queued = 0;
        ASSERT_TRUE(limit >> queued);
        DropFolders folders;
        const std::string name = scanNamed("overflow");
        NotifiedWatch watch(database, folders, {"--poll=never", "--rescan=60"});
        ASSERT_TRUE(watch.ready()) << watch.child().errSoFar();
        // Stopped, it reads no event: writes that take turns between two other files (the kernel
        // folds an event into the one before it only when they are alike) fill its queue, and the
        // scan's own events are lost.
        watch.child().kill(SIGSTOP);
        {
            std::ofstream first(folders.inbox / "noise-a.txt"), second(folders.inbox / "noise-b.txt");
            for (std::size_t i = 0; i < queued / 2 + 100; ++i) {
                first << 'a' << std::flush;
                second << 'b' << std::flush;
            }
        }
        writeBytes(folders.inbox / name, jpegContent(2, 5000));
        watch.child().kill(SIGCONT);
        EXPECT_TRUE(eventually([&] { return fs::exists(folders.done / name); }, kSoon))
            << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
    {
        SCOPED_TRACE("by the periodic look");
        DropFolders folders;
        const std::string name = scanNamed("linked");
        writeBytes(folders.inbox / name, "");
        WatchProcess watch(database, folders, {"--poll=never", "--rescan=0.02"});
        // Empty, it fails and stays, held back until it changes.
        ASSERT_TRUE(eventually([&] { return countOf(watch.child().outSoFar(), "fail    " + name) == 1; }))
            << watch.child().outSoFar();
        const fs::path elsewhere = folders.base / name;
        fs::create_hard_link(folders.inbox / name, elsewhere);
        writeBytes(elsewhere, jpegContent(3, 5000));
        fs::remove(elsewhere);
        EXPECT_TRUE(eventually([&] { return fs::exists(folders.done / name); }, kSoon))
            << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
        EXPECT_EQ(watchtest::storedBytes(database, name), jpegContent(3, 5000));
    }
}

// Names the watch does not take, arriving while it runs, give no batch: a file that is no "*.jpg",
// and a hidden one that a scanner renames once it is done. Each scan is dropped after them, so they
// have settled by the time its batch is taken: what tells that they were never taken is the watch's
// own account, whatever the batches' grouping. A hidden name in a batch would give an entry (it fails,
// its EGN begins with the dot), and a file taken stays among those waiting until it is gone.
TEST(WatchArrival, NamesItDoesNotTakeGiveNoBatch) {
    const testsupport::TestDatabase database;
    DropFolders folders;
    NotifiedWatch watch(database, folders, {"--poll=never", "--rescan=60"});
    ASSERT_TRUE(watch.ready()) << watch.child().errSoFar();
    const std::string hidden = "." + scanNamed("hidden");
    writeBytes(folders.inbox / "notes.txt", "not a scan");
    writeBytes(folders.inbox / hidden, jpegContent(1, 4000));
    for (const char* tag : {"first", "second"}) {
        writeBytes(folders.inbox / scanNamed(tag), jpegContent(2, 4000));
        ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / scanNamed(tag)); }, kSoon))
            << watch.child().outSoFar();
    }
    const auto end = watch.stop();
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_NE(end.out.find("watch stopped: stored 2, failed 0, waiting 0\n"), std::string::npos) << end.out;
    EXPECT_EQ(countOf(end.out, hidden), 0u) << end.out;
    EXPECT_EQ(countOf(end.out, " entry: ") + countOf(end.out, " entries: "), 2u) << end.out;
    EXPECT_EQ(entriesOf(folders.inbox), (std::set<std::string>{"notes.txt", hidden}));
    EXPECT_EQ(watchtest::rowsNamed(database, hidden), 0);
}

}  // namespace
