#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ProgressDisplay.h"
#include "db/Database.h"
#include "db/Transaction.h"
#include "tests/extract/ExtractionWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TmpfsMount.h"

namespace extracttest {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using testsupport::Access;

constexpr std::size_t kMegabyte = 1 << 20;

// A run over three rows of which the second cannot be extracted.
struct StopScene {
    testsupport::TestDatabase database{testsupport::DatabaseOptions{Access::Embedded, 3, false}};
    testsupport::TempDir base;
    fs::path folder = base.path() / "scans";
    std::optional<TmpfsMount> disk;
    std::optional<testsupport::SqlProbe> holder;  // a second connection holding a row
    std::unique_ptr<ExtractionWindow> window;

    // Puts the folder on a disk of its own; false (the test is skipped) when mounting is refused.
    bool onDisk(std::size_t bytes) {
        disk.emplace(bytes, false);
        if (!disk->mounted()) return false;
        folder = disk->path();
        return true;
    }
};

struct StopCase {
    const char* name;
    std::string secondName;  // ORIGINAL_FILENAME of the row that stops the run
    std::size_t secondSize;
    // Sets the obstacle up once the rows are in and the window stands; false: the test is skipped.
    std::function<bool(StopScene&)> prepare;
    std::function<testing::Matcher<const std::string&>(const std::string& target)> failure;
    bool secondFileOnDisk;  // the row's file was made whole before the row itself could not be changed
    std::set<std::string> standing;        // what the obstacle leaves in the folder
    std::function<void(StopScene&)> mend;  // takes the obstacle away; none: it cannot be
};

std::string cannotCreate(const std::string& target) { return "Cannot create file " + target + "."; }

void PrintTo(const StopCase& testCase, std::ostream* out) { *out << testCase.name; }

class ExtractionStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(ExtractionStopTest, StopsWithTheErrorBoxAndLosesNoScan) {
    const StopCase& stop = GetParam();
    StopScene scene;
    fs::create_directory(scene.folder);
    const std::vector<Attachment> rows = {
        {1, "before.jpg", 524288, sampleContent(1, 300'000)},
        {2, stop.secondName, 1000, sampleContent(2, stop.secondSize)},
        {3, "after.jpg", 1000, sampleContent(3, 1000)},
    };
    addAttachments(scene.database, rows);
    scene.window = std::make_unique<ExtractionWindow>(scene.database);
    ExtractionWindow& window = *scene.window;
    if (!stop.prepare(scene)) GTEST_SKIP() << (scene.disk ? scene.disk->problem() : "");
    window.setFolderText(scene.folder.string() + "/");

    window.extract();

    const std::string target = scene.folder.string() + "/2_" + stop.secondName;
    EXPECT_THAT(window.errors(), testing::ElementsAre(stop.failure(target)));
    EXPECT_EQ(window.messages(), std::vector<std::string>{});
    const std::string separator = ProgressDisplay::decimalSeparatorOf(QLocale::system());
    EXPECT_EQ(window.display(), (Display{1, "Extracted Megabytes: 0" + separator + "5"}));

    std::set<std::string> entries = stop.standing;
    entries.insert("1_before.jpg");
    if (stop.secondFileOnDisk) entries.insert(fs::path(target).filename().string());
    EXPECT_EQ(entriesOf(scene.folder), entries);
    EXPECT_EQ(fileState(scene.folder / "1_before.jpg", *rows[0].content), "whole");
    // A path cut short at a zero byte leads to what the obstacle placed; the entries tell what is there.
    if (target.find('\0') == std::string::npos) {
        EXPECT_EQ(fileState(target, *rows[1].content), stop.secondFileOnDisk ? "whole" : "absent");
    }

    // The first row is posted in the transaction that stays open; nothing is committed.
    EXPECT_TRUE(window.form().database().connected());
    EXPECT_TRUE(window.form().transaction().active());
    EXPECT_EQ(blobStates(scene.database, rows),
              (std::map<std::int32_t, std::string>{{1, "whole"}, {2, "whole"}, {3, "whole"}}));

    if (!stop.mend) {
        // The end of the program commits what the stopped run posted.
        window.close();
        EXPECT_EQ(blobStates(scene.database, rows),
                  (std::map<std::int32_t, std::string>{{1, "A"}, {2, "whole"}, {3, "whole"}}));
        return;
    }

    // A later run goes on in the same transaction and makes both runs' work durable.
    stop.mend(scene);
    window.prompts.boxes.clear();
    window.extract();

    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(window.messages(), std::vector<std::string>{"Изваждането приключи успешно"});
    // A row whose file was written before its post failed is left as it is: its
    // file stands, so the later run skips it, and its BLOB stays whole.
    const std::string second = stop.secondFileOnDisk ? "whole" : "A";
    EXPECT_EQ(blobStates(scene.database, rows),
              (std::map<std::int32_t, std::string>{{1, "A"}, {2, second}, {3, "A"}}));
    for (const Attachment& row : rows) {
        const auto file = scene.folder / (std::to_string(row.id) + "_" + *row.name);
        EXPECT_EQ(fileState(file, *row.content), "whole") << file;
    }
}

testing::Matcher<const std::string&> exactlyCannotCreate(const std::string& target) {
    return testing::Eq(cannotCreate(target));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, ExtractionStopTest,
    testing::Values(
        // The folder the name leads into exists, so only the name itself can keep the file from being made.
        StopCase{"ASeparatorInTheName",
                 "sub/x.jpg",
                 1000,
                 [](StopScene& scene) {
                     fs::create_directory(scene.folder / "2_sub");
                     return true;
                 },
                 exactlyCannotCreate,
                 false,
                 {"2_sub"},
                 nullptr},
        // Cut at the zero byte, the name would lead to another file than the target. The
        // message, a C string, ends there too.
        StopCase{"AZeroByteInTheName",
                 std::string("x\0.jpg", 6),
                 1000,
                 [](StopScene&) { return true; },
                 [](const std::string& target) {
                     return exactlyCannotCreate(target.substr(0, target.find('\0')));
                 },
                 false,
                 {},
                 nullptr},
        // The name is told before the file system is asked, or the file there would skip the row.
        StopCase{"AZeroByteInTheNameCuttingItToAFileThatExists",
                 std::string("x\0.jpg", 6),
                 1000,
                 [](StopScene& scene) {
                     writeBytes(scene.folder / "2_x", "another file");
                     return true;
                 },
                 [](const std::string& target) {
                     return exactlyCannotCreate(target.substr(0, target.find('\0')));
                 },
                 false,
                 {"2_x"},
                 nullptr},
        StopCase{"ADirectoryAtTheTarget",
                 "x.jpg",
                 1000,
                 [](StopScene& scene) {
                     fs::create_directory(scene.folder / "2_x.jpg");
                     return true;
                 },
                 exactlyCannotCreate,
                 false,
                 {"2_x.jpg"},
                 [](StopScene& scene) { fs::remove(scene.folder / "2_x.jpg"); }},
        StopCase{"ADiskThatFillsUp",
                 "x.jpg",
                 900'000,
                 [](StopScene& scene) { return scene.onDisk(kMegabyte); },
                 [](const std::string& target) -> testing::Matcher<const std::string&> {
                     return testing::Eq("Cannot write file " + target + ": No space left on device.");
                 },
                 false,
                 {},
                 [](StopScene& scene) { scene.disk->remount(4 * kMegabyte, false); }},
        StopCase{"AFolderThatTurnsReadOnly",
                 "x.jpg",
                 1000,
                 [](StopScene& scene) {
                     if (!scene.onDisk(4 * kMegabyte)) return false;
                     scene.window->atStep(1, [&scene] { scene.disk->remount(4 * kMegabyte, true); });
                     return true;
                 },
                 exactlyCannotCreate,
                 false,
                 {},
                 [](StopScene& scene) { scene.disk->remount(4 * kMegabyte, false); }},
        StopCase{"ARowLockedByAnotherConnection",
                 "x.jpg",
                 1000,
                 [](StopScene& scene) {
                     scene.holder.emplace(scene.database);
                     scene.holder->execute("update ATTACHMENTS set DESCRIPTION = 'held' where ID = 2");
                     return true;
                 },
                 [](const std::string&) -> testing::Matcher<const std::string&> {
                     return testing::HasSubstr("conflicts with concurrent update");
                 },
                 false,
                 {},
                 [](StopScene& scene) { scene.holder.reset(); }}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace extracttest
