/*
 * Runs the whole import through the real window over a temporary folder that mixes good files,
 * entries that must fail and names the import must pass over. The expected window states and log
 * are worked out first, from the order in which the directory lists its entries. The button is
 * then pressed while a signal handler and a prompt hook record what the window shows. Last come
 * the comparisons: the recorded states, the closing message, the log, the byte total and, through
 * a probe on the database, the rows. Content seeds tie each file to its row by its index in the
 * list of good files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLocale>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/FormatMegabytes.h"
#include "app/ProgressDisplay.h"
#include "db/DateTime.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

using importtest::ImportWindow;
using importtest::kFinished;
using importtest::kSucceeded;
using importtest::WindowState;
using testsupport::Access;
using windowtest::ScriptedPrompts;

// Goes before the running total while files are imported; kFinished takes the place of the whole
// label at the end.
constexpr const char* kRunning = "Обработени Мегабайти: ";

// The decimal separator comes from the system locale, so the expected text holds on a machine that
// writes a comma as well as on one that writes a point.
std::string megabyteLabel(std::int64_t bytes) {
    return kRunning + FormatMegabytes(bytes, ProgressDisplay::decimalSeparatorOf(QLocale::system()));
}

// A row as the import should have written it (the table holds two rows before the run).
struct StoredRow {
    std::int32_t fileSize = 0;
    std::int32_t patient = 0;
    std::int32_t examination = 0;
    ISC_DATE date = 0;
    ISC_TIME time = 0;  // whole seconds, in the server's ten-thousandths
    // Both flags start as true because an imported row is expected to leave these two columns
    // null.
    bool descriptionNull = true;
    bool varnotelixNull = true;
    std::string content;

    // Compares every field, the content included, so a field added here is checked at once. The
    // test fills this struct by position, so the order of the fields matters too.
    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// GoogleTest finds this by its name and prints rows with it when they differ. The content appears
// only as a length, to keep 300,000 bytes out of the output; two rows that differ only in their
// bytes therefore print alike.
void PrintTo(const StoredRow& row, std::ostream* out) {
    *out << "{size " << row.fileSize << ", patient " << row.patient << ", examination " << row.examination
         << ", date " << row.date << ", time " << row.time << ", description "
         << (row.descriptionNull ? "null" : "set") << ", varnotelix " << (row.varnotelixNull ? "null" : "set")
         << ", content of " << row.content.size() << " bytes}";
}

// The row stored under the name; fails the test unless there is exactly one.
std::optional<StoredRow> storedRow(testsupport::SqlProbe& probe, const std::string& storedName) {
    // ID > 2 leaves out the two rows that stood in the table before the run. A count of one also
    // means that the row dereferenced below exists.
    const auto count =
        probe.scalar("select count(*) from ATTACHMENTS where ID > 2 and ORIGINAL_FILENAME = ?", {storedName})
            .integer();
    if (count != 1) {
        ADD_FAILURE() << count << " rows named " << storedName;
        return std::nullopt;
    }
    const auto values = *probe.row(
        "select FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, CREATION_TIME, DESCRIPTION, VARNOTELIX_ID "
        "from ATTACHMENTS where ID > 2 and ORIGINAL_FILENAME = ?",
        {storedName});
    StoredRow row;
    row.fileSize = static_cast<std::int32_t>(values[0].integer());
    row.patient = static_cast<std::int32_t>(values[1].integer());
    row.examination = static_cast<std::int32_t>(values[2].integer());
    row.date = values[3].date();
    row.time = values[4].time();
    row.descriptionNull = values[5].null;
    row.varnotelixNull = values[6].null;
    // A null BLOB becomes a text of six bytes, which no good file's content can equal, as the
    // smallest has 1,000 bytes.
    row.content =
        probe.blob("select ATTACHMENT from ATTACHMENTS where ID > 2 and ORIGINAL_FILENAME = ?", {storedName})
            .value_or("<null>");
    return row;
}

ISC_DATE day(int year, unsigned month, unsigned dayOfMonth) {
    return db::toIscDate(db::makeDateTime(year, month, dayOfMonth));
}

ISC_TIME timeOfDay(unsigned hour, unsigned minute, unsigned second) {
    return db::toIscTime(db::makeTime(hour, minute, second));
}

// A file that the import should turn into a row, and that row.
struct GoodFile {
    std::string name;
    std::string storedName;  // ORIGINAL_FILENAME: the name, whole
    // Used twice: as the length of the content written to disk and as the expected FILE_SIZE.
    std::size_t size;
    // 0 when no patient has the number in the name.
    std::int32_t patient;
    // The patient's latest examination on or before the day in the name, or 0 when there is none.
    std::int32_t examination;
    // The day in the file's name, even where the examination was on an earlier day.
    ISC_DATE date;
    // The examination's start time; 0 when there is no examination or it has no time.
    ISC_TIME time;
};

// Says what makeFailingEntry puts on the disk, not why the import refuses it. The SmallFile
// entries hold ordinary sample bytes and fail because of their names.
enum class FailingKind { ZeroBytes, Folder, SmallFile, OverFileSizeRange };

struct FailingEntry {
    std::string name;
    FailingKind kind;
};

const std::string kCyrillicWord = "снимка";                  // six letters of two bytes each
const std::string kCp1251Word = "\xF1\xED\xE8\xEC\xEA\xE0";  // the same word in Windows-1251: not UTF-8

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Fixture data: patient 1 (7001011234) was examined on 2005-03-10 (11), 2005-03-14 10:15:30 (12)
// and 2005-04-20 14:00 (13); patient 2 (8502029876) on 2006-06-06 with no time (21); patient 3
// (9003035555) on 2007-07-07 12:34:56.789 (31); patient 4 (6504047777) never.
std::vector<GoodFile> goodFiles() {
    // As long as ORIGINAL_FILENAME holds.
    const std::string longest = "7001011234_2005-03-14_" + std::string(74, 'n') + ".jpg";
    const auto on14March = day(2005, 3, 14);
    const auto at1015 = timeOfDay(10, 15, 30);
    // The name's day picks the examination: 2005-04-01 lies between 14 March and 20 April, so it
    // gets 12, while 2005-03-01 precedes them all and gets 0. The leading dot of the hidden file
    // leaves it without a patient, although patient 1's digits follow. The start time 12:34:56.789
    // is expected without its fraction.
    return {
        {"7001011234_2005-03-14_1.jpg", "7001011234_2005-03-14_1.jpg", 300'000, 1, 12, on14March, at1015},
        {"7001011234_2005-03-14_2.jpg", "7001011234_2005-03-14_2.jpg", 1'000, 1, 12, on14March, at1015},
        {"7001011234_14.03.2005_dots.jpg", "7001011234_14.03.2005_dots.jpg", 1'100, 1, 12, on14March, at1015},
        {"7001011234_2005-04-01_upper.JPG", "7001011234_2005-04-01_upper.JPG", 1'200, 1, 12, day(2005, 4, 1),
         at1015},
        {"7001011234_2005-04-20_mixed.jPg", "7001011234_2005-04-20_mixed.jPg", 1'300, 1, 13, day(2005, 4, 20),
         timeOfDay(14, 0, 0)},
        {"7001011234_2005-03-01_early.jpg", "7001011234_2005-03-01_early.jpg", 1'400, 1, 0, day(2005, 3, 1),
         0},
        {"1111111111_2005-03-14_unknown.jpg", "1111111111_2005-03-14_unknown.jpg", 1'500, 0, 0, on14March, 0},
        {"6504047777_2010-01-01_never.jpg", "6504047777_2010-01-01_never.jpg", 1'600, 4, 0, day(2010, 1, 1),
         0},
        {".7001011234_2005-03-14_hidden.jpg", ".7001011234_2005-03-14_hidden.jpg", 1'700, 0, 0, on14March, 0},
        {"8502029876_2006-06-06_" + kCyrillicWord + ".jpg", "8502029876_2006-06-06_" + kCyrillicWord + ".jpg",
         1'800, 2, 21, day(2006, 6, 6), 0},
        {"9003035555_2007-07-07_" + kCp1251Word + ".jpg", "9003035555_2007-07-07_" + kCp1251Word + ".jpg",
         1'900, 3, 31, day(2007, 7, 7), timeOfDay(12, 34, 56)},
        {longest, longest, 2'000, 1, 12, on14March, at1015},
    };
}

// Each of these ends in .jpg, so the import takes it up and must log it. The name with 75 letters
// has 22 + 75 + 4 = 101 bytes, one more than the longest good name. In the Cyrillic one 23 bytes
// precede the words; a cut at 100 would leave 77 for letters of two bytes and split one.
std::vector<FailingEntry> failingEntries() {
    return {
        {"7001011234_2005-03-14_folder.jpg", FailingKind::Folder},
        {"7001011234_2005-03-14_empty.jpg", FailingKind::ZeroBytes},
        {"7001011234_2005-03-14.jpg", FailingKind::SmallFile},  // the extension does not close the date
        {"scan.jpg", FailingKind::SmallFile},
        {"7001011234_2005-02-30_1.jpg", FailingKind::SmallFile},  // no such day
        {kCp1251Word + ".jpg", FailingKind::SmallFile},
        {"7001011234_2005-03-14_huge.jpg", FailingKind::OverFileSizeRange},
        // A name ORIGINAL_FILENAME cannot hold whole is not stored cut: an extraction would give it back
        // without its extension. Byte 100 falls on a letter's second byte in the second one.
        {"7001011234_2005-03-14_" + std::string(75, 'n') + ".jpg", FailingKind::SmallFile},
        {"7001011234_2005-03-14_a" + repeated(kCyrillicWord, 8) + ".jpg", FailingKind::SmallFile},
        // Longer than PACIENT.EGN: the server refuses the patient look-up.
        {"123456789012345678901234_2005-03-14_1.jpg", FailingKind::SmallFile},
    };
}

// Names the import must ignore without a word: they are missing from the expected log, from the
// failure count and from the row count.
const std::vector<std::string> kNotMatching = {"7001011234_2005-03-14_1.jpeg",
                                               "7001011234_2005-03-14_1.jpg.bak", "notes.txt",
                                               "7001011234_2005-03-14_1jpg"};

void makeFailingEntry(const std::filesystem::path& folder, const FailingEntry& entry) {
    const auto path = folder / entry.name;
    switch (entry.kind) {
        case FailingKind::Folder:
            // The folder gets a file of its own, so an import that went down into it would leave
            // an extra row or log line.
            std::filesystem::create_directory(path);
            importtest::writeBytes(path / "inside.jpg", "JPEG");
            return;
        case FailingKind::ZeroBytes:
            importtest::writeBytes(path, "");
            return;
        case FailingKind::SmallFile:
            // The good files use their indexes, 0 to 11, as seeds, so seed 99 belongs to none of
            // them.
            importtest::writeBytes(path, importtest::sampleContent(99, 500));
            return;
        case FailingKind::OverFileSizeRange: {
            // Sparse: one byte more than FILE_SIZE can hold, costing no disk.
            importtest::writeBytes(path, "");
            // The shift is done in uintmax_t because 2,147,483,648 does not fit an int.
            // resize_file needs an existing file, hence the empty write before it.
            std::filesystem::resize_file(path, std::uintmax_t{1} << 31);
            return;
        }
    }
}

class ImportRunTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{testsupport::DatabaseOptions{GetParam()}};
    // Serves as HOME during the run, so the error log lands here and not among the scans, where it
    // would change the listing.
    testsupport::TempDir home;
    testsupport::TempDir scans;
    // Declared last: it is built from the database's settings and is destroyed before the database
    // and the folders.
    ImportWindow window{database.settings()};
};

TEST_P(ImportRunTest, ImportsTheGoodFilesAndLogsTheOthers) {
    const auto good = goodFiles();
    const auto failing = failingEntries();
    // Made in turns, so that a directory listing in the order of making (or its reverse) has good files both
    // before and after a failing one.
    for (std::size_t i = 0; i < good.size(); ++i) {
        // The index is the seed, and the row check below uses it again, so a row that holds
        // another file's content is noticed.
        importtest::writeBytes(scans.path() / good[i].name,
                               importtest::sampleContent(unsigned(i), good[i].size));
        // Works only while there are no more failing entries than good files, 10 against 12 here.
        // An entry past the end would never be made, yet the expected message would count it.
        if (i < failing.size()) makeFailingEntry(scans.path(), failing[i]);
    }
    for (const auto& name : kNotMatching) importtest::writeBytes(scans.path() / name, "JPEG");
    // The expected log does not contain this text, so a run that appends to an old log instead of
    // replacing it fails.
    importtest::writeBytes(importtest::errorLogIn(home.path()), "from an earlier run\r\n");

    // What the window should show after each imported file, and the log's bytes, follow the directory's
    // order.
    std::map<std::string, std::size_t> goodSizes;
    for (const auto& file : good) goodSizes[file.name] = file.size;
    std::set<std::string> failingNames;
    for (const auto& entry : failing) failingNames.insert(entry.name);
    std::vector<WindowState> expectedDuring;
    std::string expectedLog;
    bool failedBefore = false;
    std::int64_t bytes = 0;
    // Read after the last entry is made, since another entry could change the order. The import is
    // expected to walk the folder in this same order.
    for (const auto& name : importtest::listingOrder(scans.path())) {
        if (failingNames.count(name) != 0) {
            // From the first failure on, the files that follow are expected to show the arrow
            // cursor instead of the waiting one.
            failedBefore = true;
            expectedLog += name + "\r\n";
        } else if (goodSizes.count(name) != 0) {
            bytes += static_cast<std::int64_t>(goodSizes[name]);
            // Two rows in ATTACHMENTS when the run began: the bar counts 1, 2, then starts again from empty.
            const int bar = static_cast<int>((expectedDuring.size() + 1) % 3);
            // megabyteLabel gets the total with this file already added, as the label is expected
            // to change before the bar steps.
            expectedDuring.push_back(
                {failedBefore ? Qt::ArrowCursor : Qt::WaitCursor, false, megabyteLabel(bytes), bar});
        }
    }
    // These three guard the test itself: each good file was listed, and the listing has good files
    // on both sides of a failure. Otherwise the change of cursor would go unchecked.
    ASSERT_EQ(expectedDuring.size(), good.size());
    ASSERT_EQ(expectedDuring.front().cursor, Qt::WaitCursor) << "no file before the first failure";
    ASSERT_EQ(expectedDuring.back().cursor, Qt::ArrowCursor) << "no file after the first failure";

    // The bar steps once per imported file, after its row was posted and counted.
    std::vector<WindowState> during;
    // Keeps the bar's return to 0 after the closing message out of the list. With 12 files the bar
    // already stands at 0 by then; with 13 it would go from 1 to 0 and add a state.
    bool boxShown = false;
    const auto stepped = QObject::connect(window.bar, &QProgressBar::valueChanged, window.bar, [&] {
        if (!boxShown) during.push_back(window.state());
    });
    WindowState inBox;
    std::optional<std::string> logInBox;
    // Runs while the message is open, the one moment to see the window and the log before the run
    // clears up.
    window.prompts.onBox = [&] {
        boxShown = true;
        inBox = window.state();
        logInBox = importtest::readBytes(importtest::errorLogIn(home.path()));
    };

    // The checks below count on the run being over when this returns.
    window.pressImport(database.connectionName(), scans.path().string(), home.path());
    // The handler refers to variables of this body, while the window lives on in the fixture.
    QObject::disconnect(stepped);

    EXPECT_EQ(during, expectedDuring);
    // The import button is expected to be enabled under the message and disabled once it is
    // closed, when the label and the bar are reset too.
    EXPECT_EQ(inBox,
              (WindowState{Qt::ArrowCursor, true, expectedDuring.back().label, expectedDuring.back().bar}));
    EXPECT_EQ(window.state(), (WindowState{Qt::ArrowCursor, false, kFinished, 0}));
    ASSERT_EQ(window.prompts.boxes.size(), 1u);
    EXPECT_EQ(window.prompts.boxes[0].kind, ScriptedPrompts::Kind::Message);
    const std::string logPath = importtest::errorLogIn(home.path()).string();
    EXPECT_EQ(window.prompts.boxes[0].text.toStdString(),
              std::string(kSucceeded) + "\nНеуспешни файлове: " + std::to_string(failing.size()) +
                  ". Списъкът им е записан в " + logPath + ".");
    EXPECT_EQ(logInBox, expectedLog) << "the log is written before the closing message";
    EXPECT_EQ(importtest::readBytes(importtest::errorLogIn(home.path())), expectedLog);
    // Only imported files count: 300,000 + 16,500 = 316,500 bytes. The huge file adds nothing.
    EXPECT_EQ(ProcessedBytes, bytes);
    EXPECT_FALSE(window.form().database().connected());

    testsupport::SqlProbe probe(database);
    for (std::size_t i = 0; i < good.size(); ++i) {
        const GoodFile& file = good[i];
        // Filled in the order of StoredRow's fields; the two true values are the null flags.
        const StoredRow expected{static_cast<std::int32_t>(file.size),
                                 file.patient,
                                 file.examination,
                                 file.date,
                                 file.time,
                                 true,
                                 true,
                                 importtest::sampleContent(unsigned(i), file.size)};
        EXPECT_EQ(storedRow(probe, file.storedName), expected) << file.storedName;
    }
    // Shows that no failing or ignored entry left a row; the count after it shows that the two
    // earlier rows are still there.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where ID > 2").integer(),
              static_cast<std::int32_t>(good.size()));
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(),
              static_cast<std::int32_t>(good.size()) + 2);
}

INSTANTIATE_TEST_SUITE_P(Access, ImportRunTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
