#include <gtest/gtest.h>

#include <csignal>
#include <thread>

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

// The folders are flushed once, before the commit: a kill after the last file
// is in place and its row posted, but before the commit, leaves every file
// whole and no row "A", and the next run finishes.
TEST(KillDuringExtraction, BetweenTheLastFileAndTheCommitNoRowBecomesA) {
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const std::vector<Original> originals = addAttachments(database, {65536, 300000, 7}, testSeed() + 2);
    const fs::path folder = place.path() / "out";
    fs::create_directories(folder);
    const DriverHome home;
    const std::string lastStep = "--pause-after-step=" + std::to_string(originals.size());

    {
        testsupport::ChildProcess child(
            kDriver, home.options({"extract", database.string(), folder.string() + "/", lastStep}));
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (child.running() && !hasLine(child.outSoFar(), "paused") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(hasLine(child.outSoFar(), "paused")) << child.outSoFar() << child.errSoFar();
        child.kill(SIGKILL);
        EXPECT_EQ(child.wait(60s).signal, SIGKILL);
    }
    EXPECT_EQ(validateDatabase(database).errors, "");
    const ExtractionState killed = checkNothingLost(database, folder, originals);
    EXPECT_EQ(killed.filesWritten, static_cast<int>(originals.size()) - 1) << "one fixture row has no BLOB";
    EXPECT_EQ(killed.rowsReplaced, 0);
    EXPECT_EQ(killed.strayFiles, 0);

    const auto result = testsupport::runChild(
        kDriver, home.options({"extract", database.string(), folder.string() + "/"}), 300s);
    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_TRUE(hasLine(result.out, kExtractionFinished)) << result.out;
    EXPECT_EQ(checkNothingLost(database, folder, originals).filesWritten,
              static_cast<int>(originals.size()) - 1);
}

}  // namespace
}  // namespace reliability
