/*
 * Checks how a database error of several lines is reported: unchanged in the JSON reason, and
 * joined into one line in the output for people. A trigger makes Firebird refuse one of two files,
 * then the same folder is imported twice, first with --json and then without. The reason from the
 * first run is used to work out the exact line expected from the second, so both runs must meet
 * the same error.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"

namespace {

using clitest::runCli;
using testsupport::Access;
namespace fs = std::filesystem;

constexpr const char* kGood = "7001011234_2005-03-14_a.jpg";
constexpr const char* kRefused = "9003035555_2007-07-07_b.jpg";

// Splits at line feeds and keeps a carriage return at a line's end. A final line feed does not add
// an empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ReasonLineTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, scans;
};

// A trigger that refuses a row gives Firebird's failure of several lines: the exception's name, its
// text, where it was raised.
TEST_P(ReasonLineTest, AReasonOfSeveralLinesIsOneLineForPeopleAndExactInJson) {
    // The trigger's body contains semicolons, so the terminator is switched to ^ while it is
    // created.
    database.isql(
        "create exception NO_SCAN 'refused by the practice';\n"
        "set term ^;\n"
        "create trigger REFUSE_SCAN for ATTACHMENTS before insert as begin\n"
        "  if (new.ORIGINAL_FILENAME starting with '9003035555') then exception NO_SCAN;\n"
        "end^\n"
        "set term ;^\n");
    for (const char* name : {kGood, kRefused})
        testsupport::writeBytes(scans.path() / name, std::string("\xFF\xD8\xFF\xE0scan\xFF\xD9"));

    const auto json =
        runCli(database, home.path(), {"import", "--json", database.connectionName(), scans.path().string()});
    ASSERT_TRUE(json.exitedWith(3)) << json.summary();
    const clitest::JsonRun run = clitest::parseRun(json.out);
    ASSERT_EQ(run.entries.count(kRefused), 1u) << json.out;
    const std::string reason = run.entries.at(kRefused)["reason"].toString().toStdString();
    // Guards the test itself: with a reason of one line, the joining below would prove nothing.
    ASSERT_NE(reason.find('\n'), std::string::npos) << "not a reason of several lines: " << reason;
    EXPECT_NE(reason.find("refused by the practice"), std::string::npos) << reason;

    // Drops carriage returns and empty lines, so "a\r\n\r\nb" becomes "a; b".
    std::string joined;
    for (std::string line : linesOf(reason)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        joined += (joined.empty() ? "" : "; ") + line;
    }
    const auto human =
        runCli(database, home.path(), {"import", database.connectionName(), scans.path().string()});
    ASSERT_TRUE(human.exitedWith(3)) << human.summary();
    const std::vector<std::string> lines = linesOf(human.out);
    // One line for each file and one for the summary; an unjoined reason would add more.
    ASSERT_EQ(lines.size(), 3u) << human.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("fail    ") + kRefused + ": " + joined), 1)
        << human.out;
    EXPECT_EQ(human.out.find('\r'), std::string::npos) << human.out;
}

INSTANTIATE_TEST_SUITE_P(Access, ReasonLineTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
