#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/CallRecording.h"
#include "tests/support/Files.h"

namespace {

using clitest::runCli;
using testsupport::CallRecording;
namespace fs = std::filesystem;

// Row 1 of the fixture holds "JPEG1"; row 2 has no content.
constexpr const char* kFirst = "1_7001011234_2005-03-14_1.jpg";
constexpr const char* kSecond = "3_7001011234_2005-03-14_3.jpg";

class FileSystemCallsTest : public testing::Test {
  protected:
    testsupport::ChildExit extract(const CallRecording& recording) {
        return runCli(database, home.path(),
                      {"extract", "--yes", "--json", database.connectionName(), folder.path()},
                      recording.environment());
    }

    testsupport::TestDatabase database;
    testsupport::TempDir home, folder;
};

// Each file is whole on disk under a name of its own before it takes the
// target's name, and never over an entry; the folder's new entries are on disk
// before the commit makes any "A" durable. The folder's lock goes last.
TEST_F(FileSystemCallsTest, AnExtractionFlushesEachFileBeforeItsRenameAndTheFolderBeforeTheCommit) {
    testsupport::addAttachments(database, {{3, "7001011234_2005-03-14_3.jpg", 6, "JPEG33"}});
    const CallRecording recording(folder.path());

    const auto run = extract(recording);

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    const std::vector<std::string> expected = {"create tmp1",
                                               "write tmp1",
                                               "fsync tmp1",
                                               "close tmp1",
                                               std::string("rename tmp1 ") + kFirst + " noreplace",
                                               "create tmp2",
                                               "write tmp2",
                                               "fsync tmp2",
                                               "close tmp2",
                                               std::string("rename tmp2 ") + kSecond + " noreplace",
                                               "fsync .",
                                               "close .",
                                               "commit",
                                               "close ."};
    EXPECT_EQ(recording.calls(), expected);
    EXPECT_EQ(testsupport::entriesOf(folder.path()), (std::set<std::string>{kFirst, kSecond}));
}

// Without a rename that refuses to replace, a hard link does the same: it
// fails when the target exists, and the temporary name is removed after it.
TEST_F(FileSystemCallsTest, WithoutRenameNoreplaceTheFileIsLinkedToItsTargetAndItsTemporaryNameRemoved) {
    const CallRecording recording(folder.path(), "rename-einval");

    const auto run = extract(recording);

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    const std::vector<std::string> expected = {"create tmp1",
                                               "write tmp1",
                                               "fsync tmp1",
                                               "close tmp1",
                                               std::string("rename tmp1 ") + kFirst + " noreplace",
                                               std::string("link tmp1 ") + kFirst,
                                               "unlink tmp1",
                                               "fsync .",
                                               "close .",
                                               "commit",
                                               "close ."};
    EXPECT_EQ(recording.calls(), expected);
    EXPECT_EQ(testsupport::readFile(folder.path() / kFirst), "JPEG1");
    EXPECT_EQ(testsupport::entriesOf(folder.path()), std::set<std::string>{kFirst});
    EXPECT_EQ(testsupport::committedBlobs(database).at(1), "A");
}

// A resumed row's file may have been written by a run that died before it
// reached the disk: the file is flushed, and its folder before the commit,
// exactly as if it had been written now.
TEST_F(FileSystemCallsTest, AResumedFileAndItsFolderAreFlushedBeforeTheCommit) {
    testsupport::writeBytes(folder.path() / kFirst, "JPEG1");
    const CallRecording recording(folder.path());

    const auto run =
        runCli(database, home.path(),
               {"extract", "--yes", "--resume", "--json", database.connectionName(), folder.path()},
               recording.environment());

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    const std::vector<std::string> calls = recording.calls();
    const auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(calls.size());
    ASSERT_LT(at(std::string("fsync ") + kFirst), end) << testing::PrintToString(calls);
    ASSERT_LT(at("fsync ."), end) << testing::PrintToString(calls);
    ASSERT_LT(at("commit"), end) << testing::PrintToString(calls);
    EXPECT_LT(at(std::string("fsync ") + kFirst), at("commit"));
    EXPECT_LT(at("fsync ."), at("commit"));
    EXPECT_EQ(at(std::string("write ") + kFirst), end) << "the resumed file is not written again";
    EXPECT_EQ(testsupport::committedBlobs(database).at(1), "A");
}

// A stored file leaves the folder only once its row is committed, and the
// folder is flushed after the move, so that no crash brings the name back.
TEST_F(FileSystemCallsTest, AMovedFileLeavesTheFolderAfterTheCommitAndTheFolderIsFlushedAfterIt) {
    const std::string name = "7001011234_2005-03-14_moved.jpg";
    testsupport::writeBytes(folder.path() / name, testsupport::asJpeg("JPEG-moved"));
    testsupport::TempDir dir;
    const CallRecording recording(folder.path());

    const auto run = runCli(database, home.path(),
                            {"import", "--json", "--move-to", dir.path().string(), database.connectionName(),
                             folder.path().string()},
                            recording.environment());

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    const std::vector<std::string> calls = recording.calls();
    const auto end = static_cast<std::ptrdiff_t>(calls.size());
    const auto commit = std::find(calls.begin(), calls.end(), "commit") - calls.begin();
    const auto rename =
        std::find_if(calls.begin(), calls.end(),
                     [&name](const std::string& call) { return call.starts_with("rename " + name + " "); }) -
        calls.begin();
    ASSERT_LT(commit, end) << testing::PrintToString(calls);
    ASSERT_LT(rename, end) << testing::PrintToString(calls);
    EXPECT_LT(commit, rename) << testing::PrintToString(calls);
    const auto flush = std::find(calls.begin() + rename, calls.end(), "fsync .") - calls.begin();
    EXPECT_LT(flush, end) << "FOLDER is flushed after the move: " << testing::PrintToString(calls);
    EXPECT_EQ(testsupport::readFile(dir.path() / name), testsupport::asJpeg("JPEG-moved"));
}

// A temporary name taken by another entry is drawn again.
TEST_F(FileSystemCallsTest, ATakenTemporaryNameIsDrawnAgain) {
    const CallRecording recording(folder.path(), "create-eexist:3");

    const auto run = extract(recording);

    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    EXPECT_EQ(testsupport::readFile(folder.path() / kFirst), "JPEG1");
    EXPECT_EQ(testsupport::entriesOf(folder.path()), std::set<std::string>{kFirst});
}

struct FaultCase {
    const char* label;
    const char* fault;
    std::string reason;  // after the target's path
};

class FileSystemFaultCallsTest : public FileSystemCallsTest, public testing::WithParamInterface<FaultCase> {};

// A file that may not be whole on disk never takes the target's name, its
// temporary file is removed, and the row keeps its scan: nothing is committed.
TEST_P(FileSystemFaultCallsTest, TheRunStopsWithNoFileLeftAndTheScanInItsRow) {
    const CallRecording recording(folder.path(), GetParam().fault);

    const auto run = extract(recording);

    EXPECT_TRUE(run.exitedWith(1)) << run.summary();
    const std::string target = (folder.path() / kFirst).string();
    const QJsonObject failed = clitest::parseRun(run.out).entries["7001011234_2005-03-14_1.jpg"];
    EXPECT_EQ(failed["outcome"].toString(), "fail");
    EXPECT_EQ(failed["reason"].toString().toStdString(),
              GetParam().reason.empty() ? "Cannot create file " + target
                                        : "Cannot write file " + target + GetParam().reason);
    EXPECT_EQ(testsupport::entriesOf(folder.path()), std::set<std::string>{});
    EXPECT_EQ(testsupport::committedBlobs(database).at(1), "JPEG1");
    for (const std::string& call : recording.calls()) EXPECT_NE(call, "commit");
}

INSTANTIATE_TEST_SUITE_P(Faults, FileSystemFaultCallsTest,
                         testing::Values(FaultCase{"FileFlushFails", "fsync-eio", ": Input/output error"},
                                         FaultCase{"FileCloseFails", "close-eio", ": Input/output error"},
                                         FaultCase{"EveryTemporaryNameIsTaken", "create-eexist:1000", ""}),
                         [](const auto& test) { return std::string(test.param.label); });

// A write that lost a byte on its way is caught by the length check.
TEST_F(FileSystemCallsTest, AFileShorterThanItsBlobIsRefusedAndTheScanStaysInItsRow) {
    const CallRecording recording(folder.path(), "lose-byte");

    const auto run = extract(recording);

    EXPECT_TRUE(run.exitedWith(1)) << run.summary();
    const std::string target = (folder.path() / kFirst).string();
    EXPECT_EQ(
        clitest::parseRun(run.out).entries["7001011234_2005-03-14_1.jpg"]["reason"].toString().toStdString(),
        "File " + target +
            " would hold 4 bytes, but the attachment has 5; the attachment is left in the database");
    EXPECT_EQ(testsupport::entriesOf(folder.path()), std::set<std::string>{});
    EXPECT_EQ(testsupport::committedBlobs(database).at(1), "JPEG1");
}

class ChangedWhileReadTest : public FileSystemCallsTest, public testing::WithParamInterface<const char*> {};

// A scanner still appending to a file: its size in the listing, when it is
// opened and after it is read must agree, or the file fails and nothing of it
// is stored; the run goes on with the next file.
TEST_P(ChangedWhileReadTest, TheFileFailsWithItsReasonAndIsLoggedWhileTheOthersAreImported) {
    const auto [growing, whole] = testsupport::writeThreeScans(folder.path());
    const CallRecording recording(folder.path(), std::string(GetParam()) + growing);
    const fs::path log = home.path() / "failed.txt";

    const auto run =
        runCli(database, home.path(),
               {"import", "--json", "--error-log", log.string(), database.connectionName(), folder.path()},
               recording.environment());

    EXPECT_TRUE(run.exitedWith(3)) << run.summary();
    auto result = clitest::parseRun(run.out);
    EXPECT_EQ(result.entries[growing]["outcome"].toString(), "fail");
    EXPECT_EQ(result.entries[growing]["reason"].toString(), "changed while it was read");
    EXPECT_EQ(result.summary["import"].toInt(), 2);
    EXPECT_EQ(testsupport::readFile(log), growing + "\r\n");
    std::set<std::string> stored;
    for (const auto& [id, blob] : testsupport::committedBlobs(database))
        if (id > 2) stored.insert(blob.value_or("null"));
    EXPECT_EQ(stored, whole);
}

INSTANTIATE_TEST_SUITE_P(Moments, ChangedWhileReadTest, testing::Values("grow-at-open:", "grow-at-read:"),
                         [](const auto& test) {
                             return std::string(test.param) == "grow-at-open:" ? "GrewAfterTheListing"
                                                                               : "GrewWhileRead";
                         });

}  // namespace
