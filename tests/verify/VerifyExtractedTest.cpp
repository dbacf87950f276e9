/*
 * Checks the verdicts on rows whose content was extracted to files, leaving a one-byte placeholder
 * in the table. A single list of cases drives everything: SetUp stores each case's row and puts a
 * file, a folder or nothing at its target path, then the test runs verifyExtracted once over the
 * whole table and finds each case's verdict by row ID. IDs must therefore be unique in the list.
 * Rows that still hold content, or hold none, must yield no verdict.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/TempDir.h"
#include "verify/VerifyExtracted.h"

namespace {

using dbtest::Connected;
using runs::Outcome;
using testsupport::Access;
using testsupport::Attachment;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

enum class OnDisk { Nothing, File, Folder };

// One row and what stands at its target path; rows without an expected outcome must not be reported.
struct RowCase {
    const char* label;
    Attachment row;
    OnDisk onDisk;
    // The length of the file written to disk, independent of the FILE_SIZE in row; the two differ
    // where WrongSize is expected.
    std::size_t fileSize;
    std::optional<Outcome> outcome;
    // Only a part of the expected reason, searched for in the full text. It is not used for Ok,
    // where the reason must be empty.
    std::string reasonPart;
};

// The placeholder is the single byte "A". The last three cases come close to it without matching:
// 5000 times "A", a single "B", and a null BLOB.
std::vector<RowCase> rowCases() {
    const std::string extractedName = "7001011234_2005-03-14_1.jpg";
    return {
        {"file of FILE_SIZE bytes", {1, extractedName, 5000, "A"}, OnDisk::File, 5000, Outcome::Ok, ""},
        {"file of another size",
         {2, extractedName, 5000, "A"},
         OnDisk::File,
         4096,
         Outcome::WrongSize,
         "the file has 4096 bytes, FILE_SIZE is 5000"},
        {"no file", {3, extractedName, 5000, "A"}, OnDisk::Nothing, 0, Outcome::Missing, "no such file"},
        {"a folder at the target",
         {4, extractedName, 5000, "A"},
         OnDisk::Folder,
         0,
         Outcome::Missing,
         "folder"},
        {"non-UTF-8 name", {5, "\xff\xfe\xe9.jpg", 7, "A"}, OnDisk::File, 7, Outcome::Ok, ""},
        {"row without FILE_SIZE",
         {6, extractedName, std::nullopt, "A"},
         OnDisk::File,
         3,
         Outcome::WrongSize,
         "no FILE_SIZE"},
        {"name with a slash", {7, "sub/x.jpg", 5, "A"}, OnDisk::Nothing, 0, Outcome::Missing, "\"/\""},
        {"row without name", {8, std::nullopt, 4, "A"}, OnDisk::File, 4, Outcome::Ok, ""},
        {"content still stored",
         {9, extractedName, 5000, std::string(5000, 'A')},
         OnDisk::Nothing,
         0,
         std::nullopt,
         ""},
        {"one byte that is not the placeholder",
         {10, extractedName, 1, "B"},
         OnDisk::Nothing,
         0,
         std::nullopt,
         ""},
        {"no BLOB", {11, extractedName, 5000, std::nullopt}, OnDisk::Nothing, 0, std::nullopt, ""},
    };
}

// The ID in front keeps rows of one name apart: row 1 gives "1_7001011234_2005-03-14_1.jpg", and
// row 8, which has no name, gives "8_".
std::string targetName(const Attachment& row) { return std::to_string(row.id) + "_" + row.name.value_or(""); }

// The selection of placeholder rows runs as SQL text, so it is tried in both dialects.
struct Setting {
    Access access;
    int dialect;
};

std::string settingName(const testing::TestParamInfo<Setting>& info) {
    return std::string(info.param.access == Access::Embedded ? "Embedded" : "Server") + "Dialect" +
           std::to_string(info.param.dialect);
}

class VerifyExtractedTest : public testing::TestWithParam<Setting> {
  protected:
    void SetUp() override {
        std::vector<Attachment> rows;
        for (const RowCase& entry : cases) {
            rows.push_back(entry.row);
            const auto path = folder.path() / targetName(entry.row);
            // The file is filled with "j" while the row holds "A", so an Ok verdict can rest on
            // the size but not on equal bytes.
            if (entry.onDisk == OnDisk::File) testsupport::writeBytes(path, std::string(entry.fileSize, 'j'));
            if (entry.onDisk == OnDisk::Folder) std::filesystem::create_directory(path);
        }
        testsupport::addAttachments(database, rows);
    }

    const std::vector<RowCase> cases = rowCases();
    TestDatabase database{DatabaseOptions{GetParam().access, GetParam().dialect, false}};
    testsupport::TempDir folder;
};

TEST_P(VerifyExtractedTest, TellsEachExtractedRowAgainstItsFile) {
    // The folder without its trailing "/": the files are looked for inside it all the same.
    Connected c(database);
    c.begin();
    std::vector<runs::EntryRecord> verdicts;
    verify::verifyExtracted(c.dbMain, c.traMain, folder.path().string(),
                            [&](const runs::EntryRecord& verdict) { verdicts.push_back(verdict); });

    for (const RowCase& entry : cases) {
        SCOPED_TRACE(entry.label);
        const auto verdict = std::find_if(verdicts.begin(), verdicts.end(),
                                          [&](const runs::EntryRecord& v) { return v.id == entry.row.id; });
        // A row that was not extracted must be absent from the verdicts altogether, not reported
        // as Ok.
        if (!entry.outcome) {
            EXPECT_EQ(verdict, verdicts.end());
            continue;
        }
        // This must stop the test, because the checks below dereference the iterator.
        ASSERT_NE(verdict, verdicts.end());
        EXPECT_EQ(runs::outcomeName(verdict->outcome), std::string(runs::outcomeName(*entry.outcome)));
        EXPECT_EQ(verdict->name, entry.row.name.value_or(""));
        // The path is expected even when nothing can be there: row 7 gives "7_sub/x.jpg" inside
        // the folder.
        EXPECT_EQ(verdict->path, (folder.path() / targetName(entry.row)).string());
        // The size reported is the row's FILE_SIZE, not the file's length: row 2 gives 5000
        // although its file has 4096 bytes, and row 6 gives none although its file has 3.
        EXPECT_EQ(verdict->size,
                  entry.row.fileSize ? std::optional<std::uint64_t>(*entry.row.fileSize) : std::nullopt);
        if (*entry.outcome == Outcome::Ok) {
            EXPECT_EQ(verdict->reason, "");
        } else {
            EXPECT_NE(verdict->reason.find(entry.reasonPart), std::string::npos) << verdict->reason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Access, VerifyExtractedTest,
                         testing::Values(Setting{Access::Embedded, 3}, Setting{Access::Server, 3},
                                         Setting{Access::Embedded, 1}),
                         settingName);

}  // namespace
