/*
 * Drives extract, verify-extracted, import and verify through the command line and compares exit
 * codes, printed outcomes, files and stored BLOBs. A test prepares rows or files, runs the command
 * as a child process, parses its output and then reads the folder or the table on its own.
 * Extracting moves a scan from its row into a file and leaves the placeholder "A" behind, so both
 * sides are looked at after a run. Exit code 0 stands for a run without problems, 3 for one that
 * finished with some, 1 for one that was stopped.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dataset/ExtractWalk.h"
#include "tests/cli/CliRun.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

class ExtractVerifyTest : public testing::TestWithParam<Access> {
  protected:
    // Opens a new probe for each call, after the command has ended, so it reads what the command
    // left behind. An empty optional equals no string, so a row without content fails the
    // comparisons below.
    std::optional<std::string> storedContent(int id) {
        testsupport::SqlProbe probe(database);
        return probe.blob("select ATTACHMENT from ATTACHMENTS where ID = ?", {id});
    }

    // GoogleTest builds the fixture anew for each test, so a scan that one test replaces by its
    // placeholder is back for the next.
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, folder;
};

// Row 1 holds "JPEG1", row 2 no content.
TEST_P(ExtractVerifyTest, ExtractListsEveryFileThenVerifyExtractedFindsShortAndMissing) {
    // The row's ID goes before the stored name, which keeps the files of two rows with the same
    // name apart.
    const fs::path target = folder.path() / "1_7001011234_2005-03-14_1.jpg";
    const auto extract = runCli(database, home.path(),
                                {"extract", "--yes", "--json", database.connectionName(), folder.path()});
    ASSERT_TRUE(extract.exitedWith(0)) << extract.summary();
    auto run = clitest::parseRun(extract.out);
    ASSERT_EQ(run.order.size(), 1u) << "row 2, left out, is counted, not listed";
    // For an absent name operator[] gives an empty object, so the checks below fail instead of
    // throwing. It also inserts, which is why run is not const.
    const QJsonObject written = run.entries["7001011234_2005-03-14_1.jpg"];
    EXPECT_EQ(written["outcome"].toString(), "extract");
    EXPECT_EQ(written["id"].toInt(), 1);
    EXPECT_EQ(written["path"].toString().toStdString(), target.string());
    EXPECT_EQ(run.summary["skip"].toInt(), 1);
    EXPECT_EQ(run.summary["extract"].toInt(), 1);
    EXPECT_EQ(run.summary["bytes"].toInt(), 5);
    EXPECT_EQ(importtest::readBytes(target), "JPEG1");
    // The scan is now in the file alone; the row keeps the placeholder.
    EXPECT_EQ(storedContent(1), "A");

    // Skipped rows are printed only with --verbose, and a file already in place is no problem: the
    // exit code stays 0.
    const auto again = runCli(database, home.path(),
                              {"extract", "--yes", "--verbose", database.connectionName(), folder.path()});
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    EXPECT_NE(again.out.find("skip    7001011234_2005-03-14_1.jpg: file exists"), std::string::npos)
        << again.out;

    // Run again after each change to the folder; the database stays the same in between.
    const auto verify = [&] {
        return runCli(database, home.path(),
                      {"verify-extracted", "--json", database.connectionName(), folder.path()});
    };
    auto checked = verify();
    EXPECT_TRUE(checked.exitedWith(0)) << checked.summary();
    EXPECT_EQ(clitest::parseRun(checked.out).entries["7001011234_2005-03-14_1.jpg"]["outcome"].toString(),
              "ok");

    // Three bytes where the row's FILE_SIZE says 5. The BLOB can no longer serve for the
    // comparison, as it holds only "A".
    importtest::writeBytes(target, "JPE");
    checked = verify();
    EXPECT_TRUE(checked.exitedWith(3)) << checked.summary();
    EXPECT_EQ(clitest::parseRun(checked.out).entries["7001011234_2005-03-14_1.jpg"]["outcome"].toString(),
              "short");

    fs::remove(target);
    checked = verify();
    EXPECT_TRUE(checked.exitedWith(3)) << checked.summary();
    EXPECT_EQ(clitest::parseRun(checked.out).summary["missing"].toInt(), 1);
}

// A row whose file cannot take its name fails alone, with its cause: the rows
// after it are extracted, and it keeps its scan. Row 3's name is held by a
// folder, so its content was already taken with its placeholder and is given back.
TEST_P(ExtractVerifyTest, ARowWhoseFileCannotBeWrittenFailsAloneAndTheRunGoesOn) {
    // Row 5 comes after both failing rows, so its file shows that the run went on.
    testsupport::addAttachments(database, {{3, "7001011234_2005-03-14_3.jpg", 5, "JPEG3"},
                                           {4, "scans/7001011234_2005-03-14_4.jpg", 5, "JPEG4"},
                                           {5, "7001011234_2005-03-14_5.jpg", 5, "JPEG5"}});
    fs::create_directory(folder.path() / "3_7001011234_2005-03-14_3.jpg");
    const auto extract = runCli(database, home.path(),
                                {"extract", "--yes", "--json", database.connectionName(), folder.path()});
    EXPECT_TRUE(extract.exitedWith(3)) << extract.summary();
    const auto run = clitest::parseRun(extract.out);
    const std::map<std::string, std::string> reasons{
        {"7001011234_2005-03-14_3.jpg", "Cannot create file " +
                                            (folder.path() / "3_7001011234_2005-03-14_3.jpg").string() +
                                            ": File exists"},
        {"scans/7001011234_2005-03-14_4.jpg",
         "Cannot create file " + (folder.path() / "4_scans/7001011234_2005-03-14_4.jpg").string() +
             ": the name is a path"}};
    for (const auto& [name, reason] : reasons) {
        // run is const here, so a name that is not listed throws from at() and fails the test.
        const QJsonObject failed = run.entries.at(name);
        EXPECT_EQ(failed["outcome"].toString(), "fail") << name;
        EXPECT_EQ(failed["reason"].toString().toStdString(), reason);
    }
    EXPECT_EQ(run.summary["fail"].toInt(), 2);
    // Rows 1 and 5; the two failures are rows 3 and 4.
    EXPECT_EQ(run.summary["extract"].toInt(), 2);
    EXPECT_EQ(importtest::readBytes(folder.path() / "1_7001011234_2005-03-14_1.jpg"), "JPEG1");
    EXPECT_EQ(importtest::readBytes(folder.path() / "5_7001011234_2005-03-14_5.jpg"), "JPEG5");
    // The slash in row 4's name must not be taken as a folder to create.
    EXPECT_FALSE(fs::exists(folder.path() / "4_scans"));
    EXPECT_EQ(storedContent(1), "A");
    // Had the placeholder stayed in this row, the scan would be neither in the table nor in the
    // folder.
    EXPECT_EQ(storedContent(3), "JPEG3");
    EXPECT_EQ(storedContent(4), "JPEG4");
    EXPECT_EQ(storedContent(5), "A");
}

// Scans on either side of the largest that travels with its placeholder in one
// piece and in several, one of several segments, empty and of one byte: each
// file holds its scan byte for byte and each row "A" once committed.
TEST_P(ExtractVerifyTest, WritesScansOnEitherSideOfTheInlineSizeByteForByte) {
    // Both limits stand beside the next size up, so a comparison that is off by one would send one
    // of these scans the wrong way.
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            dataset::kInlineContent,
                                            dataset::kInlineContent + 1,
                                            dataset::kLargestTakenContent,
                                            dataset::kLargestTakenContent + 1,
                                            200000};
    std::vector<testsupport::Attachment> rows;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // IDs 1 and 2 belong to the fixture's rows, so these seven get 3 to 9.
        const auto id = static_cast<std::int32_t>(i + 3);
        // The byte 0xE9 before a digit is not valid UTF-8, so the file is found below only if the
        // name is passed on byte for byte.
        rows.push_back({id, "7001011234_2005-03-14_\xe9" + std::to_string(id) + ".jpg",
                        static_cast<std::int32_t>(sizes[i]),
                        importtest::sampleContent(static_cast<unsigned>(i), sizes[i])});
    }
    testsupport::addAttachments(database, rows);
    const auto extract =
        runCli(database, home.path(), {"extract", "--yes", database.connectionName(), folder.path()});
    ASSERT_TRUE(extract.exitedWith(0)) << extract.summary();
    for (const testsupport::Attachment& row : rows) {
        const fs::path file = folder.path() / (std::to_string(row.id) + "_" + *row.name);
        // EXPECT_TRUE on the comparison, where EXPECT_EQ would print up to 200,000 bytes on a
        // mismatch.
        EXPECT_TRUE(importtest::readBytes(file) == *row.content) << file;
        // This holds for the empty scan in row 3 too: content of no bytes is extracted, unlike row
        // 2, which has no content at all.
        EXPECT_EQ(storedContent(row.id), "A") << row.id;
    }
}

// The table is checked as the window's data set checks it, though the walk reads none of its columns but
// four: a column of another kind stops the run before any file, with the data set's word for it.
TEST_P(ExtractVerifyTest, ATableOfAnotherShapeStopsTheRunBeforeAnyFile) {
    // The old column must go first, as a table cannot hold two of the same name.
    database.isql(
        "alter table ATTACHMENTS drop DESCRIPTION;\n"
        "alter table ATTACHMENTS add DESCRIPTION integer;");
    const auto extract =
        runCli(database, home.path(), {"extract", "--yes", database.connectionName(), folder.path()});
    // 1 and not 3: the run is given up as a whole, not for single rows.
    EXPECT_TRUE(extract.exitedWith(1)) << extract.summary();
    EXPECT_NE(extract.err.find("setAttachments: Type mismatch for field 'DESCRIPTION'"), std::string::npos)
        << extract.err;
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // Row 1 would hold "A" if the walk had begun to take scans.
    EXPECT_EQ(storedContent(1), "JPEG1");
}

TEST_P(ExtractVerifyTest, VerifyFindsAChangedByteAndAMissingFile) {
    for (unsigned i = 0; i < 3; ++i)
        importtest::writeBytes(folder.path() / ("7001011234_2005-03-14_" + std::to_string(i) + ".jpg"),
                               importtest::jpegContent(i, 4000));
    ASSERT_TRUE(
        runCli(database, home.path(), {"import", database.connectionName(), folder.path()}).exitedWith(0));

    std::string changed = importtest::jpegContent(1, 4000);
    // Flips one bit in the last of the 4000 bytes. The size stays the same, so only a comparison
    // of the content right to its end can find it.
    changed[3999] = static_cast<char>(changed[3999] ^ 0x40);
    importtest::writeBytes(folder.path() / "7001011234_2005-03-14_1.jpg", changed);
    // Written after the import, so no row has this name. With verify, "missing" means the row;
    // with verify-extracted it means the file.
    importtest::writeBytes(folder.path() / "7001011234_2005-03-14_new.jpg", "never imported");

    const auto verify =
        runCli(database, home.path(), {"verify", "--json", database.connectionName(), folder.path()});
    EXPECT_TRUE(verify.exitedWith(3)) << verify.summary();
    auto run = clitest::parseRun(verify.out);
    EXPECT_EQ(run.entries["7001011234_2005-03-14_0.jpg"]["outcome"].toString(), "ok");
    EXPECT_EQ(run.entries["7001011234_2005-03-14_1.jpg"]["outcome"].toString(), "differs");
    EXPECT_EQ(run.entries["7001011234_2005-03-14_2.jpg"]["outcome"].toString(), "ok");
    EXPECT_EQ(run.entries["7001011234_2005-03-14_new.jpg"]["outcome"].toString(), "missing");
    // The entries are the folder's files, three imported and one new; the fixture's own rows do
    // not count.
    EXPECT_EQ(run.summary["entries"].toInt(), 4);
    EXPECT_EQ(run.summary["ok"].toInt(), 2);

    // The human form says the same, one line per file and a summary.
    const auto human = runCli(database, home.path(), {"verify", database.connectionName(), folder.path()});
    EXPECT_TRUE(human.exitedWith(3));
    // The outcome is padded to one width in this form, so the text looked for depends on the
    // spacing as well.
    EXPECT_NE(human.out.find("differs 7001011234_2005-03-14_1.jpg"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("4 entries: 2 ok, 1 differs, 1 missing"), std::string::npos) << human.out;
}

INSTANTIATE_TEST_SUITE_P(Access, ExtractVerifyTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
