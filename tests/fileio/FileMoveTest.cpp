/*
 * Checks when a move may take the source away and when it must leave it, with the target folder on
 * the same file system and again on a separate tmpfs. A rename cannot cross file systems, so the
 * second setting needs the bytes carried over. SetUp lays out the two folders, move() stamps the
 * source unless a test passes its own stamp, and the tests then compare the result, its reason and
 * what both folders hold.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fileio/FileMove.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;
using testsupport::entriesOf;
using testsupport::readBytes;
using testsupport::sampleContent;
using testsupport::writeBytes;

enum class Target { SameFileSystem, OtherFileSystem };

// The result becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
std::string targetName(const testing::TestParamInfo<Target>& info) {
    return info.param == Target::SameFileSystem ? "SameFileSystem" : "OtherFileSystem";
}

// A source folder on the test's disk and a target folder on the same disk, or on a tmpfs of its own.
class FileMoveTest : public testing::TestWithParam<Target> {
  protected:
    void SetUp() override {
        if (GetParam() == Target::OtherFileSystem) {
            disk_.emplace(8 << 20, false);
            // A skip in SetUp keeps the test body from running, so no test sees an empty target_.
            if (!disk_->mounted()) GTEST_SKIP() << disk_->problem();
            target_ = disk_->path();
        } else {
            target_ = place_.path() / "done";
            fs::create_directory(target_);
        }
        source_ = place_.path() / "scans";
        fs::create_directory(source_);
    }

    fileio::MoveResult move(const std::string& name, std::optional<fileio::FileStamp> stamp = std::nullopt) {
        const std::string from = (source_ / name).string();
        // A stamp taken here matches the file as it stands, so only a caller's own stamp can be
        // out of date. Without one the source must exist, because the optional is dereferenced on
        // the next line.
        if (!stamp) stamp = fileio::stampOf(from);
        return fileio::moveFile(from, (target_ / name).string(), *stamp);
    }

    testsupport::TempDir place_;
    std::optional<testsupport::TmpfsMount> disk_;
    fs::path source_, target_;
};

TEST_P(FileMoveTest, TheFileLeavesWholeWithItsTimeAndNoTemporaryFileStays) {
    const std::string content = sampleContent(1, 600 * 1024);
    writeBytes(source_ / "a.jpg", content);
    ::chmod((source_ / "a.jpg").c_str(), 0640);
    const auto stamp = fileio::stampOf((source_ / "a.jpg").string());

    const fileio::MoveResult result = move("a.jpg");
    EXPECT_TRUE(result.moved) << result.reason;
    EXPECT_EQ(result.reason, "");
    EXPECT_FALSE(fs::exists(source_ / "a.jpg"));
    EXPECT_EQ(readBytes(target_ / "a.jpg"), content);
    EXPECT_EQ(fileio::stampOf((target_ / "a.jpg").string()), stamp);
    // These three bits are the 0640 set on the source.
    EXPECT_EQ(fs::status(target_ / "a.jpg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entriesOf(target_), std::set<std::string>{"a.jpg"});
}

TEST_P(FileMoveTest, ANameTakenByOtherBytesIsNeverOverwritten) {
    writeBytes(source_ / "a.jpg", "new scan");
    writeBytes(target_ / "a.jpg", "old scan");
    const fileio::MoveResult result = move("a.jpg");
    EXPECT_FALSE(result.moved);
    EXPECT_EQ(result.reason, "a file named " + (target_ / "a.jpg").string() + " is already there");
    EXPECT_EQ(readBytes(source_ / "a.jpg"), "new scan");
    EXPECT_EQ(readBytes(target_ / "a.jpg"), "old scan");
    EXPECT_EQ(entriesOf(target_), std::set<std::string>{"a.jpg"});
}

// What a move cut short between its rename and the source's removal leaves: the next one finishes it.
TEST_P(FileMoveTest, ANameTakenByTheSameBytesLetsTheSourceGo) {
    writeBytes(source_ / "a.jpg", "same scan");
    writeBytes(target_ / "a.jpg", "same scan");
    const fileio::MoveResult result = move("a.jpg");
    EXPECT_TRUE(result.moved);
    // The reason is filled in although the move succeeded, so a caller has to judge success by
    // moved and not by an empty reason.
    EXPECT_EQ(result.reason, "an identical file was already at " + (target_ / "a.jpg").string());
    EXPECT_FALSE(fs::exists(source_ / "a.jpg"));
    EXPECT_EQ(readBytes(target_ / "a.jpg"), "same scan");
}

TEST_P(FileMoveTest, AFileChangedSinceItsStampStays) {
    writeBytes(source_ / "a.jpg", "scan");
    const auto stamp = fileio::stampOf((source_ / "a.jpg").string());
    ASSERT_TRUE(stamp);
    struct Case {
        const char* what;
        fileio::FileStamp stamp;
    };
    fileio::FileStamp otherSize = *stamp, otherTime = *stamp;
    otherSize.size += 1;
    // The remainder keeps the field a valid nanosecond count: 999999999 becomes 0, and any other
    // value grows by one, so the time always differs from the real one.
    otherTime.modified.tv_nsec = (otherTime.modified.tv_nsec + 1) % 1000000000;
    // Both cases can share one source file because a refused move leaves it in place.
    for (const Case& c : {Case{"size", otherSize}, Case{"time", otherTime}}) {
        SCOPED_TRACE(c.what);
        const fileio::MoveResult result = move("a.jpg", c.stamp);
        EXPECT_FALSE(result.moved);
        EXPECT_EQ(result.reason, "changed since it was imported: not moved");
        EXPECT_EQ(readBytes(source_ / "a.jpg"), "scan");
        EXPECT_TRUE(entriesOf(target_).empty());
    }
    fs::remove(source_ / "a.jpg");
    // The earlier stamp is passed explicitly, since move() has no file left to take one from.
    EXPECT_EQ(move("a.jpg", stamp).reason, "no longer a file there: not moved");
}

INSTANTIATE_TEST_SUITE_P(Targets, FileMoveTest,
                         testing::Values(Target::SameFileSystem, Target::OtherFileSystem), targetName);

}  // namespace
