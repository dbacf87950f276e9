#include <gtest/gtest.h>

#include "tests/reliability/KillPoints.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// The fixture's two rows and thirty more, one with an empty BLOB and one
// without any, sizes around the segment limit and a few larger ones.
std::vector<Original> fillDatabase(const fs::path& database) {
    const std::vector<std::size_t> sizes = {65535,  65536, 65537,  1,     300000, 1048576, 7,
                                            250000, 0,     90000,  12345, 200000, 400000,  65535,
                                            2,      80000, 131072, 5000,  777777, 3000,    60000,
                                            100,    44444, 500000, 16384, 16385,  9};
    std::vector<Original> originals = addAttachments(database, sizes, testSeed() + 1);
    auto probe = embeddedProbe(database);
    originals.push_back({insertAttachment(*probe, "6504047777_2008-08-08_null.jpg", std::nullopt),
                         "6504047777_2008-08-08_null.jpg", std::nullopt});
    return originals;
}

TEST(KillDuringExtraction, EveryScanStaysWholeInItsRowOrItsFileAndTheNextRunFinishes) {
    const DatabaseTemplate practice;
    const std::vector<Original> originals = fillDatabase(practice.source().file());
    const DriverHome home;
    auto extraction = [&](const fs::path& database, const fs::path& folder) {
        return home.options({"extract", database.string(), folder.string() + "/", "--progress"});
    };

    const testsupport::TempDir reference;
    const fs::path referenceDb = practice.copyTo(reference.path());
    const fs::path referenceFolder = reference.path() / "out";
    fs::create_directories(referenceFolder);
    const auto started = std::chrono::steady_clock::now();
    auto result = testsupport::runChild(kDriver, extraction(referenceDb, referenceFolder), 300s);
    const auto fullRun =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(result.exitedWith(0)) << result.summary();
    ASSERT_TRUE(hasLine(result.out, kExtractionFinished)) << result.out;
    const std::size_t steps = linesWith(result.out, "progress|").size();
    const ExtractionState complete = checkNothingLost(referenceDb, referenceFolder, originals);
    EXPECT_EQ(complete.filesWritten, static_cast<int>(originals.size()) - 2);
    EXPECT_EQ(complete.rowsReplaced, complete.filesWritten);
    EXPECT_EQ(complete.strayFiles, 0);

    int filesBeforeKill = 0, rowsReplacedBeforeKill = 0, strayFiles = 0;
    const int orphanPages = killTrials(
        practice, "extraction", "row", steps, fullRun,
        [&](const fs::path& database, const fs::path& place) {
            fs::create_directories(place / "out");
            return extraction(database, place / "out");
        },
        [&](const fs::path& database, const fs::path& place, bool) {
            const fs::path folder = place / "out";
            const ExtractionState killed = checkNothingLost(database, folder, originals);
            filesBeforeKill += killed.filesWritten;
            rowsReplacedBeforeKill += killed.rowsReplaced;

            result = testsupport::runChild(kDriver, extraction(database, folder), 300s);
            EXPECT_TRUE(result.exitedWith(0)) << result.summary();
            EXPECT_TRUE(hasLine(result.out, kExtractionFinished)) << result.out;
            const ExtractionState finished = checkNothingLost(database, folder, originals);
            EXPECT_EQ(finished.filesWritten, static_cast<int>(originals.size()) - 2);
            strayFiles += finished.strayFiles;
        });
    report("extraction kill outcomes",
           std::to_string(filesBeforeKill) + " files written and " + std::to_string(rowsReplacedBeforeKill) +
               " rows replaced by \"A\" before the kills; " + std::to_string(strayFiles) +
               " temporary files left by killed runs; " + std::to_string(orphanPages) +
               " orphan pages in all, no validation error");
}

// A point of a run where a kill is made to land, and what stands there:
// files written, rows whose "A" is committed.
struct KillPoint {
    const char* where;
    std::string pause;  // the driver's option
    int filesWritten;
    int rowsReplaced;
};

// The kill lands at each point of the run on purpose. The folder is flushed
// once, before the commit: until the commit no row becomes "A", however many
// files stand; after it every row whose file stands is "A". Either way every
// scan is whole somewhere, and the next run finishes.
TEST(KillDuringExtraction, AKillAtEachPointOfTheRunLeavesEveryScanWholeAndNoRowAWithoutItsFile) {
    const DatabaseTemplate practice;
    // The fixture's two rows (one without a BLOB) and three more.
    const std::vector<Original> originals =
        addAttachments(practice.source().file(), {65536, 300000, 7}, testSeed() + 2);
    const int withContent = static_cast<int>(originals.size()) - 1;
    const DriverHome home;
    const std::vector<KillPoint> points = {
        {"before the first row", "--pause-after-step=0", 0, 0},
        {"between rows", "--pause-after-step=2", 1, 0},
        {"between the last row and the commit", "--pause-after-step=" + std::to_string(originals.size()),
         withContent, 0},
        {"after the commit", "--pause-at-message", withContent, withContent},
    };

    int noRowReplaced = 0, everyRowReplaced = 0;
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.where);
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const fs::path folder = place.path() / "out";
        fs::create_directories(folder);
        killWhenPaused(home.options({"extract", database.string(), folder.string() + "/", point.pause}));
        EXPECT_EQ(validateDatabase(database).errors, "");
        const ExtractionState killed = checkNothingLost(database, folder, originals);
        EXPECT_EQ(killed.filesWritten, point.filesWritten);
        EXPECT_EQ(killed.rowsReplaced, point.rowsReplaced);
        EXPECT_EQ(killed.strayFiles, 0);
        if (killed.rowsReplaced == 0) ++noRowReplaced;
        if (killed.rowsReplaced == withContent) ++everyRowReplaced;

        const auto result = testsupport::runChild(
            kDriver, home.options({"extract", database.string(), folder.string() + "/"}), 300s);
        EXPECT_TRUE(result.exitedWith(0)) << result.summary();
        EXPECT_TRUE(hasLine(result.out, kExtractionFinished)) << result.out;
        const ExtractionState finished = checkNothingLost(database, folder, originals);
        EXPECT_EQ(finished.filesWritten, withContent);
        // A row whose file the killed run left is skipped: it keeps its scan.
        EXPECT_EQ(finished.rowsReplaced, withContent - point.filesWritten + point.rowsReplaced);
    }
    EXPECT_EQ(noRowReplaced, 3);
    EXPECT_EQ(everyRowReplaced, 1);
    report("extraction kill points", std::to_string(noRowReplaced) + " killed with no row replaced, " +
                                         std::to_string(everyRowReplaced) + " with every row replaced");
}

}  // namespace
}  // namespace reliability
