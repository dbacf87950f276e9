/*
 * Checks how extract and verify-extracted treat rows whose scan left the database in an earlier
 * run, and what the listing options leave out. SetUp adds six rows to the fixture's two, so that a
 * run meets new scans, placeholders with and without a file, and a scan that merely looks like a
 * placeholder. The tests compare the listing as a map or as exact text, and after an extraction
 * also the folder and the committed BLOBs. A second, smaller fixture covers verify, which goes
 * from files to rows.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Files.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

// Row 1 of the fixture holds "JPEG1" (FILE_SIZE 5), row 2 no content.
const std::string kFixtureScan = "7001011234_2005-03-14_1.jpg";
// Row 2 of the fixture; extract skips it, as there is nothing to write.
const std::string kNoContent = "8502029876_2006-06-06_1.jpg";
const std::string kMovedAway = "7001011234_2005-03-14_moved.jpg";
// The content equals the placeholder, and only its FILE_SIZE of 1 tells it apart.
const std::string kOneByteScan = "7001011234_2005-03-14_one.jpg";
const std::string kFolderThere = "7001011234_2005-03-14_folder.jpg";
// The byte 0xFF cannot occur in UTF-8, so this name is matched through name_hex, which carries its
// exact bytes.
const std::string kNotUtf8 = "7001011234_2005-03-14_\xff\xe9.jpg";
const std::string kInPlace = "7001011234_2005-03-14_kept.jpg";
const std::string kSizeWrong = "7001011234_2005-03-14_size.jpg";

// The name extract uses in the folder: 3 and kMovedAway give "3_7001011234_2005-03-14_moved.jpg".
std::string fileName(int id, const std::string& name) { return std::to_string(id) + "_" + name; }

// A practice whose scans were extracted over the years: placeholder rows with
// their files in place, moved away, or with a folder at their name; a new
// scan, a genuine one-byte scan of "A", and one whose FILE_SIZE is wrong.
class ExtractedEarlierTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override {
        // A BLOB of "A" counts as a placeholder when FILE_SIZE is not 1: row 3 with 48000 is one,
        // row 4 with 1 is a scan. With other content a wrong size does not matter, so row 8 is a
        // scan although its row says 999 for 5 bytes.
        testsupport::addAttachments(database, {{3, kMovedAway, 48000, "A"},
                                               {4, kOneByteScan, 1, "A"},
                                               {5, kFolderThere, 52000, "A"},
                                               {6, kNotUtf8, 300, "A"},
                                               {7, kInPlace, 41000, "A"},
                                               {8, kSizeWrong, 999, "JPEG8"}});
        // A folder at this name must not pass for the extracted file.
        fs::create_directory(folder.path() / fileName(5, kFolderThere));
        // These are 29 bytes against a FILE_SIZE of 41000: extract skips the row because the file
        // exists, while verify-extracted calls it short.
        testsupport::writeBytes(folder.path() / fileName(7, kInPlace), "the scan, extracted years ago");
    }

    testsupport::ChildExit extract(std::vector<std::string> options) {
        std::vector<std::string> arguments{"extract", "--yes"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {database.connectionName(), folder.path().string()});
        return runCli(database, home.path(), arguments);
    }

    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, folder;
};

TEST_P(ExtractedEarlierTest, APlaceholderIsNeverWrittenOutAndItsMissingFileIsReported) {
    const auto run = extract({"--json"});

    // Placeholders without their file are reported but leave the exit code at 0; verify-extracted
    // gives 3 for the same rows.
    ASSERT_TRUE(run.exitedWith(0)) << run.summary();
    auto result = clitest::parseRun(run.out);
    std::map<std::string, std::string> listed;
    for (const auto& [name, entry] : result.entries) listed[name] = entry["outcome"].toString().toStdString();
    // Comparing whole maps also catches a row that should not be listed, here the skipped rows 2
    // and 7.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{kFixtureScan, "extract"},
                                                          {kMovedAway, "extracted-earlier"},
                                                          {kOneByteScan, "extract"},
                                                          {kFolderThere, "extracted-earlier"},
                                                          {kNotUtf8, "extracted-earlier"},
                                                          {kSizeWrong, "extract"}}))
        << "rows left out are counted, not listed:\n"
        << run.out;
    const QJsonObject earlier = result.entries[kMovedAway];
    EXPECT_EQ(earlier["reason"].toString(), "extracted earlier; its file is not in the folder");
    EXPECT_EQ(earlier["id"].toInt(), 3);
    EXPECT_EQ(earlier["path"].toString().toStdString(), (folder.path() / fileName(3, kMovedAway)).string());
    EXPECT_EQ(result.entries[kNotUtf8]["id"].toInt(), 6) << "named by its exact bytes (name_hex)";
    // Rows 1, 4 and 8 are extracted, 3, 5 and 6 were extracted earlier, 2 and 7 are skipped: 3 + 3
    // + 2 = 8 entries.
    EXPECT_EQ(result.summary["extract"].toInt(), 3);
    EXPECT_EQ(result.summary["extracted-earlier"].toInt(), 3);
    EXPECT_EQ(result.summary["skip"].toInt(), 2);
    EXPECT_EQ(result.summary["fail"].toInt(), 0);
    EXPECT_EQ(result.summary["entries"].toInt(), 8);
    EXPECT_EQ(result.summary["bytes"].toInt(), 5 + 1 + 5) << "the bytes written, not the rows' FILE_SIZE";

    // There is no file for rows 3 and 6: writing their placeholder out would put a one-byte file
    // where the scan belongs. The name for row 5 is the folder made in SetUp.
    EXPECT_EQ(
        testsupport::entriesOf(folder.path()),
        (std::set<std::string>{fileName(1, kFixtureScan), fileName(4, kOneByteScan),
                               fileName(5, kFolderThere), fileName(7, kInPlace), fileName(8, kSizeWrong)}));
    EXPECT_EQ(testsupport::readFile(folder.path() / fileName(4, kOneByteScan)), "A");
    EXPECT_EQ(testsupport::readFile(folder.path() / fileName(8, kSizeWrong)), "JPEG8");
    EXPECT_TRUE(fs::is_empty(folder.path() / fileName(5, kFolderThere)));
    const auto blobs = testsupport::committedBlobs(database);
    // Row 8 has given up its scan as well, in spite of its wrong FILE_SIZE. Row 4 reads the same
    // before and after, as its scan is itself "A".
    for (const int id : {1, 3, 4, 5, 6, 7, 8}) EXPECT_EQ(blobs.at(id), "A") << "row " << id;
    // A row without content gets no placeholder, which would make it look like one extracted
    // earlier.
    EXPECT_EQ(blobs.at(2), std::nullopt);
}

// The next night: nothing new, so the default output is the moved-away rows and the summary alone.
TEST_P(ExtractedEarlierTest, TheDefaultListsTheWorkAndTheProblemsAndVerboseEveryRow) {
    // This run extracts rows 1, 4 and 8, so the runs after it find those files in place.
    ASSERT_TRUE(extract({}).exitedWith(0));

    const auto quiet = extract({});
    ASSERT_TRUE(quiet.exitedWith(0)) << quiet.summary();
    // The three lines come in the order of the IDs 3, 5 and 6, with the names as raw bytes. Rows
    // 1, 4 and 8 have joined 2 and 7, which makes 5 skipped.
    EXPECT_EQ(quiet.out,
              "extracted-earlier " + kMovedAway +
                  ": extracted earlier; its file is not in the folder  id 3  -> " +
                  (folder.path() / fileName(3, kMovedAway)).string() + "\n" + "extracted-earlier " +
                  kFolderThere + ": extracted earlier; its file is not in the folder  id 5  -> " +
                  (folder.path() / fileName(5, kFolderThere)).string() + "\n" + "extracted-earlier " +
                  kNotUtf8 + ": extracted earlier; its file is not in the folder  id 6  -> " +
                  (folder.path() / fileName(6, kNotUtf8)).string() + "\n" +
                  "8 entries: 0 extract, 0 fail, 5 skip, 3 extracted-earlier; 0 bytes\n");

    const auto verbose = extract({"--verbose", "--json"});
    ASSERT_TRUE(verbose.exitedWith(0)) << verbose.summary();
    const auto result = clitest::parseRun(verbose.out);
    // The five skipped rows are listed beside the three that were extracted earlier.
    EXPECT_EQ(result.order.size(), 8u) << verbose.out;
    EXPECT_EQ(result.entries.at(kInPlace)["outcome"].toString(), "skip");
    EXPECT_EQ(result.entries.at(kInPlace)["reason"].toString(), "file exists");
    EXPECT_EQ(result.entries.at(kNoContent)["reason"].toString(), "no stored content");
    EXPECT_EQ(result.entries.at(kMovedAway)["outcome"].toString(), "extracted-earlier");
}

// verify-extracted lists every row by default; --quiet only the problems, the summary unchanged.
TEST_P(ExtractedEarlierTest, VerifyExtractedQuietListsOnlyTheProblems) {
    // Without this run rows 1, 4 and 8 would have no files and be reported as missing too.
    ASSERT_TRUE(extract({}).exitedWith(0));
    const auto run = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments{"verify-extracted", "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {database.connectionName(), folder.path().string()});
        return runCli(database, home.path(), arguments);
    };

    const auto every = run({});
    const auto problems = run({"--quiet"});

    EXPECT_TRUE(every.exitedWith(3)) << every.summary();
    EXPECT_TRUE(problems.exitedWith(3)) << problems.summary();
    const auto all = clitest::parseRun(every.out);
    const auto few = clitest::parseRun(problems.out);
    // Eight rows less row 2, which has no content and so no file to look for.
    EXPECT_EQ(all.order.size(), 7u) << every.out;
    std::map<std::string, std::string> listed;
    for (const auto& [name, entry] : few.entries) listed[name] = entry["outcome"].toString().toStdString();
    // Rows 1 and 4 are in order and left out. Row 7 has 29 of 41000 bytes; row 8 has its whole
    // scan of 5 bytes and still falls short of the 999 in its row.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{kMovedAway, "missing"},
                                                          {kFolderThere, "missing"},
                                                          {kNotUtf8, "missing"},
                                                          {kInPlace, "short"},
                                                          {kSizeWrong, "short"}}))
        << problems.out;
    EXPECT_EQ(few.summary, all.summary);
}

// Separate from ExtractedEarlierTest, so that SetUp does not run here and its placeholder rows are
// not in the table.
class VerifyQuietTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home;
};

// verify: the files of a folder against the rows; --quiet leaves out those stored as they are.
TEST_P(VerifyQuietTest, ListsOnlyTheProblems) {
    const testsupport::TempDir scans;
    testsupport::writeBytes(scans.path() / "7001011234_2005-03-14_v1.jpg",
                            testsupport::asJpeg("stored as it is"));
    const auto import =
        runCli(database, home.path(), {"import", database.connectionName(), scans.path().string()});
    // The rest needs the first scan as a stored row, so a failed import ends the test here.
    ASSERT_TRUE(import.exitedWith(0)) << import.summary() << import.out;
    // Added after the import, so it has no row.
    testsupport::writeBytes(scans.path() / "7001011234_2005-03-14_v2.jpg", "never stored");

    const auto human = runCli(database, home.path(),
                              {"verify", "--quiet", database.connectionName(), scans.path().string()});

    EXPECT_TRUE(human.exitedWith(3)) << human.summary();
    // The first scan is counted as ok but not listed. The 19 bytes are its own, 15 characters of
    // text and what makes them a JPEG; the 12 bytes of the second file are not in the sum.
    EXPECT_EQ(human.out,
              "missing 7001011234_2005-03-14_v2.jpg: no stored row of this name\n"
              "2 entries: 1 ok, 0 differs, 1 missing, 0 extracted; 19 bytes\n");
}

INSTANTIATE_TEST_SUITE_P(Access, VerifyQuietTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);
// Both suites can use the prefix Access, as the suite's own name follows it in the full test name.
INSTANTIATE_TEST_SUITE_P(Access, ExtractedEarlierTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
