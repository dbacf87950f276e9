/*
 * Presses the import button in a window of this process and checks how the run ends. A run that
 * reaches its end closes with a message and a new error log, even when files failed. One that
 * cannot connect, or cannot open the table, shows one box and leaves the display and the earlier
 * log alone. The tests compare the recorded prompts, the window's state and the log's bytes, so
 * each takes its expected state or log before the button is pressed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "runs/RunComponents.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

using importtest::ImportWindow;
using importtest::kFinished;
using importtest::kSucceeded;
using importtest::WindowState;
using windowtest::ScriptedPrompts;

// The window over an embedded practice database, HOME in a folder of its own.
class ImportWindowTest : public testing::Test {
  protected:
    // Stands before `window`, whose initialiser reads its settings: members are made in this order
    // and destroyed in reverse, so the window also goes before the database it uses.
    testsupport::TestDatabase database;
    testsupport::TempDir home;
    testsupport::TempDir scans;
    ImportWindow window{database.settings()};
};

struct ClosingCase {
    const char* label;
    std::vector<std::string> files;  // small files put in the folder
    bool folderExists;
    bool homeExists;      // without it the log cannot be written
    std::string message;  // "{log}" stands for the log's path
    // An empty string expects a log that is there with nothing in it, and nullopt expects no log
    // at all.
    std::optional<std::string> log;
};

// GoogleTest finds this by argument lookup and prints the label for a failed case. Without it the
// parameter would be shown as raw bytes.
void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.label; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one ImportWindowTest already has.
class ClosingMessageTest : public ImportWindowTest, public testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingMessageTest, TellsWhatFailedAndWhereTheLogIs) {
    const ClosingCase& c = GetParam();
    // The "missing" folder is never made, so a row without a folder must list no files.
    const auto folder = c.folderExists ? scans.path() : scans.path() / "missing";
    for (const auto& name : c.files) importtest::writeBytes(folder / name, "JPEG");
    const auto homeFolder = c.homeExists ? home.path() : home.path() / "missing";
    // The old text makes the expected log telling: a run that added to the log, or never opened
    // it, would leave this line in it.
    if (c.homeExists) importtest::writeBytes(importtest::errorLogIn(homeFolder), "from an earlier run\r\n");
    std::string message = c.message;
    // The path is known only now, as the home folder is temporary. The 5 is the length of "{log}",
    // and only its first occurrence is replaced.
    if (const auto at = message.find("{log}"); at != std::string::npos)
        message.replace(at, 5, importtest::errorLogIn(homeFolder).string());

    window.pressImport(database.connectionName(), folder.string(), homeFolder);

    ASSERT_EQ(window.prompts.boxes.size(), 1u);
    EXPECT_EQ(window.prompts.boxes[0].kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(window.prompts.boxes[0].text.toStdString(), message);
    EXPECT_EQ(importtest::readBytes(importtest::errorLogIn(homeFolder)), c.log);
    EXPECT_EQ(window.state(), (WindowState{Qt::ArrowCursor, false, kFinished, 0}));
}

// A missing folder ends just as an empty one does, with success and an empty log. The files all
// hold the same bytes, so it is the name that decides: "scan.jpg" and "7001011234.jpg" lack the
// parts divided by underscores and count as failed, 1 in OneFailed and 2 in LogCannotBeWritten.
// The message names the log's path even when the log could not be written.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClosingMessageTest,
    testing::Values(ClosingCase{"EmptyFolder", {}, true, true, kSucceeded, ""},
                    ClosingCase{"MissingFolder", {}, false, true, kSucceeded, ""},
                    ClosingCase{"OnlyGoodFiles", {"7001011234_2005-03-14_1.jpg"}, true, true, kSucceeded, ""},
                    ClosingCase{
                        "OneFailed",
                        {"7001011234_2005-03-14_1.jpg", "scan.jpg"},
                        true,
                        true,
                        std::string(kSucceeded) + "\nНеуспешни файлове: 1. Списъкът им е записан в {log}.",
                        "scan.jpg\r\n"},
                    ClosingCase{"LogCannotBeWritten",
                                {"scan.jpg", "7001011234.jpg"},
                                true,
                                false,
                                std::string(kSucceeded) +
                                    "\nНеуспешни файлове: 2. Списъкът им не можа да бъде записан в {log}.",
                                std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

struct ConnectionCase {
    const char* label;
    std::string databasePath;
};

void PrintTo(const ConnectionCase& c, std::ostream* out) { *out << c.label; }

class FailedConnectionTest : public ImportWindowTest, public testing::WithParamInterface<ConnectionCase> {};

TEST_P(FailedConnectionTest, LeavesEverythingAsItWas) {
    // The message the connection itself gives for this path.
    std::string failure;
    // The expected text is taken from a second connection with the same settings and path, so the
    // test does not depend on the client library's wording.
    try {
        db::Database other(db::loadClientLibrary(database.settings().clientLibrary), database.settings());
        other.setDatabaseName(GetParam().databasePath);
        other.connect();
        FAIL() << "connected to " << GetParam().databasePath;
    } catch (const db::DbError& error) {
        failure = error.what();
    }
    // An empty text would reduce the comparison below to the fixed opening of the message.
    ASSERT_FALSE(failure.empty());

    // A display that an earlier run left part way through.
    window.form().setRange(5);
    window.form().step();
    window.form().step();
    window.form().countAndShow(1'048'576, runs::Operation::Import);
    // Taken after the steps and before the button, so a run that reset the label or the bar on its
    // way to the failure would be seen.
    const WindowState before = window.state();
    importtest::writeBytes(scans.path() / "7001011234_2005-03-14_1.jpg", "JPEG");
    importtest::writeBytes(importtest::errorLogIn(home.path()), "from an earlier run\r\n");

    window.pressImport(GetParam().databasePath, scans.path().string(), home.path());

    ASSERT_EQ(window.prompts.boxes.size(), 1u);
    EXPECT_EQ(window.prompts.boxes[0].kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(window.prompts.boxes[0].text.toStdString(), runs::kConnectionFailed + failure);
    EXPECT_EQ(window.state(), (WindowState{Qt::ArrowCursor, false, before.label, before.bar}));
    // Unlike a run that reaches its end, this one must not replace the earlier log.
    EXPECT_EQ(importtest::readBytes(importtest::errorLogIn(home.path())), "from an earlier run\r\n");
    EXPECT_FALSE(window.form().database().connected());
}

INSTANTIATE_TEST_SUITE_P(Paths, FailedConnectionTest,
                         testing::Values(ConnectionCase{"NoSuchFile", "/nonexistent/practice.fdb"},
                                         ConnectionCase{"EmptyPath", ""}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// Here the connection succeeds and the failure comes one step later, at the table. That gives an
// Error box where a failed connection gives a Message, and the earlier log must still be untouched
// at this point.
TEST_F(ImportWindowTest, ATableThatCannotBeOpenedStopsTheRunInTheErrorBox) {
    database.isql("drop table ATTACHMENTS;");
    importtest::writeBytes(scans.path() / "7001011234_2005-03-14_1.jpg", "JPEG");
    importtest::writeBytes(importtest::errorLogIn(home.path()), "from an earlier run\r\n");
    const WindowState before = window.state();

    window.pressImport(database.connectionName(), scans.path().string(), home.path());

    ASSERT_EQ(window.prompts.boxes.size(), 1u);
    EXPECT_EQ(window.prompts.boxes[0].kind, ScriptedPrompts::Kind::Error);
    // Only the table's name is looked for, and the whole text is printed if it is absent.
    EXPECT_NE(window.prompts.boxes[0].text.toStdString().find("ATTACHMENTS"), std::string::npos)
        << window.prompts.boxes[0].text.toStdString();
    EXPECT_EQ(window.state(), (WindowState{Qt::ArrowCursor, false, before.label, before.bar}));
    EXPECT_EQ(importtest::readBytes(importtest::errorLogIn(home.path())), "from an earlier run\r\n");
    // The connection made for the run stays open, in contrast to the failed connection above.
    EXPECT_TRUE(window.form().database().connected());
}

}  // namespace
