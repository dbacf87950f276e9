#include <gtest/gtest.h>

#include <map>

#include "tests/reliability/KillPoints.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// Sizes around the 16-bit segment limit and the 256 KiB read buffer, and a
// few larger files, so that a kill can land inside a BLOB as well as between rows.
const std::vector<std::size_t> kScanSizes = {1,      700,    65535, 65536,   65537,   131072, 262143, 262144,
                                             262145, 400000, 1,     2048,    90000,   3,      777777, 50000,
                                             123456, 65535,  8,     300000,  1500000, 4096,   60000,  10,
                                             250000, 99999,  512,   1048576, 33,      200000};

// The rows the runs added beside the fixture's two: every one holds the whole
// file of its name, and FILE_SIZE is that file's length. Gives how often each
// file was imported.
std::map<std::string, int> checkImportedRows(testsupport::SqlProbe& probe, const std::vector<Scan>& scans) {
    std::map<std::string, const Scan*> byName;
    for (const Scan& scan : scans) byName[scan.name] = &scan;
    std::map<std::string, int> counts;
    for (const StoredRow& row : readRows(probe)) {
        if (row.id <= 2) continue;
        const auto scan = byName.find(row.name);
        if (scan == byName.end()) {
            ADD_FAILURE() << "row " << row.id << " names no file of the folder: " << row.name;
            continue;
        }
        ++counts[row.name];
        const std::string& expected = scan->second->bytes;
        EXPECT_TRUE(row.blob && *row.blob == expected)
            << "row " << row.id << " (" << row.name << ") holds " << (row.blob ? row.blob->size() : 0)
            << " bytes that are not the file's " << expected.size();
        EXPECT_EQ(row.fileSize, static_cast<std::int32_t>(expected.size())) << "FILE_SIZE of row " << row.id;
    }
    return counts;
}

TEST(KillDuringImport, ARunKilledAnywhereLeavesAllOrNothingAndTheNextRunImportsEachFileOnce) {
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const fs::path folder = work.path() / "scans";
    const std::vector<Scan> scans = writeScans(folder, kScanSizes, testSeed());
    const DriverHome home;

    auto import = [&](const fs::path& database) {
        return home.options({"import", database.string(), folder.string(), "--progress"});
    };
    auto runToEnd = [&](const fs::path& database) {
        const auto result = testsupport::runChild(kDriver, import(database), 300s);
        EXPECT_TRUE(result.exitedWith(0)) << result.summary();
        EXPECT_TRUE(hasLine(result.out, kImportFinished)) << result.out;
        return result;
    };

    // A complete run: the steps and the time over which the kills are spread.
    const testsupport::TempDir reference;
    const fs::path referenceDb = practice.copyTo(reference.path());
    const auto started = std::chrono::steady_clock::now();
    const std::size_t steps = linesWith(runToEnd(referenceDb).out, "progress|").size();
    const auto fullRun =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    {
        auto probe = embeddedProbe(referenceDb);
        for (const auto& [name, count] : checkImportedRows(*probe, scans)) EXPECT_EQ(count, 1) << name;
        EXPECT_EQ(countRows(*probe), static_cast<std::int64_t>(2 + scans.size()));
    }

    int nothingCommitted = 0, everythingCommitted = 0, endedBeforeTheKill = 0;
    const int orphanPages = killTrials(
        practice, "import", "file", steps, fullRun,
        [&](const fs::path& database, const fs::path&) { return import(database); },
        [&](const fs::path& database, const fs::path&, bool ended) {
            if (ended) ++endedBeforeTheKill;
            int committedRuns = 0;
            {
                auto probe = embeddedProbe(database);
                const auto counts = checkImportedRows(*probe, scans);
                // Nothing is committed before the end of a run, and then all of it at once.
                EXPECT_TRUE(counts.empty() || counts.size() == scans.size())
                    << counts.size() << " files committed";
                for (const auto& [name, count] : counts) EXPECT_EQ(count, 1) << name;
                committedRuns = counts.empty() ? 0 : 1;
            }
            (committedRuns == 0 ? nothingCommitted : everythingCommitted) += 1;

            runToEnd(database);
            auto probe = embeddedProbe(database);
            const auto counts = checkImportedRows(*probe, scans);
            EXPECT_EQ(counts.size(), scans.size());
            for (const auto& [name, count] : counts) EXPECT_EQ(count, committedRuns + 1) << name;
        });
    report("import kill outcomes",
           std::to_string(nothingCommitted) + " killed with nothing committed, " +
               std::to_string(everythingCommitted) + " with the whole run committed (" +
               std::to_string(endedBeforeTheKill) + " of them had ended before the kill); " +
               std::to_string(orphanPages) + " orphan pages in all, no validation error");
}

// A point of a run where a kill is made to land, and whether the run's rows
// are committed there.
struct KillPoint {
    const char* where;
    std::string pause;  // the driver's option
    bool committed;
};

// The kill lands at each point of the run on purpose: before the first post,
// between two posts, between the last post and the commit (nothing of the
// run is there after it), and after the commit (all of it is).
TEST(KillDuringImport, AKillAtEachPointOfTheRunLeavesAllOrNothingAsThatPointHasCommitted) {
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const fs::path folder = work.path() / "scans";
    const std::vector<Scan> scans = writeScans(folder, {1, 70000, 300000, 5}, testSeed() + 3);
    const DriverHome home;
    const std::vector<KillPoint> points = {
        {"before the first post", "--pause-after-step=0", false},
        {"between two posts", "--pause-after-step=2", false},
        {"between the last post and the commit", "--pause-after-step=" + std::to_string(scans.size()), false},
        {"after the commit", "--pause-at-message", true},
    };

    int nothingCommitted = 0, everythingCommitted = 0;
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.where);
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        killWhenPaused(home.options({"import", database.string(), folder.string(), point.pause}));
        EXPECT_EQ(validateDatabase(database).errors, "");
        bool committed = false;
        {
            auto probe = embeddedProbe(database);
            const auto counts = checkImportedRows(*probe, scans);
            EXPECT_TRUE(counts.empty() || counts.size() == scans.size())
                << counts.size() << " files committed";
            committed = !counts.empty();
        }
        EXPECT_EQ(committed, point.committed);
        (committed ? everythingCommitted : nothingCommitted) += 1;

        const auto result = testsupport::runChild(
            kDriver, home.options({"import", database.string(), folder.string()}), 300s);
        EXPECT_TRUE(hasLine(result.out, kImportFinished)) << result.summary() << result.out;
        auto probe = embeddedProbe(database);
        const auto counts = checkImportedRows(*probe, scans);
        EXPECT_EQ(counts.size(), scans.size());
        for (const auto& [name, count] : counts) EXPECT_EQ(count, committed ? 2 : 1) << name;
    }
    EXPECT_EQ(nothingCommitted, 3);
    EXPECT_EQ(everythingCommitted, 1);
    report("import kill points", std::to_string(nothingCommitted) + " killed with nothing committed, " +
                                     std::to_string(everythingCommitted) + " with the whole run committed");
}

}  // namespace
}  // namespace reliability
