/*
 * Runs whole extractions through ExtractionWindow against real test databases and compares what is
 * left on disk, in the table and on the screen. The usual path is to add rows, set the folder
 * text, call extract() and then look at the files, the BLOB states, the message boxes and the
 * recorded displays. A row that is written out gets a file named by its id, "_" and its name, and
 * its BLOB shrinks to the single byte "A"; a row whose file already stands there keeps its BLOB.
 * ProcessedBytes is shared by all windows in the process, so it carries over from one run to the
 * next until a run resets it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLocale>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ProgressDisplay.h"
#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"
#include "runs/RunComponents.h"
#include "tests/extract/ExtractionWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace extracttest {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using testsupport::Access;
using testsupport::TempDir;
using testsupport::TestDatabase;

const std::string kFinished = "Изваждането приключи успешно";
const std::string kEndText = "Обработени Мегабайти:";

TestDatabase emptyDatabase(Access access = Access::Embedded) {
    return TestDatabase{testsupport::DatabaseOptions{access, 3, false}};
}

// The running label with a figure written with "." as in the table of worked values.
std::string running(std::string figure) {
    // The label uses the system's decimal separator, so the expected text must too: with a comma
    // "0.5" becomes "0,5". A figure without a point, such as "1", stays as it is.
    const std::string separator = ProgressDisplay::decimalSeparatorOf(QLocale::system());
    if (const auto point = figure.find('.'); point != std::string::npos) figure.replace(point, 1, separator);
    return "Extracted Megabytes: " + figure;
}

// The program joins folder text and file name with nothing between them, so the separator has to
// be part of the text.
std::string slashed(const fs::path& folder) { return folder.string() + "/"; }

class ExtractRunTest : public testing::TestWithParam<Access> {};

TEST_P(ExtractRunTest, WritesEveryRowNotOnDiskYetAndLeavesTheOneByteAInItsPlace) {
    const TestDatabase database = emptyDatabase(GetParam());
    // These bytes are not valid UTF-8, so the name reaches the disk unharmed only if nobody
    // converts it on the way.
    const std::string cp1251Name = "\xcf\xf0\xe5\xe3\xeb\xe5\xe4.jpg";
    // The third field is the size stored in the row and need not match the content. It is what
    // tells rows 4 and 10 apart: both hold "A", but with a stored size of 5000 the byte is a
    // leftover, while with a size of 1 it is the scan itself and must be written. Rows 5 and 6
    // share a name and are kept apart by their id.
    const std::vector<Attachment> rows = {
        {1, "7001011234_2005-03-14_1.jpg", 200'000, sampleContent(1, 200'000)},  // many segments
        {2, "8502029876_2006-06-06_1.jpg", std::nullopt, std::nullopt},
        {3, "empty.jpg", 0, ""},
        {4, "extracted-before.jpg", 5000, "A"},  // its file was deleted since: never written out
        {10, "one-byte.jpg", 1, "A"},            // a scan of one byte
        {5, "same.jpg", 5, "first"},
        {6, "same.jpg", 6, "second"},
        {7, "on-disk.jpg", 10, "whole scan"},
        {8, std::nullopt, 8, "nameless"},
        {9, cp1251Name, 6, "cp1251"},
    };
    addAttachments(database, rows);
    // Taken before the run, to show afterwards that nothing but the BLOB column was changed.
    const auto columnsBefore = otherColumns(database);
    const TempDir folder;
    // Differs from row 7's scan, so overwriting it would be noticed.
    writeBytes(folder.path() / "7_on-disk.jpg", "older copy");

    ExtractionWindow window(database);
    window.setFolderText(slashed(folder.path()));
    window.extract();

    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(window.messages(), std::vector<std::string>{kFinished});
    // The run itself must end its transaction and close the connection, also when it succeeds.
    EXPECT_FALSE(window.form().transaction().active());
    EXPECT_FALSE(window.form().database().connected());

    // Rows 2 and 4 have no entry: one has no BLOB and the other holds only the leftover byte. Row
    // 8 has no name, so its file is just "8_".
    const std::map<std::string, std::string> files = {
        {"1_7001011234_2005-03-14_1.jpg", *rows[0].content},
        {"3_empty.jpg", ""},
        {"10_one-byte.jpg", "A"},
        {"5_same.jpg", "first"},
        {"6_same.jpg", "second"},
        {"7_on-disk.jpg", "older copy"},
        {"8_", "nameless"},
        {"9_" + cp1251Name, "cp1251"},
    };
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.insert(name);
        EXPECT_EQ(fileState(folder.path() / name, bytes), "whole") << name;
    }
    // The whole set of names is compared, so a temporary file left behind would fail here as well.
    EXPECT_EQ(entriesOf(folder.path()), names);
    // Made like any other new file, readable by whoever may read new files there.
    const TempDir reference;
    writeBytes(reference.path() / "new.jpg", "");
    // Compared with a file written just now instead of a fixed mode, because the permissions of
    // new files depend on the umask.
    EXPECT_EQ(static_cast<int>(fs::status(folder.path() / "5_same.jpg").permissions()),
              static_cast<int>(fs::status(reference.path() / "new.jpg").permissions()));

    // Row 7 stays whole because its file was already there, even though that file holds something
    // else. The empty BLOB of row 3 also becomes "A", while the null of row 2 stays null.
    EXPECT_EQ(blobStates(database, rows), (std::map<std::int32_t, std::string>{{1, "A"},
                                                                               {2, "null"},
                                                                               {3, "A"},
                                                                               {4, "A"},
                                                                               {5, "A"},
                                                                               {6, "A"},
                                                                               {7, "whole"},
                                                                               {8, "A"},
                                                                               {9, "A"},
                                                                               {10, "A"}}));
    EXPECT_EQ(otherColumns(database), columnsBefore);
}

TEST_P(ExtractRunTest, ASecondRunWritesNothingAndStillCountsEveryRow) {
    const TestDatabase database = emptyDatabase(GetParam());
    // Each stored size is half a megabyte while the content is six bytes, so the progress figure
    // can only come from the stored size.
    const std::vector<Attachment> rows = {{1, "a.jpg", 524288, "scan a"}, {2, "b.jpg", 524288, "scan b"}};
    addAttachments(database, rows);
    const TempDir folder;

    ExtractionWindow window(database);
    window.setFolderText(slashed(folder.path()));
    window.extract();
    const auto firstFiles = entriesOf(folder.path());
    // Only the displays are cleared, so below atBoxes belongs to the second run while messages
    // holds the closing text of both.
    window.steps.clear();
    window.atBoxes.clear();
    window.extract();

    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(window.messages(), (std::vector<std::string>{kFinished, kFinished}));
    EXPECT_EQ(entriesOf(folder.path()), firstFiles);
    // After the first run the rows hold just "A", so a second write would replace the scans with
    // that byte.
    EXPECT_EQ(readBytes(folder.path() / "1_a.jpg"), "scan a");
    EXPECT_EQ(readBytes(folder.path() / "2_b.jpg"), "scan b");
    // Skipped rows count too: 2 * 524288 bytes are 1048576, shown as 1.
    EXPECT_EQ(window.atBoxes, (std::vector<Display>{{2, running("1")}}));
    EXPECT_EQ(blobStates(database, rows), (std::map<std::int32_t, std::string>{{1, "A"}, {2, "A"}}));
}

INSTANTIATE_TEST_SUITE_P(Access, ExtractRunTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

TEST(ExtractionProgress, StepsAndCountsEveryRowVisitedAndEmptiesTheBarAfterTheBox) {
    const TestDatabase database = emptyDatabase();
    // The sizes cover a plain row, a null that adds nothing, a row that is skipped but still
    // counted, and a negative size that is subtracted.
    addAttachments(database, {
                                 {1, "a.jpg", 524288, "one"},
                                 {2, "b.jpg", std::nullopt, std::nullopt},
                                 {3, "c.jpg", 1048576, "three"},  // its file is there already
                                 {4, "d.jpg", -524288, "four"},
                             });
    const TempDir folder;
    writeBytes(folder.path() / "3_c.jpg", "three");
    ExtractionWindow window(database);
    window.setFolderText(slashed(folder.path()));
    ProcessedBytes = 1048576;  // left by an earlier run

    window.extract();

    // The bar's range is the number of rows, including those that write no file.
    EXPECT_EQ(window.bar->maximum(), 4);
    // Each step is seen with the label of the rows before it: the bar steps, then the row is counted.
    EXPECT_EQ(window.steps, (std::vector<Display>{{1, "Extracted:"},
                                                  {2, running("0.5")},
                                                  {3, running("0.5")},
                                                  {4, running("1.5")},
                                                  {0, running("1")}}));
    // When the closing box opens the bar is still full and the label shows the total. The bar goes
    // to 0 only afterwards, which is the last entry in steps, and the end text follows.
    EXPECT_EQ(window.atBoxes, (std::vector<Display>{{4, running("1")}}));
    EXPECT_EQ(window.display(), (Display{0, kEndText}));
    // The 1048576 set before the run is not in the sum, so the run starts counting from zero.
    EXPECT_EQ(ProcessedBytes, 524288 + 1048576 - 524288);
}

TEST(ExtractionProgress, AnEmptyTableGoesStraightFromTheLastTextToTheEndText) {
    const TestDatabase database = emptyDatabase();
    const TempDir folder;
    ExtractionWindow window(database);
    window.setFolderText(slashed(folder.path()));
    // Puts the label of another operation on the display, so it can be seen whether a run without
    // rows touches it.
    window.form().countAndShow(1048576, runs::Operation::Import);
    const Display before = window.display();

    window.extract();

    EXPECT_EQ(window.messages(), std::vector<std::string>{kFinished});
    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    // With no row to count, the closing box still shows the label left from before, and the end
    // text replaces it only after the box.
    EXPECT_EQ(window.atBoxes, std::vector<Display>{before});
    EXPECT_EQ(window.steps, std::vector<Display>{});
    EXPECT_EQ(window.display(), (Display{0, kEndText}));
    EXPECT_FALSE(window.form().transaction().active());
    EXPECT_FALSE(window.form().database().connected());
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{});
}

TEST(ExtractionConnection, AFailureIsToldAfterTheFixedTextAndLeavesTheDisplayAlone) {
    const TempDir folder;
    const std::string missing = (folder.path() / "missing.fdb").string();
    std::string failure;
    // The wording of the failure comes from the client library, so the expected text is taken from
    // the same failing connection made directly. The settings and path must match those given to
    // the window below.
    try {
        db::Database other(db::loadClientLibrary(db::kDefaultClientLibrary), db::ConnectionSettings{});
        other.setDatabaseName(missing);
        other.connect();
    } catch (const db::DbError& error) {
        failure = error.what();
    }
    // Also catches a connection that unexpectedly succeeds, which would leave the text empty and
    // make the later comparison meaningless.
    ASSERT_FALSE(failure.empty());

    ExtractionWindow window(db::ConnectionSettings{}, missing);
    window.setFolderText(slashed(folder.path()));
    // Moves the bar and the label away from their starting state, so that a display left alone can
    // be told from one that was reset.
    window.form().setRange(10);
    window.form().step();
    window.form().countAndShow(1048576, runs::Operation::Extraction);
    const Display before = window.display();
    // Drops the step made by the setup, so what is recorded from here on comes from the run.
    window.steps.clear();

    window.extract();

    EXPECT_EQ(window.messages(), std::vector<std::string>{runs::kConnectionFailed + failure});
    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(window.display(), before);
    EXPECT_EQ(window.steps, std::vector<Display>{});
    // Unlike the display, the byte count is back at zero even though the connection failed.
    EXPECT_EQ(ProcessedBytes, 0);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{});
}

// Makes the folder the current one for as long as it lives.
class CurrentFolder {
  public:
    // The old folder is saved before the change. If the change throws, the destructor does not run
    // and the old folder is still the current one.
    explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(previous_); }
    // A copy would switch the folder back a second time, possibly in the middle of another test's
    // work.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    fs::path previous_;
};

struct FolderCase {
    const char* name;
    const char* folderText;  // after the base folder and "/"; empty: the folder text is empty
    // Names expected directly in the base folder, including the scans folder itself, which is
    // there before the run.
    std::set<std::string> inBase;
    std::set<std::string> inScans;
};

// Without this, a failing case would be shown by GoogleTest as the raw bytes of the struct.
void PrintTo(const FolderCase& testCase, std::ostream* out) { *out << testCase.name; }

class ExtractionFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ExtractionFolderTest, TheTargetIsTheFolderTextWithNothingInserted) {
    const TestDatabase database = emptyDatabase();
    addAttachments(database, {{15, "1234567_2005-03-14_1.jpg", 5, "scan!"}});
    const TempDir base;
    fs::create_directory(base.path() / "scans");
    ExtractionWindow window(database);
    const std::string relative = GetParam().folderText;
    // An empty text stays empty and gets no base folder, so its target is a relative path that
    // depends on the current folder.
    window.setFolderText(relative.empty() ? relative : slashed(base.path()) + relative);

    {
        // Lives in a block of its own so that the old folder is current again before the checks
        // and before the temporary folder is removed.
        const CurrentFolder current(base.path());
        window.extract();
    }

    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(entriesOf(base.path()), GetParam().inBase);
    EXPECT_EQ(entriesOf(base.path() / "scans"), GetParam().inScans);
    for (const auto& name : GetParam().inBase) {
        // scans is a directory and has no content to compare.
        if (name == "scans") continue;
        EXPECT_EQ(readBytes(base.path() / name), "scan!");
    }
    for (const auto& name : GetParam().inScans) EXPECT_EQ(readBytes(base.path() / "scans" / name), "scan!");
}

// Without a separator the last part of the folder text runs into the file name: "scans" and
// "15_1234567_2005-03-14_1.jpg" give a file scans15_1234567_2005-03-14_1.jpg beside the folder,
// which stays empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExtractionFolderTest,
    testing::Values(FolderCase{"EndingInASeparator", "scans/", {"scans"}, {"15_1234567_2005-03-14_1.jpg"}},
                    FolderCase{
                        "WithoutASeparator", "scans", {"scans", "scans15_1234567_2005-03-14_1.jpg"}, {}},
                    FolderCase{"Empty", "", {"scans", "15_1234567_2005-03-14_1.jpg"}, {}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ExtractionFolder, TheFolderTextIsReadAgainForEveryRow) {
    const TestDatabase database = emptyDatabase();
    addAttachments(database, {{1, "a.jpg", 1, "one"}, {2, "b.jpg", 1, "two"}});
    const TempDir first;
    const TempDir second;
    ExtractionWindow window(database);
    window.setFolderText(slashed(first.path()));
    // Runs when the bar reaches 1. The first row has taken its path from the old text by then, so
    // only the second row goes to the new folder.
    window.atStep(1, [&] { window.setFolderText(slashed(second.path())); });

    window.extract();

    EXPECT_EQ(window.messages(), std::vector<std::string>{kFinished});
    EXPECT_EQ(entriesOf(first.path()), std::set<std::string>{"1_a.jpg"});
    EXPECT_EQ(entriesOf(second.path()), std::set<std::string>{"2_b.jpg"});
}

// What stands at the first row's target path before the run.
struct StandingCase {
    const char* name;
    // elsewhere is an empty folder outside the target folder, there for a link to point to.
    std::function<void(const fs::path& target, const fs::path& elsewhere)> place;
    bool stops;  // otherwise the row is skipped and the run goes on
};

void PrintTo(const StandingCase& testCase, std::ostream* out) { *out << testCase.name; }

class ExtractionTargetTest : public testing::TestWithParam<StandingCase> {};

TEST_P(ExtractionTargetTest, OnlyAnEntryThatIsNotADirectoryCountsAsTheFile) {
    const TestDatabase database = emptyDatabase();
    const std::vector<Attachment> rows = {{1, "a.jpg", 10, "whole scan"}, {2, "b.jpg", 4, "next"}};
    addAttachments(database, rows);
    const TempDir base;
    // The target folder lies one level down, so elsewhere does not show up among its entries.
    const fs::path folder = base.path() / "scans";
    const fs::path elsewhere = base.path() / "elsewhere";
    fs::create_directory(folder);
    fs::create_directory(elsewhere);
    const fs::path target = folder / "1_a.jpg";
    GetParam().place(target, elsewhere);
    // symlink_status does not follow links, so a link replaced by a real directory or file would
    // be seen as a change.
    const auto standing = fs::symlink_status(target).type();
    const auto before = readBytes(target);

    ExtractionWindow window(database);
    window.setFolderText(slashed(folder));
    window.extract();

    EXPECT_EQ(fs::symlink_status(target).type(), standing);
    EXPECT_EQ(readBytes(target), before);
    // Nothing may be written through the link into the folder it points to.
    EXPECT_EQ(entriesOf(elsewhere), std::set<std::string>{});
    // A directory in the way ends the run at the first row: there is an error instead of the
    // closing text, and the second row stays whole although nothing stood in its way.
    if (GetParam().stops) {
        EXPECT_EQ(window.errors(), std::vector<std::string>{"Cannot create file " + target.string() + "."});
        EXPECT_EQ(window.messages(), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(folder), std::set<std::string>{"1_a.jpg"});
        // For the link this lists the folder behind it, so a part file written inside either kind
        // of directory would be found.
        EXPECT_EQ(entriesOf(target), std::set<std::string>{});
        EXPECT_EQ(blobStates(database, rows),
                  (std::map<std::int32_t, std::string>{{1, "whole"}, {2, "whole"}}));
    } else {
        EXPECT_EQ(window.errors(), std::vector<std::string>{});
        EXPECT_EQ(window.messages(), std::vector<std::string>{kFinished});
        EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"1_a.jpg", "2_b.jpg"}));
        // The skipped row keeps its whole BLOB, so the scan is still in the database even where
        // the standing file holds something else.
        EXPECT_EQ(blobStates(database, rows), (std::map<std::int32_t, std::string>{{1, "whole"}, {2, "A"}}));
    }
}

// The content of a standing file does not matter: an empty one counts as the file just as an older
// copy does, and its row is skipped. A link to a directory is treated as a directory, not as an
// entry of its own.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExtractionTargetTest,
    testing::Values(
        StandingCase{"AFile",
                     [](const fs::path& target, const fs::path&) { writeBytes(target, "older copy"); },
                     false},
        // As a file cut short by a run of an earlier program would stand there.
        StandingCase{"AnEmptyFile", [](const fs::path& target, const fs::path&) { writeBytes(target, ""); },
                     false},
        StandingCase{"ADirectory",
                     [](const fs::path& target, const fs::path&) { fs::create_directory(target); }, true},
        StandingCase{"ALinkToADirectory",
                     [](const fs::path& target, const fs::path& elsewhere) {
                         // The link leads to a folder that exists, so this case is about a
                         // directory at the target and not about a broken link.
                         fs::create_directory_symlink(elsewhere, target);
                     },
                     true}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace extracttest
