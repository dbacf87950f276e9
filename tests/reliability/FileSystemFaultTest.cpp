#include <gtest/gtest.h>

#include <QTimer>
#include <ostream>

#include "tests/reliability/WindowUnderTest.h"
#include "tests/support/TmpfsMount.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kScan = 200 * 1024;

struct FaultCase {
    const char* name;
    bool readOnly;
    std::size_t sizeBytes;    // of the file system while the fault lasts
    int filesBeforeTheFault;  // extracted before the run stops
    std::size_t stoppedAt;    // the row it stops at, among the originals
    const char* failure;      // the error box, after the target path
};

void PrintTo(const FaultCase& value, std::ostream* out) { *out << value.name; }

class FileSystemFaultTest : public testing::TestWithParam<FaultCase> {};

// The extraction stops at the file that cannot be written, with nothing
// partial at its target and no scan lost; once the fault is gone, the next
// run goes on in the same transaction and finishes the work.
TEST_P(FileSystemFaultTest, StopsWithoutLosingAScanAndTheNextRunFinishes) {
    const FaultCase& fault = GetParam();
    testsupport::TmpfsMount disk(fault.sizeBytes, fault.readOnly);
    if (!disk.mounted())
        GTEST_SKIP() << disk.problem() << ": the " << fault.name << " cannot be made for root without one";

    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const std::vector<Original> originals =
        addAttachments(database, std::vector<std::size_t>(5, kScan), testSeed());
    const std::string folder = disk.path().string() + "/";

    WindowUnderTest window;
    window.setPaths(database.string(), folder);
    window.extract();
    const Original& stopped = originals[fault.stoppedAt];
    const std::string target = folder + std::to_string(stopped.id) + "_" + stopped.name;
    EXPECT_EQ(window.takeBoxes(),
              std::vector<std::string>{"error: " + std::string(fault.failure) + target +
                                       (fault.readOnly ? "." : ": No space left on device.")});
    const ExtractionState afterFault = checkNothingLost(database, disk.path(), originals);
    EXPECT_EQ(afterFault.filesWritten, fault.filesBeforeTheFault);
    EXPECT_EQ(afterFault.rowsReplaced, 0) << "nothing is committed before the run ends";
    EXPECT_EQ(afterFault.strayFiles, 0) << "a temporary file was left behind";

    disk.remount(64 << 20, false);
    window.extract();
    EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"message: Изваждането приключи успешно"});
    const ExtractionState finished = checkNothingLost(database, disk.path(), originals);
    EXPECT_EQ(finished.filesWritten, static_cast<int>(originals.size()) - 1);
    EXPECT_EQ(finished.rowsReplaced, finished.filesWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileSystemFaultTest,
    // Row 1's five bytes and two scans fit into 512 KiB, the third scan does not.
    testing::Values(FaultCase{"full disk", false, 512 * 1024, 3, 4, "Cannot write file "},
                    FaultCase{"read-only folder", true, 1 << 20, 0, 0, "Cannot create file "}),
    [](const auto& testCase) {
        return std::string(testCase.param.readOnly ? "ReadOnlyFolder" : "FullDisk");
    });

// Folders are flushed once, before the commit. One that cannot be flushed then
// (here it is gone: renamed while the run let window events run) refuses the
// commit with the error box, so no row is "A" while its file may not be
// durable, also when a later run of another kind commits the transaction;
// once the folder is back, the next run's commit goes through.
TEST(FolderFlushFaultTest, AFolderThatCannotBeFlushedRefusesTheCommit) {
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    // The fixture's two rows: the first has a BLOB, the second none, so the
    // run touches the folder no more after the first.
    const std::vector<Original> originals = addAttachments(database, {}, testSeed());
    const fs::path folder = place.path() / "out";
    const fs::path moved = place.path() / "moved";
    fs::create_directories(folder);
    const std::string written = folder.string() + "/1_" + originals[0].name;

    WindowUnderTest window;
    window.setPaths(database.string(), folder.string() + "/");
    QTimer whileEventsRun;
    QObject::connect(&whileEventsRun, &QTimer::timeout, [&] {
        if (fs::exists(written) && !fs::exists(moved)) fs::rename(folder, moved);
    });
    whileEventsRun.start(0);
    window.extract();
    whileEventsRun.stop();
    EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"error: Cannot write file " + written +
                                                           ": No such file or directory."});
    EXPECT_EQ(checkNothingLost(database, moved, originals).rowsReplaced, 0);

    // An import goes on in the same transaction: its commit would make the same row durable.
    const testsupport::TempDir home;
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    fs::create_directories(place.path() / "no-scans");
    window.setPaths(database.string(), (place.path() / "no-scans").string());
    window.import();
    EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"error: Cannot write file " + written +
                                                           ": No such file or directory."});
    EXPECT_EQ(checkNothingLost(database, moved, originals).rowsReplaced, 0);

    fs::rename(moved, folder);
    window.setPaths(database.string(), folder.string() + "/");
    window.extract();
    EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"message: Изваждането приключи успешно"});
    const ExtractionState finished = checkNothingLost(database, folder, originals);
    EXPECT_EQ(finished.filesWritten, 1);
    EXPECT_EQ(finished.rowsReplaced, 1);
}

}  // namespace
}  // namespace reliability
