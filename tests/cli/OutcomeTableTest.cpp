#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/SqlProbe.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

enum class Kind { File, Empty, Folder, DanglingLink, Huge };

// One folder entry, and what both check and import must say of it.
struct Case {
    std::string name;
    Kind kind;
    std::string content;
    std::string outcome;
    std::string reasonPart;             // "" for entries that import
    std::vector<std::string> warnings;  // as check gives them
};

// Patient 4's identity number is shared by patient 5 (added by the test); row 1 holds "JPEG1".
const std::vector<Case> kCases = {
    {"7001011234_2005-03-14_new.jpg", Kind::File, "fresh", "import", "", {}},
    {"scan.jpg", Kind::File, "x", "fail", "bad name", {}},
    {"7001011234_notadate_1.jpg", Kind::File, "x", "fail", "not a date", {}},
    {"7001011234_2005-03-14_empty.jpg", Kind::Empty, "", "fail", "zero bytes", {}},
    {"7001011234_2005-03-14_dir.jpg", Kind::Folder, "", "fail", "not a regular file", {}},
    {"7001011234_2005-03-14_gone.jpg", Kind::DanglingLink, "", "fail", "unreadable", {}},
    {"7001011234_2005-03-14_huge.jpg", Kind::Huge, "", "fail", "too large", {}},
    {"123456789012345678901234_2005-03-14_1.jpg", Kind::File, "x", "fail", "truncation", {}},
    {"1111111111_2005-03-14_1.jpg", Kind::File, "nobody", "import", "", {"no-patient", "no-examination"}},
    {"6504047777_2005-03-14_1.jpg",
     Kind::File,
     "twins",
     "import",
     "",
     {"several-patients", "no-examination"}},
    {"7001011234_2005-01-01_1.jpg", Kind::File, "early", "import", "", {"no-examination"}},
    {"7001011234_2005-03-14_1.jpg", Kind::File, "JPEG1", "import", "", {"already-stored"}},
};

void make(const fs::path& folder, const Case& c) {
    const fs::path path = folder / c.name;
    switch (c.kind) {
        case Kind::File:
        case Kind::Empty:
            std::ofstream(path, std::ios::binary) << c.content;
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::DanglingLink:
            fs::create_symlink(folder / "nothing-here", path);
            break;
        case Kind::Huge:  // sparse: nothing of it is ever read
            std::ofstream(path, std::ios::binary).close();
            fs::resize_file(path, (std::uintmax_t{1} << 31) + 1);
            break;
    }
}

std::vector<std::string> warningsOf(const QJsonObject& entry) {
    std::vector<std::string> warnings;
    for (const auto& warning : entry["warnings"].toArray())
        warnings.push_back(warning.toString().toStdString());
    return warnings;
}

class OutcomeTableTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override {
        database.isql("insert into pacient (id, egn) values (5, '6504047777');");
        for (const Case& c : kCases) make(folder.path(), c);
    }

    int rows() {
        testsupport::SqlProbe probe(database);
        return probe.scalar("select count(*) from ATTACHMENTS").integer();
    }

    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, folder;
};

// Every reason and warning, and the check's forecast equals what the import then does.
TEST_P(OutcomeTableTest, CheckForetellsTheImportEntryByEntry) {
    const auto check =
        runCli(database, home.path(), {"check", "--json", database.connectionName(), folder.path()});
    ASSERT_TRUE(check.exitedWith(3)) << check.summary();
    const auto forecast = clitest::parseRun(check.out);
    EXPECT_EQ(rows(), 2) << "check wrote rows";

    const auto import =
        runCli(database, home.path(), {"import", "--json", database.connectionName(), folder.path()});
    ASSERT_TRUE(import.exitedWith(3)) << import.summary();
    const auto done = clitest::parseRun(import.out);
    EXPECT_EQ(done.order, forecast.order) << "both runs take the folder in the same order";

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(forecast.entries.count(c.name) && done.entries.count(c.name));
        const QJsonObject& predicted = forecast.entries.at(c.name);
        const QJsonObject& actual = done.entries.at(c.name);
        EXPECT_EQ(predicted["outcome"].toString().toStdString(), c.outcome);
        EXPECT_EQ(actual["outcome"].toString().toStdString(), c.outcome);
        EXPECT_EQ(warningsOf(predicted), c.warnings);
        if (c.reasonPart.empty()) {
            EXPECT_TRUE(predicted["reason"].isNull() && actual["reason"].isNull());
        } else {
            EXPECT_NE(predicted["reason"].toString().indexOf(QString::fromStdString(c.reasonPart)), -1)
                << predicted["reason"].toString().toStdString();
            EXPECT_EQ(actual["reason"], predicted["reason"]);
        }
        for (const char* key : {"patient_id", "examination_id", "creation_date", "creation_time", "size"})
            EXPECT_EQ(actual[key], predicted[key]) << key;
        EXPECT_EQ(actual["id"].isNull(), c.outcome != "import");
    }
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["examination_id"].toInt(), 12);
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["creation_date"].toString(), "2005-03-14");
    EXPECT_EQ(done.entries.at("7001011234_2005-03-14_new.jpg")["creation_time"].toString(), "10:15:30");

    const QJsonObject summary = done.summary;
    EXPECT_EQ(summary["entries"].toInt(), static_cast<int>(kCases.size()));
    EXPECT_EQ(summary["import"].toInt(), 5);
    EXPECT_EQ(summary["fail"].toInt(), 7);
    EXPECT_EQ(summary["skip"].toInt(), 0);
    EXPECT_EQ(summary["bytes"].toInt(), 5 + 6 + 5 + 5 + 5);
    EXPECT_EQ(rows(), 2 + 5);
}

TEST_P(OutcomeTableTest, WarningsFailTheCheckOnlyWhenStrict) {
    testsupport::TempDir warned;
    make(warned.path(), kCases[10]);
    const std::vector<std::string> args = {database.connectionName(), warned.path()};
    EXPECT_TRUE(runCli(database, home.path(), {"check", args[0], args[1]}).exitedWith(0));
    const auto strict = runCli(database, home.path(), {"check", "--strict", args[0], args[1]});
    EXPECT_TRUE(strict.exitedWith(3)) << strict.summary();
    EXPECT_NE(strict.out.find("warnings: no-examination"), std::string::npos) << strict.out;
}

INSTANTIATE_TEST_SUITE_P(Access, OutcomeTableTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
