#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/watch/NotifySocket.h"
#include "tests/watch/WatchProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Access;
using testsupport::entriesOf;
using testsupport::jpegContent;
using testsupport::readBytes;
using testsupport::writeBytes;
using watchtest::countOf;
using watchtest::DropFolders;
using watchtest::eventually;
using watchtest::WatchProcess;

const std::string kScan = "7001011234_2005-03-14_again.jpg";

bool inDoneOnly(const DropFolders& folders, const std::string& name) {
    return fs::exists(folders.done / name) && !fs::exists(folders.inbox / name);
}

class WatchOnceTest : public testing::TestWithParam<std::tuple<Access, bool>> {
  protected:
    WatchOnceTest() {
        if (std::get<1>(GetParam()))
            database.isql("create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME);");
    }

    // Waits until the watch has said so many times that it found the scan stored.
    bool foundStored(WatchProcess& watch, std::size_t times) {
        return eventually([&] {
            return countOf(watch.child().outSoFar(), "skip    " + kScan + ": already stored as row") ==
                       times &&
                   inDoneOnly(folders, kScan);
        });
    }

    testsupport::TestDatabase database{{std::get<0>(GetParam())}};
    DropFolders folders;
};

// A scan that the table holds is moved, not stored again, however it comes back and whoever stored it:
// moved back from DONE, copied in again beside its copy in DONE, after a restart, stored by an import
// meanwhile. Only other bytes of the same name and size make a row of their own.
TEST_P(WatchOnceTest, AScanDroppedAgainIsMovedNotStoredAgain) {
    const std::string bytes = jpegContent(1, 6000);
    writeBytes(folders.inbox / kScan, bytes);
    {
        WatchProcess watch(database, folders);
        ASSERT_TRUE(eventually([&] { return inDoneOnly(folders, kScan); })) << watch.child().errSoFar();
        fs::rename(folders.done / kScan, folders.inbox / kScan);
        ASSERT_TRUE(foundStored(watch, 1)) << watch.child().outSoFar();
        fs::copy_file(folders.done / kScan, folders.inbox / kScan);
        ASSERT_TRUE(foundStored(watch, 2)) << watch.child().outSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
    EXPECT_EQ(watchtest::rowsNamed(database, kScan), 1);

    WatchProcess watch(database, folders);
    ASSERT_TRUE(eventually([&] { return watch.child().errSoFar().find("watching") != std::string::npos; }));
    fs::rename(folders.done / kScan, folders.inbox / kScan);
    ASSERT_TRUE(foundStored(watch, 1)) << watch.child().outSoFar();
    EXPECT_EQ(watchtest::rowsNamed(database, kScan), 1);
    EXPECT_EQ(readBytes(folders.done / kScan), bytes);

    // Stored by an import of another folder while the watch runs, then dropped.
    const std::string imported = "7001011234_2005-03-14_imported.jpg";
    DropFolders elsewhere;
    writeBytes(elsewhere.inbox / imported, jpegContent(2, 7000));
    const auto import = clitest::runCli(database, elsewhere.home,
                                        {"import", database.connectionName(), elsewhere.inbox.string()});
    ASSERT_TRUE(import.exitedWith(0)) << import.summary();
    fs::copy_file(elsewhere.inbox / imported, folders.inbox / imported);
    ASSERT_TRUE(eventually([&] { return inDoneOnly(folders, imported); })) << watch.child().outSoFar();
    // The batch's lines may reach the pipe a moment after its move.
    EXPECT_TRUE(eventually([&] {
        return watch.child().outSoFar().find("skip    " + imported + ": already stored as row") !=
               std::string::npos;
    })) << watch.child().outSoFar();
    EXPECT_EQ(watchtest::rowsNamed(database, imported), 1);

    // Other bytes of that name and size are another scan: stored, and kept, as DONE holds the first.
    const std::string other = jpegContent(3, 6000);
    writeBytes(folders.inbox / kScan, other);
    ASSERT_TRUE(eventually([&] { return countOf(watch.child().outSoFar(), "kept    " + kScan) == 1; }))
        << watch.child().outSoFar();
    const auto end = watch.stop();
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_EQ(countOf(end.out, "import  " + kScan), 1u) << end.out;
    EXPECT_EQ(watchtest::rowsNamed(database, kScan), 2);
    EXPECT_EQ(readBytes(folders.done / kScan), bytes);
    EXPECT_EQ(readBytes(folders.inbox / kScan), other);
}

std::string wayName(const testing::TestParamInfo<std::tuple<Access, bool>>& way) {
    return std::string(std::get<0>(way.param) == Access::Embedded ? "Embedded" : "Server") +
           (std::get<1>(way.param) ? "WithIndex" : "WithoutIndex");
}

INSTANTIATE_TEST_SUITE_P(Ways, WatchOnceTest,
                         testing::Combine(testing::Values(Access::Embedded, Access::Server), testing::Bool()),
                         wayName);

// A scan whose identical copy stands in FAILED with its reason (a power cut took FOLDER's flush after
// the move) leaves FOLDER; a different file of that name stays. Each batch, failures or not, prints
// one summary, and the failed files count in the status and in the last summary.
TEST(WatchFailedTest, AnIdenticalCopyInFailedCountsAsMovedAndEachBatchSummarizesOnce) {
    const testsupport::TestDatabase database;
    DropFolders folders;
    const std::string moved = "no-date-moved.jpg";
    const std::string differs = "no-date-differs.jpg";
    const std::string fresh = "no-date-fresh.jpg";
    const std::string good = "7001011234_2005-03-14_good.jpg";
    for (const std::string& name : {moved, differs}) {
        writeBytes(folders.failed / name, "JPEG " + name);
        writeBytes(folders.failed / (name + ".reason"), "file: " + name + "\nreason: bad name\n");
    }
    writeBytes(folders.inbox / moved, "JPEG " + moved);
    writeBytes(folders.inbox / differs, "JPEG, another scan of that name");
    writeBytes(folders.inbox / fresh, "JPEG");
    writeBytes(folders.inbox / good, jpegContent(1, 3000));
    watchtest::NotifySocket notify;
    WatchProcess watch(database, folders, {"--failed-to=" + folders.failed.string()}, {notify.environment()});
    ASSERT_TRUE(eventually([&] {
        return entriesOf(folders.inbox) == std::set<std::string>{differs} && fs::exists(folders.done / good);
    })) << watch.child().outSoFar();
    const std::string status = "STATUS=stored 1, failed 3, waiting 0; database ok";
    ASSERT_TRUE(eventually([&] {
        const auto messages = notify.read();
        return std::ranges::any_of(
            messages, [&](const auto& message) { return message.text.find(status) != std::string::npos; });
    })) << watch.child().outSoFar();
    const auto end = watch.stop();
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    EXPECT_NE(end.out.find("watch stopped: stored 1, failed 3, waiting 0"), std::string::npos) << end.out;
    EXPECT_EQ(countOf(end.out, " entries: ") + countOf(end.out, " entry: "), 1u) << end.out;
    EXPECT_NE(end.out.find("a file named " + (folders.failed / differs).string() + " is already there"),
              std::string::npos)
        << end.out;
    EXPECT_EQ(readBytes(folders.failed / moved), "JPEG " + moved);
    EXPECT_EQ(readBytes(folders.failed / (moved + ".reason")), "file: " + moved + "\nreason: bad name\n");
    EXPECT_EQ(readBytes(folders.failed / differs), "JPEG " + differs);
    EXPECT_EQ(readBytes(folders.failed / fresh), "JPEG");
}

}  // namespace
