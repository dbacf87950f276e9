#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "tests/reliability/KillTrials.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/CallRecording.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;

const std::string kCli = QUORVANE_CLI;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds within = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::size_t lineCount(const std::string& out) {
    return static_cast<std::size_t>(std::ranges::count(out, '\n'));
}

// One trial's place: the database copy, the drop folder with the first scans in it, DONE, and the
// later scans, which arrive once the first batch has moved its files, as a scanner drops them.
class Place {
  public:
    Place(const DatabaseTemplate& practice, const fs::path& scans, const std::vector<Scan>& first,
          const std::vector<Scan>& later)
        : database_(practice.copyTo(dir_.path())), scans_(scans), later_(later) {
        for (const fs::path& folder : {inbox(), done(), home()}) fs::create_directory(folder);
        for (const Scan& scan : first) fs::copy_file(scans_ / scan.name, inbox() / scan.name);
    }
    ~Place() { dropLater(); }

    const fs::path& database() const { return database_; }
    fs::path inbox() const { return dir_.path() / "inbox"; }
    fs::path done() const { return dir_.path() / "done"; }
    fs::path home() const { return dir_.path() / "home"; }

    testsupport::ChildOptions watch(const Access& access) const {
        testsupport::ChildOptions options;
        options.arguments = {"watch",     "--settle=0.1",  "--rescan=0.02",        "--retry-max=2",
                             "--move-to", done().string(), access.name(database_), inbox().string()};
        options.environment = {{"HOME", home().string()},
                               {"XDG_CONFIG_HOME", (home() / "config").string()},
                               {"ISC_USER", access.account().userName},
                               {"ISC_PASSWORD", access.account().password}};
        return options;
    }

    // From another thread: the later scans arrive once DONE holds a file, or when told to.
    void dropLaterOnceDoneFills() {
        dropper_ = std::thread([this] {
            while (!dropNow_ && fs::is_empty(done())) std::this_thread::sleep_for(2ms);
            place();
        });
    }
    void dropLater() {
        dropNow_ = true;
        if (dropper_.joinable()) dropper_.join();
    }

  private:
    void place() {
        for (const Scan& scan : later_) {
            fs::copy_file(scans_ / scan.name, dir_.path() / scan.name);
            fs::rename(dir_.path() / scan.name, inbox() / scan.name);
        }
    }

    testsupport::TempDir dir_;
    fs::path database_;
    fs::path scans_;
    std::vector<Scan> later_;
    std::atomic<bool> dropNow_{false};
    std::thread dropper_;
};

std::size_t movedLines(const std::string& out) {
    std::size_t moved = 0;
    for (auto at = out.find("\nmoved   "); at != std::string::npos; at = out.find("\nmoved   ", at + 1))
        ++moved;
    return moved;
}

// Starts the watch and kills it once it has written moment.steps lines and moment.extra has passed, or,
// when this run grouped the files into fewer batches and so writes fewer lines, once it has moved
// every scan: a watch never ends by itself.
void runAndKillWatch(const testsupport::ChildOptions& options, const KillMoment& moment,
                     const std::function<bool(const std::string&)>& finished) {
    testsupport::ChildProcess watch(kCli, options);
    ASSERT_TRUE(waitFor([&] {
        const std::string out = watch.outSoFar();
        return lineCount(out) >= moment.steps || finished(out);
    })) << watch.errSoFar();
    std::this_thread::sleep_for(moment.extra);
    watch.kill(SIGKILL);
    const auto end = watch.wait(60s);
    EXPECT_EQ(end.signal, SIGKILL) << end.summary();
}

// The recorder stops the watch right after the commit of its first batch (its first commit is that
// of its start), and the kill lands there.
void killAfterTheFirstBatchsCommit(testsupport::ChildOptions options, const fs::path& inbox) {
    const testsupport::CallRecording recording(inbox, "stop-after-commit:2");
    const auto environment = recording.environment();
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    testsupport::ChildProcess watch(kCli, options);
    ASSERT_TRUE(waitFor([&] {
        const auto calls = recording.calls();
        return std::ranges::find(calls, "stopped") != calls.end();
    })) << watch.errSoFar();
    watch.kill(SIGKILL);
    EXPECT_EQ(watch.wait(60s).signal, SIGKILL);
}

class KillDuringWatch : public testing::TestWithParam<Way> {};

// Each trial kills the watch at a seeded moment of its output (a batch prints its lines once it has
// committed and moved) while a second wave of scans arrives, checks what it left, and starts it again.
TEST_P(KillDuringWatch, AWatchKilledAnywhereKeepsEachScanWholeAndStoredOnceAfterItsRestart) {
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const std::vector<Scan> scans = writeScans(
        work.path() / "scans",
        {65536, 4, 300000, 2048, 700000, 90000, 65537, 5000, 250000, 12, 40000, 131072}, testSeed() + 5, "w");
    const std::vector<Scan> first(scans.begin(), scans.begin() + 6);
    const std::vector<Scan> later(scans.begin() + 6, scans.end());
    const Access access(GetParam());
    const auto allDone = [&scans](const Place& place) {
        return std::ranges::all_of(scans,
                                   [&](const Scan& scan) { return fs::exists(place.done() / scan.name); });
    };

    // A whole run, to spread the kills over: until every scan is in DONE.
    std::size_t lines = 0;
    std::chrono::milliseconds runTime{0};
    {
        Place place(practice, work.path() / "scans", first, later);
        place.dropLaterOnceDoneFills();
        const auto started = std::chrono::steady_clock::now();
        testsupport::ChildProcess watch(kCli, place.watch(access));
        // Done once the last batch has printed its lines too.
        ASSERT_TRUE(waitFor([&] { return allDone(place) && movedLines(watch.outSoFar()) == scans.size(); }))
            << watch.errSoFar();
        runTime =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        lines = lineCount(watch.outSoFar());
        watch.kill(SIGTERM);
        EXPECT_TRUE(watch.wait(60s).exitedWith(0));
    }

    const int trials = trialCount();
    KillMoments moments(lines, runTime, testSeed() + 5);
    int nothingStored = 0, whileMoving = 0, orphanPages = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // The first trial's kill lands between the first batch's commit and its moves, so that some
        // stored scan is always left in FOLDER for the restart, wherever the seeded moments fall.
        const KillMoment moment = trial == 0 ? KillMoment{} : moments.next();
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed " +
                     (trial == 0 ? std::string("after the first batch's commit")
                                 : std::to_string(moment.extra.count()) + " ms after line " +
                                       std::to_string(moment.steps)));
        Place place(practice, work.path() / "scans", first, later);
        place.dropLaterOnceDoneFills();
        if (trial == 0)
            killAfterTheFirstBatchsCommit(place.watch(access), place.inbox());
        else
            runAndKillWatch(place.watch(access), moment, [&](const std::string& out) {
                return allDone(place) && movedLines(out) == scans.size();
            });
        place.dropLater();

        const Validation validation = access.validate(place.database());
        EXPECT_EQ(validation.errors, "");
        orphanPages += validation.warnings;
        std::map<std::string, int> rows;
        {
            testsupport::SqlProbe probe(access.account(), access.name(place.database()));
            for (const StoredRow& row : readRows(probe)) {
                if (row.id <= 2) continue;
                const auto scan = std::ranges::find(scans, row.name, &Scan::name);
                ASSERT_NE(scan, scans.end()) << row.name;
                EXPECT_EQ(row.blob, scan->bytes) << "partial row " << row.name;
                rows[row.name] += 1;
            }
        }
        for (const Scan& scan : scans) {
            const auto here = readBytes(place.inbox() / scan.name);
            const auto there = readBytes(place.done() / scan.name);
            EXPECT_NE(here.has_value(), there.has_value()) << scan.name << " is in neither folder or in both";
            EXPECT_TRUE(!here || *here == scan.bytes) << "partial " << scan.name;
            EXPECT_TRUE(!there || *there == scan.bytes) << "partial " << scan.name;
            EXPECT_LE(rows[scan.name], 1) << scan.name;
            EXPECT_TRUE(!there || rows[scan.name] == 1) << scan.name << " left before its row was committed";
        }
        nothingStored +=
            std::ranges::none_of(scans, [&](const Scan& scan) { return rows[scan.name] > 0; }) ? 1 : 0;
        whileMoving +=
            std::ranges::any_of(scans,
                                [&](const Scan& scan) {
                                    return rows[scan.name] == 1 && fs::exists(place.inbox() / scan.name);
                                })
                ? 1
                : 0;

        testsupport::ChildProcess again(kCli, place.watch(access));
        ASSERT_TRUE(waitFor([&] { return allDone(place); })) << again.errSoFar();
        // Once it has taken the signals for itself: before, a stop ends it as any program.
        ASSERT_TRUE(waitFor([&] { return again.errSoFar().find("watching") != std::string::npos; }))
            << again.errSoFar();
        again.kill(SIGTERM);
        const auto end = again.wait(60s);
        EXPECT_TRUE(end.exitedWith(0)) << end.summary();
        // The restart stores what has no row and moves what has one without storing it again.
        const auto toStore =
            std::ranges::count_if(scans, [&](const Scan& scan) { return rows[scan.name] == 0; });
        EXPECT_NE(end.out.find("watch stopped: stored " + std::to_string(toStore) + ", failed 0, waiting 0"),
                  std::string::npos)
            << end.out;
        testsupport::SqlProbe probe(access.account(), access.name(place.database()));
        std::map<std::string, int> after;
        for (const StoredRow& row : readRows(probe))
            if (row.id > 2) after[row.name] += 1;
        for (const Scan& scan : scans) {
            EXPECT_EQ(after[scan.name], 1) << scan.name;
            EXPECT_FALSE(fs::exists(place.inbox() / scan.name)) << scan.name;
            EXPECT_EQ(readBytes(place.done() / scan.name), scan.bytes) << scan.name;
        }
    }
    EXPECT_GT(whileMoving, 0) << "no kill left a stored scan in FOLDER";
    report(std::string("watch kill trials, ") + (GetParam() == Way::Embedded ? "embedded" : "server"),
           std::to_string(trials) + ", seed " + std::to_string(testSeed() + 5) + ", full run " +
               std::to_string(runTime.count()) + " ms in " + std::to_string(lines) +
               " lines; killed with nothing stored " + std::to_string(nothingStored) +
               ", with stored files still in FOLDER " + std::to_string(whileMoving) + "; " +
               std::to_string(orphanPages) + " orphan pages, no validation error");
}

INSTANTIATE_TEST_SUITE_P(Ways, KillDuringWatch, testing::Values(Way::Embedded, Way::Server), wayName);

}  // namespace
}  // namespace reliability
