/*
 * Checks that extract --resume finishes an interrupted extraction and that verify recognises rows
 * already extracted. SetUp imports three scans, reads back their ids and places two files in the
 * output folder, one whole and one changed by a single bit. A finished row has its content
 * replaced by the placeholder "A", so the tests look at the stored blobs as well as the files and
 * the reported outcomes. Each test runs with embedded and with server access.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <map>
#include <string>

#include "tests/cli/CliRun.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

// Three imported scans (beside the fixture's rows 1 and 2) and a
// folder where an interrupted extraction left two of their files: one whole,
// one that no longer holds its row's bytes.
class ResumeTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override {
        // The sizes are 70000, 70001 and 70002 bytes, so the three scans differ in length as well
        // as in content.
        for (unsigned i = 0; i < 3; ++i)
            importtest::writeBytes(scans.path() / name(i), importtest::jpegContent(i, 70000 + i));
        ASSERT_TRUE(cli({"import", database.connectionName(), scans.path()}).exitedWith(0));
        testsupport::SqlProbe probe(database);
        // The ids are given by the database during the import and are part of the output names, so
        // they must be read before target() is used.
        for (unsigned i = 0; i < 3; ++i)
            ids[i] =
                probe.scalar("select ID from ATTACHMENTS where ORIGINAL_FILENAME = ?", {name(i)}).integer();
        importtest::writeBytes(target(0), importtest::jpegContent(0, 70000));
        std::string changed = importtest::jpegContent(1, 70001);
        // Flips one bit and keeps the length, so comparing sizes would not reveal it. Offset 65536
        // lies just past the first 64 KiB, which also makes a comparison of the first block alone
        // insufficient.
        changed[65536] = static_cast<char>(changed[65536] ^ 1);
        importtest::writeBytes(target(1), changed);
    }

    static std::string name(unsigned i) { return "7001011234_2005-03-14_r" + std::to_string(i) + ".jpg"; }
    // Follows the name extract gives its files: the row's id, an underscore and the stored file
    // name.
    fs::path target(unsigned i) const { return out.path() / (std::to_string(ids[i]) + "_" + name(i)); }

    testsupport::ChildExit cli(std::vector<std::string> arguments) {
        return runCli(database, home.path(), std::move(arguments));
    }
    // Opens a new connection for each call, so it reads what the program has committed by then.
    std::optional<std::string> stored(int id) {
        testsupport::SqlProbe probe(database);
        return probe.blob("select ATTACHMENT from ATTACHMENTS where ID = ?", {id});
    }

    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, scans, out;
    int ids[3] = {};
};

TEST_P(ResumeTest, FinishesWithTheWholeFileAndLeavesTheDifferingOneAlone) {
    const std::string differing = *importtest::readBytes(target(1));
    const auto run = cli({"extract", "--yes", "--resume", "--json", database.connectionName(), out.path()});
    // The one differing file is enough for exit code 3, though the other rows were completed.
    EXPECT_TRUE(run.exitedWith(3)) << run.summary();
    auto result = clitest::parseRun(run.out);
    EXPECT_EQ(result.entries[name(0)]["outcome"].toString(), "resume");
    EXPECT_EQ(result.entries[name(0)]["id"].toInt(), ids[0]);
    EXPECT_EQ(result.entries[name(1)]["outcome"].toString(), "differs");
    EXPECT_EQ(result.entries[name(1)]["reason"].toString(), "differs at byte offset 65536");
    EXPECT_EQ(result.entries[name(2)]["outcome"].toString(), "extract");
    EXPECT_EQ(result.summary["extract"].toInt(), 2) << "the fixture's row 1 and the third scan";
    EXPECT_EQ(result.summary["resume"].toInt(), 1);
    EXPECT_EQ(result.summary["differs"].toInt(), 1);
    EXPECT_EQ(result.summary["skip"].toInt(), 1) << "row 2 holds no content";
    // 5 bytes from the fixture's row 1 and 70002 from the third scan; the 70000 bytes of the
    // resumed file are left out.
    EXPECT_EQ(result.summary["bytes"].toInt(), 5 + 70002) << "resumed rows are counted apart";

    // The resumed row is emptied like an extracted one, because its file was found to be whole.
    EXPECT_EQ(stored(ids[0]), "A");
    // The row keeps its content, as the file on disk does not hold the same bytes and this is the
    // one good copy in the output run.
    EXPECT_EQ(stored(ids[1]), importtest::jpegContent(1, 70001));
    EXPECT_EQ(stored(ids[2]), "A");
    EXPECT_EQ(importtest::readBytes(target(0)), importtest::jpegContent(0, 70000));
    EXPECT_EQ(importtest::readBytes(target(1)), differing);
    EXPECT_EQ(importtest::readBytes(target(2)), importtest::jpegContent(2, 70002));

    // Once the file is put right, the same command finishes; rows done before are left as they are.
    importtest::writeBytes(target(1), importtest::jpegContent(1, 70001));
    const auto again =
        cli({"extract", "--yes", "--resume", "--verbose", database.connectionName(), out.path()});
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    EXPECT_NE(again.out.find("skip    7001011234_2005-03-14_r0.jpg: already extracted"), std::string::npos)
        << again.out;
    // The four skipped rows are the fixture's two and the first and third scans; the second scan,
    // now matching its file, is the one resumed.
    EXPECT_NE(again.out.find(
                  "5 entries: 0 extract, 1 resume, 0 differs, 0 fail, 4 skip, 0 extracted-earlier; 0 bytes"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(stored(ids[1]), "A");
}

TEST_P(ResumeTest, WithoutResumeExistingFilesAreSkippedAsBefore) {
    const auto run = cli({"extract", "--yes", "--json", database.connectionName(), out.path()});
    EXPECT_TRUE(run.exitedWith(0)) << run.summary();
    const auto result = clitest::parseRun(run.out);
    EXPECT_FALSE(result.summary.contains("resume"));
    // Row 2, which has no content, and the two scans whose files already exist. The changed file
    // is not reported, since contents are not compared without --resume.
    EXPECT_EQ(result.summary["skip"].toInt(), 3);
    EXPECT_EQ(stored(ids[0]), importtest::jpegContent(0, 70000));
    EXPECT_EQ(stored(ids[1]), importtest::jpegContent(1, 70001));

    // Without --yes the command stops with exit code 2 and asks to be run again.
    const auto refused = cli({"extract", "--resume", database.connectionName(), out.path()});
    EXPECT_TRUE(refused.exitedWith(2)) << refused.summary();
    EXPECT_NE(refused.err.find("Run it again with --yes"), std::string::npos) << refused.err;
}

// The folder the scans were imported from, after their rows were extracted elsewhere.
TEST_P(ResumeTest, VerifyTellsAnExtractedRowFromADifferingOne) {
    // With the changed file gone the second scan can be extracted normally, so after this run the
    // three scans' rows hold the placeholder.
    fs::remove(target(1));
    ASSERT_TRUE(cli({"extract", "--yes", "--resume", database.connectionName(), out.path()}).exitedWith(0));
    // No row has this name, so it must be counted as missing and not as extracted.
    importtest::writeBytes(scans.path() / "7001011234_2005-03-14_new.jpg", "never imported");

    const auto verify = cli({"verify", "--json", database.connectionName(), scans.path()});
    EXPECT_TRUE(verify.exitedWith(3)) << verify.summary();
    auto result = clitest::parseRun(verify.out);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(result.entries[name(i)]["outcome"].toString(), "extracted") << name(i);
        EXPECT_EQ(result.entries[name(i)]["id"].toInt(), ids[i]) << name(i);
    }
    EXPECT_EQ(result.summary["extracted"].toInt(), 3);
    EXPECT_EQ(result.summary["differs"].toInt(), 0);
    EXPECT_EQ(result.summary["missing"].toInt(), 1);

    const auto human = cli({"verify", database.connectionName(), scans.path()});
    const std::string id = std::to_string(ids[0]);
    // The line for people names the row id twice: in the explanation and again at the end.
    EXPECT_NE(human.out.find("extracted 7001011234_2005-03-14_r0.jpg: row " + id +
                             " holds the placeholder \"A\": its content was extracted  id " + id),
              std::string::npos)
        << human.out;
}

INSTANTIATE_TEST_SUITE_P(Access, ResumeTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
