#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"

namespace {

using clitest::runCli;
namespace fs = std::filesystem;

// Folder paths are bytes: folders whose names are not UTF-8 are used as they
// are, for an import and for an extraction, and named as given when missing.
TEST(ArgumentBytes, FoldersNamedInNoUtf8AreUsedByteForByte) {
    const testsupport::TestDatabase database;
    const testsupport::TempDir home, place;
    const fs::path scans = place.path() /
                           "sc\xe9"
                           "ns\xfe";
    fs::create_directory(scans);
    testsupport::writeBytes(scans / "7001011234_2005-03-14_1.jpg", testsupport::asJpeg("SCAN1"));
    const fs::path out = place.path() / "\xff out";
    fs::create_directory(out);

    const auto import =
        runCli(database, home.path(), {"import", "--json", database.connectionName(), scans.string()});
    EXPECT_TRUE(import.exitedWith(0)) << import.summary();
    EXPECT_EQ(clitest::parseRun(import.out).summary["import"].toInt(), 1);
    const auto extract = runCli(database, home.path(),
                                {"extract", "--yes", "--json", database.connectionName(), out.string()});
    EXPECT_TRUE(extract.exitedWith(0)) << extract.summary();
    EXPECT_EQ(testsupport::readFile(out / "3_7001011234_2005-03-14_1.jpg"), testsupport::asJpeg("SCAN1"));
    EXPECT_EQ(testsupport::readFile(out / "1_7001011234_2005-03-14_1.jpg"), "JPEG1");

    const fs::path missing = place.path() / "gone\xe9";
    const auto refused =
        runCli(database, home.path(), {"import", database.connectionName(), missing.string()});
    EXPECT_TRUE(refused.exitedWith(1)) << refused.summary();
    EXPECT_NE(refused.err.find("folder " + missing.string() + ": No such file"), std::string::npos)
        << refused.err;
}

// The client library takes a database path only in the character set it
// expects: one that is not UTF-8 is refused in the library's words, and the
// run stops before anything is read or written.
TEST(ArgumentBytes, ADatabasePathInNoUtf8IsRefusedBeforeAnythingIsDone) {
    const testsupport::TestDatabase template_;
    const testsupport::TempDir home, place, scans, out;
    const fs::path database = place.path() /
                              "pr\xe9"
                              "ctice\xff.fdb";
    fs::copy_file(template_.file(), database);
    testsupport::writeBytes(scans.path() / "7001011234_2005-03-14_1.jpg", testsupport::asJpeg("SCAN1"));

    for (const auto& arguments :
         {std::vector<std::string>{"import", database.string(), scans.path().string()},
          std::vector<std::string>{"extract", "--yes", database.string(), out.path().string()}}) {
        const auto refused = runCli(template_, home.path(), arguments);
        EXPECT_TRUE(refused.exitedWith(1)) << refused.summary();
        EXPECT_NE(refused.err.find("Cannot transliterate character"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(testsupport::entriesOf(out.path()), std::set<std::string>{});
    EXPECT_EQ(testsupport::entriesOf(scans.path()), std::set<std::string>{"7001011234_2005-03-14_1.jpg"});
}

// Names holding control characters: each JSON line stays one line that
// parses, with the exact bytes in name_hex; the human line carries the bytes
// as they are.
TEST(ControlCharacters, NamesWithControlCharactersTravelThroughJsonAndHumanLines) {
    const testsupport::TestDatabase database;
    const testsupport::TempDir home, scans;
    const std::vector<std::string> names = {"7001011234_2005-03-14_tab\there.jpg",
                                            "7001011234_2005-03-14_bell\x07\x1f\x7f.jpg",
                                            "7001011234_2005-03-14_line\nbreak\r.jpg"};
    for (const std::string& name : names)
        testsupport::writeBytes(scans.path() / name, testsupport::asJpeg(name));

    const auto json =
        runCli(database, home.path(), {"import", "--json", database.connectionName(), scans.path()});
    EXPECT_TRUE(json.exitedWith(0)) << json.summary();
    const auto lines = clitest::jsonLines(json.out);
    EXPECT_EQ(lines.size(), names.size() + 1) << json.out;
    const auto run = clitest::parseRun(json.out);
    for (const std::string& name : names) {
        ASSERT_EQ(run.entries.count(name), 1u) << name;
        const QJsonObject& entry = run.entries.at(name);
        EXPECT_EQ(entry["outcome"].toString(), "import") << name;
        EXPECT_EQ(entry["name"].toString().toStdString(), name);
    }

    const auto human = runCli(database, home.path(), {"check", database.connectionName(), scans.path()});
    EXPECT_TRUE(human.exitedWith(0)) << human.summary();
    for (const std::string& name : names)
        EXPECT_NE(human.out.find("import  " + name), std::string::npos) << human.out;
}

}  // namespace
