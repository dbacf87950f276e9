/*
 * Exercises the main window in process, from its first state through keyboard use, file choice,
 * closing and runs, with ScriptedPrompts in place of real boxes and dialogs. The prompts object
 * records each box and supplies dialog answers, so a test reads afterwards what a user would have
 * seen. TForm1Test builds the window without naming a database, which is enough for most behaviour
 * and makes a started run fail to connect. TForm1DatabaseTest connects it to a fresh database for
 * the transaction tests. Tests about focus, visibility or pixels must call showAndActivate first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/ErrorBox.h"
#include "app/TForm1.h"
#include "dataset/AttachmentDataSet.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace {

using app::TForm1;
using windowtest::ScriptedPrompts;

std::string text(const QString& value) { return value.toStdString(); }

class TForm1Test : public testing::Test {
  protected:
    template <class Widget>
    Widget* control(const char* name) {
        auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
        // Records the missing name without leaving the function, since ASSERT macros work just in
        // functions that return void. The caller then receives null.
        if (widget == nullptr) ADD_FAILURE() << "no control " << name;
        return widget;
    }

    void showAndActivate() {
        form->show();
        form->activateWindow();
        // Keyboard focus belongs to the active window; until then QApplication::focusWidget() may
        // be null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Declared before the window, which reports to it, so that it is still there while the window
    // is destroyed.
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(db::ConnectionSettings{}, prompts);
};

TEST_F(TForm1Test, StartsInItsInitialState) {
    showAndActivate();

    EXPECT_EQ(text(form->windowTitle()), "Quorvane");
    EXPECT_EQ(form->pos(), QPoint(330, 204));
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>("edtPathtoDB"));
    EXPECT_TRUE(control<QLineEdit>("edtPathtoDB")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>("edtPathtoBLOB")->text().isEmpty());
    EXPECT_FALSE(control<QPushButton>("btnExtractFromDb")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("tbnInsertIntoDB")->isEnabled());
    // isVisible() is false for every control of a window that is not shown, so this check and the
    // next mean something just after showAndActivate.
    EXPECT_FALSE(control<QPushButton>("btnExtractPath")->isVisible());
    EXPECT_TRUE(control<QPushButton>("btnPathtoDB")->isVisible());
    EXPECT_EQ(control<QProgressBar>("pbInfo")->value(), 0);

    const std::map<std::string, std::string> texts = {
        {"lblPathtoDB", "Път до базата данни:"},
        {"lblExtractPath", "Път до BLOB файловете:"},
        {"lblInfo", "Extracted:"},
    };
    for (const auto& [name, expected] : texts)
        EXPECT_EQ(text(control<QLabel>(name.c_str())->text()), expected);
    const std::map<std::string, std::string> buttons = {
        {"btnPathtoDB", "..."},
        {"btnExtractFromDb", "Извади от базата"},
        {"tbnInsertIntoDB", "Вмъкни в базата"},
        {"btnCancel", "Отказ"},
    };
    for (const auto& [name, expected] : buttons)
        EXPECT_EQ(text(control<QPushButton>(name.c_str())->text()), expected);
}

TEST_F(TForm1Test, TabGoesRoundTheUsableControls) {
    showAndActivate();

    std::vector<std::string> visited;
    // Focus starts in edtPathtoDB and five presses bring it back there. The disabled
    // btnExtractFromDb and the hidden btnExtractPath are passed over.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(text(QApplication::focusWidget()->objectName()));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"edtPathtoBLOB", "btnPathtoDB", "tbnInsertIntoDB",
                                                 "btnCancel", "edtPathtoDB"}));
}

TEST_F(TForm1Test, EnterInAnEditAndEscapePressNoButton) {
    showAndActivate();
    // Held by pointer because a QSignalSpy is a QObject, which can be neither copied nor moved
    // into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        // A default button would be pressed by Enter in an edit, which is what this test rules
        // out.
        EXPECT_FALSE(button->isDefault()) << text(button->objectName());
        spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    }

    for (const char* focused : {"edtPathtoDB", "edtPathtoBLOB"}) {
        QWidget* edit = control<QLineEdit>(focused);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
    }
    // Sent to the window itself as well, where Escape must not close it.
    QTest::keyClick(form.get(), Qt::Key_Escape);

    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(prompts.boxes.empty());
}

// Adds the key as a parameter to a fixture that is already a testing::Test, so WithParamInterface
// is used and not TestWithParam.
class TForm1KeyTest : public TForm1Test, public testing::WithParamInterface<Qt::Key> {};

// A button reached with Tab is pressed by the key: the import runs, and with
// no database named its connection fails.
TEST_P(TForm1KeyTest, PressesTheFocusedButton) {
    showAndActivate();
    // From edtPathtoDB the three presses go over edtPathtoBLOB and btnPathtoDB to the import
    // button.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control<QPushButton>("tbnInsertIntoDB"));

    QTest::keyClick(QApplication::focusWidget(), GetParam());

    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, ScriptedPrompts::Kind::Message);
    // The window's fixed text is followed directly by the database layer's text, with nothing
    // between them.
    EXPECT_EQ(text(prompts.boxes[0].text),
              "Не може да бъде осъществена връзка с базатаDatabase name is missing");
    // The button stays disabled after the failed run.
    EXPECT_FALSE(control<QPushButton>("tbnInsertIntoDB")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Keys, TForm1KeyTest, testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space),
                         [](const auto& key) {
                             return std::string(key.param == Qt::Key_Return  ? "Return"
                                                : key.param == Qt::Key_Enter ? "Enter"
                                                                             : "Space");
                         });

// A failed FormCreate leaves no statement object; both runs fail through the error box.
TEST_F(TForm1Test, RunsWithoutTheSingleValueStatementFailWithTheLayersText) {
    form->FormDestroy();
    // The handlers are called directly because the extraction button starts disabled and a click
    // on it would do nothing.
    for (void (TForm1::*handler)() : {&TForm1::tbnInsertIntoDBClick, &TForm1::btnExtractFromDbClick}) {
        prompts.boxes.clear();
        // runHandler turns the exception into a box of kind Error, unlike the Message box of a
        // connection failure that the run reports itself.
        app::runHandler(prompts, [&] { (form.get()->*handler)(); });
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].kind, ScriptedPrompts::Kind::Error);
        EXPECT_EQ(text(prompts.boxes[0].text), "Cannot perform operation -- DB is not open.");
    }
    EXPECT_FALSE(form->database().connected());
}

TEST_F(TForm1Test, ScrollsInsteadOfMovingWhenMadeSmaller) {
    showAndActivate();
    const auto controls = form->findChild<QWidget*>(QStringLiteral("pnlControls"))->findChildren<QWidget*>();
    std::map<QWidget*, QRect> placed;
    // Geometry is relative to the parent, so scrolling the panel as a whole leaves these values
    // alone, while a layout that moved or squeezed a control would change them.
    for (QWidget* widget : controls) placed[widget] = widget->geometry();
    auto* scrollArea = control<QScrollArea>("scrWindow");

    form->resize(200, 100);
    // Scroll bars appear once the resize events have been handled, so the test waits for the first
    // one and then checks the second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollArea->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(scrollArea->verticalScrollBar()->isVisible());
    for (QWidget* widget : controls)
        EXPECT_EQ(widget->geometry(), placed[widget]) << text(widget->objectName());

    form->resize(800, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scrollArea->horizontalScrollBar()->isVisible(); }));
    EXPECT_FALSE(scrollArea->verticalScrollBar()->isVisible());
    for (QWidget* widget : controls)
        EXPECT_EQ(widget->geometry(), placed[widget]) << text(widget->objectName());
}

TEST_F(TForm1Test, TheFileDialogOpensOnTheLastConfirmedName) {
    auto* edit = control<QLineEdit>("edtPathtoDB");
    edit->setText("typed:/by/hand.gdb");
    // One answer is used per click, in this order: an empty name is a cancelled dialog, and the
    // second field marks one that cannot be shown.
    prompts.dialogAnswers = {
        {std::nullopt},                          // cancelled
        {QStringLiteral("/data/practice.gdb")},  // confirmed
        {QStringLiteral("/data/other.GDB")},     // confirmed
        {std::nullopt},                          // cancelled
        {std::nullopt, true},                    // cannot be shown
    };

    form->btnPathtoDBClick();
    // A cancelled dialog must leave text typed by hand untouched.
    EXPECT_EQ(text(edit->text()), "typed:/by/hand.gdb");

    form->btnPathtoDBClick();
    EXPECT_EQ(text(edit->text()), "/data/practice.gdb");

    // Text changed by hand does not alter where the next dialog opens; it still opens on
    // /data/practice.gdb.
    edit->setText("changed after choosing");
    form->btnPathtoDBClick();
    EXPECT_EQ(text(edit->text()), "/data/other.GDB");

    form->btnPathtoDBClick();
    form->btnPathtoDBClick();
    EXPECT_EQ(text(edit->text()), "/data/other.GDB");

    // The first two openings get an empty name because nothing had been confirmed yet. Later ones
    // get the last confirmed name, which neither the cancelled dialog nor the failed one changes.
    EXPECT_EQ(prompts.dialogOpenedOn,
              (std::vector<QString>{"", "", "/data/practice.gdb", "/data/other.GDB", "/data/other.GDB"}));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(TForm1Test, MessageBoxesAreCaptionedWithTheApplicationTitle) {
    form->showMessage("Не може да бъде осъществена връзка с базата");

    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, ScriptedPrompts::Kind::Message);
    // The caption is the title of the running application, here the test program, and not the
    // window's own title.
    EXPECT_EQ(text(prompts.boxes[0].caption), "app_tests");
    EXPECT_EQ(text(prompts.boxes[0].text), "Не може да бъде осъществена връзка с базата");
}

TEST_F(TForm1Test, ClosingDuringARunWaitsForItsEnd) {
    showAndActivate();
    {
        // While this object lives the window counts as busy. Its end at the closing brace is what
        // carries out a close asked for in the meantime.
        TForm1::RunUnderWay run(*form);
        form->close();
        // Handling events inside the run must not let the delayed close through early.
        form->processEvents();
        EXPECT_TRUE(form->isVisible());

        // Once a close has been asked for, messages of the run are dropped, so no box holds up the
        // end.
        form->showMessage("Done");
        EXPECT_TRUE(prompts.boxes.empty());
    }
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TForm1Test, ClosingWhenIdleClosesAtOnce) {
    showAndActivate();
    form->close();
    EXPECT_FALSE(form->isVisible());

    form->show();
    // An idle close leaves no close request behind: shown again, the window still displays its
    // messages.
    form->showMessage("shown");
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

TEST_F(TForm1Test, EditTextsReachTheRunsAsFileSystemBytes) {
    control<QLineEdit>("edtPathtoDB")->setText(QStringLiteral("/данни/база.gdb"));
    control<QLineEdit>("edtPathtoBLOB")->setText(QStringLiteral("/сканове"));

    // The Cyrillic letters must arrive as the bytes the file system uses, here the UTF-8 of these
    // literals.
    EXPECT_EQ(form->databasePath(), "/данни/база.gdb");
    EXPECT_EQ(form->folderText(), "/сканове");
}

TEST_F(TForm1Test, TheLabelGrowsWithItsText) {
    auto* label = control<QLabel>("lblInfo");
    const auto fits = [label] {
        // Measures the current text on each call, so the same check serves the long running figure
        // and the end text.
        return label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    };

    form->resetTotal();
    form->countAndShow(123'456'789, runs::Operation::Extraction);
    // 123'456'789 bytes are 117.7 megabytes. The comparison stops before the separator, which
    // depends on the locale.
    EXPECT_TRUE(text(label->text()).starts_with("Extracted Megabytes: 117"));
    EXPECT_TRUE(fits()) << text(label->text());

    form->finish(runs::Operation::Extraction);
    EXPECT_EQ(text(label->text()), "Обработени Мегабайти:");
    EXPECT_TRUE(fits()) << text(label->text());
}

// A box holds the run up: while it is open, the screen shows the progress the run has reached.
TEST_F(TForm1Test, BoxesOpenOverTheProgressAsItStands) {
    showAndActivate();
    const auto screenIsAFullPaint = [this] {
        // Compares the real screen with a new rendering of the window; they differ if a change of
        // label or bar has not been painted yet.
        const QImage shown =
            form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shown == form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const struct {
        const char* name;
        std::function<void()> openBox;
    } cases[] = {
        {"the closing message", [this] { form->showMessage("Done"); }},
        {"a failure",
         [this] {
             app::runHandler(prompts, [this] {
                 // Destroyed as the exception leaves the handler, so the run has already ended
                 // when runHandler opens the error box.
                 TForm1::RunUnderWay run(*form);
                 throw std::runtime_error("stopped");
             });
         }},
    };
    form->resetTotal();
    form->setRange(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first makes new progress and runs no event pass, so the box would open over an
        // outdated screen if nothing painted it.
        form->countAndShow(3'000'000, runs::Operation::Import);
        form->step();
        // Stays empty if no box opens, so a missing box fails the check below just as an outdated
        // screen does.
        std::optional<bool> painted;
        prompts.onBox = [&] { painted = screenIsAFullPaint(); };
        c.openBox();
        EXPECT_EQ(painted, true);
    }
}

TEST(TForm1Creation, FailsWithTheFixedTextWithoutTheClientLibrary) {
    ScriptedPrompts prompts;
    db::ConnectionSettings settings;
    settings.clientLibrary = "/nonexistent/libfbclient.so";

    try {
        TForm1 form(settings, prompts);
        ADD_FAILURE() << "the window was created";
    } catch (const db::DbError& failure) {
        EXPECT_STREQ(failure.what(), db::msg::kLibraryNotFound);
    }
    // A constructor that throws must leave no half-built window among the application's top-level
    // widgets.
    for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TForm1*>(window), nullptr);
    EXPECT_TRUE(prompts.boxes.empty());
}

// The window over a fresh practice database.
class TForm1DatabaseTest : public testing::Test {
  protected:
    TForm1DatabaseTest() {
        form->database().setDatabaseName(database.connectionName());
        // Connects without starting a transaction, which the first test relies on.
        form->database().connect();
    }

    // Created first because the window takes its settings, and destroyed last so that the window's
    // connection is gone by then.
    testsupport::TestDatabase database;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(database.settings(), prompts);
};

TEST_F(TForm1DatabaseTest, SqlToValueRunsInTheWindowsTransaction) {
    try {
        form->SqlToValue("select egn from pacient where id = ?", {std::int32_t{1}});
        ADD_FAILURE() << "ran without a transaction";
    } catch (const db::DbError& failure) {
        // Being connected is not enough: the query does not start a transaction by itself but
        // fails until the window's own one is active.
        EXPECT_STREQ(failure.what(), db::msg::kNotActive);
    }

    form->transaction().start();
    EXPECT_EQ(form->SqlToValue("select egn from pacient where id = ?", {std::int32_t{1}}).text(),
              "7001011234");
}

TEST_F(TForm1DatabaseTest, DestroyingTheWindowCommitsWhatWasPosted) {
    // A reference to an object the window owns, so it must not be used after form.reset().
    auto& rows = form->attachments();
    rows.open();
    testsupport::postRow(rows, "kept.jpg");
    // Makes sure there is still an open transaction, so that the row can be kept just by what the
    // destruction does.
    ASSERT_TRUE(form->transaction().active());

    form.reset();

    // Created after the window is gone, so the row it finds was committed and is not merely
    // pending.
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(
        probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME = ?", {"kept.jpg"}).integer(),
        1);
}

}  // namespace
