/*
 * Checks the two things that keep runs in one folder apart: a lock that refuses a second holder,
 * and the removal of temporary files left behind. The lock tests follow one lock through a
 * refusal, a move and its release, then try paths that cannot be locked. The leftover tests fill a
 * folder from a table of names, or with real TemporaryFile objects, and compare both the returned
 * count and the entries that remain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/FolderLock.h"
#include "fileio/TemporaryFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::entriesOf;
using testsupport::TempDir;
using testsupport::writeBytes;

// A lock is held by an open file description, so a second one in this process
// meets the first exactly as another process's would.
TEST(FolderLockTest, ASecondLockOnTheFolderIsRefusedUntilTheFirstIsGone) {
    const TempDir folder;
    const std::string path = folder.path().string();
    {
        fileio::FolderLock first(path, false);
        // failureOf gives the text of the FolderBusy thrown inside the lambda, so the type and the
        // wording are checked together.
        EXPECT_EQ(testsupport::failureOf<fileio::FolderBusy>([&] { fileio::FolderLock second(path, false); }),
                  "folder " + path + " is in use by another run of quorvane-cli");
        // Moved, it is still held.
        const fileio::FolderLock moved = std::move(first);
        EXPECT_THROW(fileio::FolderLock(path, false), fileio::FolderBusy);
    }
    // Both `first` and `moved` ended with the block above, so the folder is free. The unnamed lock
    // made here lasts only for its own statement and does not stand in the way of the next one.
    EXPECT_NO_THROW(fileio::FolderLock(path, false));
    EXPECT_NO_THROW(fileio::FolderLock(path, true));
}

TEST(FolderLockTest, AFolderThatIsNotThereOrNotAFolderIsNamed) {
    const TempDir folder;
    writeBytes(folder.path() / "file", "x");
    // "none" does not exist and "file" is the plain file made above, so the two fail to open for
    // different reasons.
    for (const std::string name : {"none", "file"}) {
        const std::string path = (folder.path() / name).string();
        const std::string message =
            testsupport::failureOf<std::system_error>([&] { fileio::FolderLock(path, false); });
        // Only a part is looked for, since the text of a std::system_error usually goes on with
        // the system's reason, which differs between the two names.
        EXPECT_NE(message.find("cannot open folder " + path), std::string::npos) << message;
    }
}

// One entry to put in the folder and whether the removal should take it. The names that go have a
// known prefix and exactly 16 lower-case hex digits: 15 digits, 17 digits, a `g` or capitals are
// enough to keep a file.
struct Leftover {
    const char* label;
    // Must differ from row to row, as the entries are all made in the same folder.
    std::string name;
    enum Kind { File, Folder, Link } kind;
    bool removed;
};

// Only what this program names its temporary files is removed: a person's own
// hidden files, and anything that is not a plain file, stay.
const std::vector<Leftover> kLeftovers = {
    {"Extraction", ".quorvane-extract-0123456789abcdef", Leftover::File, true},
    {"Move", ".quorvane-move-fedcba9876543210", Leftover::File, true},
    {"Reason", ".quorvane-reason-00112233445566ff", Leftover::File, true},
    {"OwnNotes", ".quorvane-notes", Leftover::File, false},
    {"ShortSuffix", ".quorvane-extract-0123456789abcde", Leftover::File, false},
    {"LongSuffix", ".quorvane-move-0123456789abcdef0", Leftover::File, false},
    {"NotHex", ".quorvane-extract-0123456789abcdeg", Leftover::File, false},
    {"UpperHex", ".quorvane-extract-0123456789ABCDEF", Leftover::File, false},
    {"OtherPrefix", ".quorvane-copy-0123456789abcdef", Leftover::File, false},
    {"NotHidden", "quorvane-extract-0123456789abcdef", Leftover::File, false},
    {"AScan", "7001011234_2005-03-14_1.jpg", Leftover::File, false},
    {"AFolderOfThatName", ".quorvane-extract-00000000000000aa", Leftover::Folder, false},
    {"ALinkOfThatName", ".quorvane-move-00000000000000bb", Leftover::Link, false},
};

TEST(LeftoverTemporariesTest, OnlyThisProgramsOwnTemporaryFilesAreRemovedAndCounted) {
    const TempDir folder, elsewhere;
    // The link's target lies in another folder, so the test can tell whether the removal touched
    // the link or followed it.
    writeBytes(elsewhere.path() / "target", "kept");
    std::set<std::string> kept;
    std::size_t toRemove = 0;
    for (const Leftover& leftover : kLeftovers) {
        const fs::path path = folder.path() / leftover.name;
        switch (leftover.kind) {
            case Leftover::File:
                writeBytes(path, leftover.label);
                break;
            case Leftover::Folder:
                fs::create_directory(path);
                break;
            case Leftover::Link:
                fs::create_symlink(elsewhere.path() / "target", path);
                break;
        }
        // Splits the table into what the removal must count and what must still stand: 3 and 10
        // entries with the present rows.
        if (leftover.removed)
            ++toRemove;
        else
            kept.insert(leftover.name);
    }

    EXPECT_EQ(fileio::removeLeftoverTemporaries(folder.path().string()), toRemove);
    EXPECT_EQ(entriesOf(folder.path()), kept);
    EXPECT_EQ(testsupport::readBytes(elsewhere.path() / "target"), "kept");
    // A second pass finds nothing, so the folder and the link that match by name are not counted
    // either.
    EXPECT_EQ(fileio::removeLeftoverTemporaries(folder.path().string()), 0u);
}

// The names the program really makes are the ones removed.
TEST(LeftoverTemporariesTest, TheNamesTemporaryFilesTakeAreLeftovers) {
    const TempDir folder;
    for (const char* prefix : {fileio::kExtractTemporaryPrefix, fileio::kMoveTemporaryPrefix}) {
        fileio::TemporaryFile file(folder.path().string(), prefix);
        ASSERT_TRUE(file.created());
        file.closeFile();
        // The object ends with each turn of the loop, and its file has to outlast it to be a
        // leftover. The assertion on two entries below confirms that before anything is removed.
        file.keep();
    }
    ASSERT_EQ(entriesOf(folder.path()).size(), 2u);
    EXPECT_EQ(fileio::removeLeftoverTemporaries(folder.path().string()), 2u);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{});
}

}  // namespace
