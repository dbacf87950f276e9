#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/CallRecording.h"
#include "tests/watch/NotifySocket.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The scans arrive whole, as a scanner that writes under another name and renames drops them.
void drop(const std::vector<Scan>& scans, const fs::path& from, const fs::path& inbox) {
    for (const Scan& scan : scans) {
        fs::copy_file(from / scan.name, inbox / ("." + scan.name));
        fs::rename(inbox / ("." + scan.name), inbox / scan.name);
    }
}

// A watch of a drop folder over a private server, which the tests stop and start again.
class WatchServerOutage : public testing::Test {
  protected:
    WatchServerOutage() {
        for (const fs::path& folder : {inbox, done, work.path() / "home"}) fs::create_directory(folder);
    }

    // The watch with short times, its account and home, and the environment given.
    testsupport::ChildOptions watchOptions(
        const std::string& retryMax, std::vector<std::pair<std::string, std::string>> environment) const {
        testsupport::ChildOptions options;
        options.arguments = {"watch",
                             "--settle=0.1",
                             "--rescan=0.02",
                             "--retry-max=" + retryMax,
                             "--move-to",
                             done.string(),
                             server.connectionName(database),
                             inbox.string()};
        options.environment = {{"HOME", (work.path() / "home").string()},
                               {"XDG_CONFIG_HOME", (work.path() / "home" / "config").string()},
                               {"ISC_USER", server.settings().userName},
                               {"ISC_PASSWORD", server.settings().password}};
        // What is given takes the place of these.
        for (auto& variable : environment) {
            const auto same = std::ranges::find(options.environment, variable.first,
                                                &std::pair<std::string, std::string>::first);
            if (same != options.environment.end())
                *same = std::move(variable);
            else
                options.environment.push_back(std::move(variable));
        }
        return options;
    }

    PrivateServer server;
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const fs::path database = practice.copyTo(work.path());
    const fs::path inbox = work.path() / "inbox";
    const fs::path done = work.path() / "done";
};

// The server goes down while a batch may run and more scans arrive, and stays down for a few tries:
// every batch fails whole and is tried again after 1 s, 2 s, then --retry-max; the failing is told
// once, the recovery once; afterwards every scan is stored once.
TEST_F(WatchServerOutage, EveryScanIsStoredOnceAndTheFailureIsToldOnceWhenItStartsAndOnceWhenItEnds) {
    const fs::path made = work.path() / "scans";
    const std::vector<Scan> before =
        writeScans(made, std::vector<std::size_t>(4, 20000), testSeed() + 6, "b");
    const std::vector<Scan> during =
        writeScans(made, std::vector<std::size_t>(40, 50000), testSeed() + 7, "d");
    const std::vector<Scan> down = writeScans(made, std::vector<std::size_t>(4, 20000), testSeed() + 8, "o");
    const auto inDone = [this](const std::vector<Scan>& scans) {
        return std::ranges::all_of(scans, [&](const Scan& scan) { return fs::exists(done / scan.name); });
    };
    const auto waitFor = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return condition();
    };

    watchtest::NotifySocket notify;
    const testsupport::ChildOptions options = watchOptions("2", {notify.environment()});
    drop(before, made, inbox);
    testsupport::ChildProcess watch(QUORVANE_CLI, options);
    ASSERT_TRUE(waitFor([&] { return inDone(before); })) << watch.errSoFar();

    drop(during, made, inbox);
    server.stop(SIGKILL);
    drop(down, made, inbox);
    // The status that each failed try sends, as systemd would receive it.
    std::vector<std::chrono::system_clock::time_point> tries;
    while (tries.size() < 4) {
        const auto message = notify.next(60s);
        ASSERT_TRUE(message) << watch.errSoFar();
        if (message->text.starts_with("STATUS=") && message->text.find("failing") != std::string::npos)
            tries.push_back(message->at);
    }
    server.start();
    ASSERT_TRUE(waitFor([&] { return inDone(during) && inDone(down); })) << watch.errSoFar();
    watch.kill(SIGTERM);
    const auto end = watch.wait(60s);

    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.err, "batches fail"), 1u) << end.err;
    EXPECT_EQ(countOf(end.err, "batches succeed again"), 1u) << end.err;
    std::vector<long> waits;
    for (std::size_t i = 1; i < tries.size(); ++i)
        waits.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(tries[i] - tries[i - 1]).count());
    const std::vector<long> expected{1000, 2000, 2000};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        // Never sooner; later only by what a loaded machine adds to a timer and a refused connection.
        EXPECT_GE(waits[i], expected[i] - 20) << "wait " << i;
        EXPECT_LE(waits[i], expected[i] * 5 / 4 + 250) << "wait " << i;
    }
    report("watch through a server outage", "waits between failed tries " + std::to_string(waits[0]) + ", " +
                                                std::to_string(waits[1]) + ", " + std::to_string(waits[2]) +
                                                " ms with --retry-max=2");

    std::map<std::string, int> rows;
    {
        testsupport::SqlProbe probe(server.settings(), server.connectionName(database));
        for (const StoredRow& row : readRows(probe)) {
            if (row.id <= 2) continue;
            rows[row.name] += 1;
            EXPECT_EQ(row.blob, testsupport::readBytes(made / row.name)) << row.name;
        }
    }
    for (const auto* scans : {&before, &during, &down})
        for (const Scan& scan : *scans) EXPECT_EQ(rows[scan.name], 1) << scan.name;
    EXPECT_EQ(rows.size(), before.size() + during.size() + down.size());
    EXPECT_TRUE(fs::is_empty(inbox));
    EXPECT_EQ(validateDatabase(server.connectionName(database), server.settings()).errors, "");
}

// A server that is not up yet when the watch starts, as at boot: the start waits for it with the
// batches' doubling wait, told once in a line and meanwhile in the status, and READY=1 follows the
// first pass once the server answers. The login refused is a mistake of its own, told at once.
TEST_F(WatchServerOutage, TheStartWaitsForTheServer) {
    const std::vector<Scan> scans =
        writeScans(inbox, std::vector<std::size_t>(3, 20000), testSeed() + 10, "w");
    server.stop();
    watchtest::NotifySocket notify;
    testsupport::ChildProcess watch(QUORVANE_CLI, watchOptions("2", {notify.environment()}));
    std::vector<std::chrono::system_clock::time_point> tries;
    while (tries.size() < 3) {
        const auto message = notify.next(60s);
        ASSERT_TRUE(message) << watch.errSoFar();
        ASSERT_EQ(message->text.find("READY=1"), std::string::npos) << "ready before the server answered";
        if (message->text.starts_with("STATUS=waiting for the database server")) tries.push_back(message->at);
    }
    const auto wait = [&](std::size_t i) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(tries[i] - tries[i - 1]).count();
    };
    EXPECT_GE(wait(1), 1000 - 20);
    EXPECT_GE(wait(2), 2000 - 20);
    EXPECT_TRUE(watch.running());
    EXPECT_TRUE(testsupport::entriesOf(done).empty());
    // A look asked for while the start waits runs no batch: the table has not told yet what it holds.
    watch.kill(SIGHUP);
    std::this_thread::sleep_for(1500ms);

    server.start();
    bool ready = false;
    while (!ready) {
        const auto message = notify.next(60s);
        ASSERT_TRUE(message) << watch.errSoFar();
        ready = message->text.find("READY=1") != std::string::npos;
    }
    // READY=1 comes once the files present at start are stored.
    for (const Scan& scan : scans) EXPECT_TRUE(fs::exists(done / scan.name)) << scan.name;
    watch.kill(SIGTERM);
    const auto end = watch.wait(60s);
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.err, "waiting for the database server"), 1u) << end.err;
    EXPECT_EQ(countOf(end.err, "the database server answers"), 1u) << end.err;
    EXPECT_EQ(countOf(end.err, "batches fail"), 0u) << end.err;

    const auto refused = testsupport::runChild(
        QUORVANE_CLI, watchOptions("2", {{"ISC_PASSWORD", "not-" + server.settings().password}}), 60s);
    EXPECT_TRUE(refused.exitedWith(77)) << refused.summary();
    EXPECT_EQ(countOf(refused.err, "waiting"), 0u) << refused.err;
}

// The server dies while the answer to the batch's commit is on its way: the batch counts as failed and
// its files stay, but its rows are committed. The next try, once the server is back, finds them stored
// and moves them; none is stored twice.
TEST_F(WatchServerOutage, ABatchThatFailsAfterItsCommitIsNotStoredAgain) {
    const std::vector<Scan> scans =
        writeScans(inbox, std::vector<std::size_t>(5, 30000), testSeed() + 9, "c");

    // The watch's first commit is that of its start, when it reads what the table holds.
    const testsupport::CallRecording recording(inbox, "lose-commit:2");
    const testsupport::ChildOptions options = watchOptions("1", recording.environment());
    testsupport::ChildProcess watch(QUORVANE_CLI, options);
    const auto stopped = [&recording] {
        const auto calls = recording.calls();
        return std::ranges::find(calls, "stopped") != calls.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!stopped() && watch.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(stopped()) << watch.errSoFar();

    server.stop(SIGKILL);
    watch.kill(SIGCONT);
    while (countOf(watch.errSoFar(), "batches fail") == 0 && watch.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(countOf(watch.errSoFar(), "batches fail"), 1u) << watch.errSoFar();
    EXPECT_TRUE(testsupport::entriesOf(done).empty());
    server.start();
    while (testsupport::entriesOf(done).size() < scans.size() && watch.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    watch.kill(SIGTERM);
    const auto end = watch.wait(60s);

    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.out, "already stored as row"), scans.size()) << end.out;
    testsupport::SqlProbe probe(server.settings(), server.connectionName(database));
    std::map<std::string, int> rows;
    for (const StoredRow& row : readRows(probe))
        if (row.id > 2) rows[row.name] += 1;
    for (const Scan& scan : scans) {
        EXPECT_EQ(rows[scan.name], 1) << scan.name;
        EXPECT_EQ(testsupport::readBytes(done / scan.name), scan.bytes) << scan.name;
    }
    EXPECT_TRUE(fs::is_empty(inbox));
}

}  // namespace
}  // namespace reliability
