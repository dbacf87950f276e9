/*
 * Checks how a failure thrown by a handler becomes an error box. The table covers the text rule
 * alone; the other tests throw from a handler run directly and from events delivered by Qt, and
 * read the boxes that the scripted prompts recorded. Both expect the title app_tests as caption.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>

#include "app/ErrorBox.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace {

using windowtest::ScriptedPrompts;

struct TextCase {
    const char* name;
    const char* message;
    const char* shown;
};

class ErrorBoxTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxTextTest, AppendsAFullStopAfterCharactersPastIt) {
    EXPECT_EQ(app::errorBoxText(GetParam().message), GetParam().shown);
}

// The last character decides: a full stop is added only when its code is above that of "." (0x2E).
// So "/" (0x2F) and "5" (0x35) get one, while ")" (0x29) and "-" (0x2D) do not. The last byte of
// the Cyrillic row is above 0x7F, so it must compare as unsigned. Empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorBoxTextTest,
    testing::Values(TextCase{"Letter", "Transaction is not active", "Transaction is not active."},
                    TextCase{"FullStop", "Done.", "Done."},
                    TextCase{"Parenthesis", "(No insert query)", "(No insert query)"},
                    TextCase{"Exclamation", "Stop!", "Stop!"}, TextCase{"Blank", "trailing ", "trailing "},
                    TextCase{"Hyphen", "a-", "a-"}, TextCase{"LineFeed", "line\n", "line\n"},
                    TextCase{"Slash", "C:/", "C:/."}, TextCase{"Digit", "code 335544345", "code 335544345."},
                    TextCase{"Cyrillic", "грешка", "грешка."}, TextCase{"Empty", "", ""}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ErrorBox, ShowsAHandlerFailureCaptionedWithTheTitle) {
    ScriptedPrompts prompts;
    app::runHandler(prompts, [] { throw std::runtime_error("Database name is missing"); });

    // Asserted rather than expected, since the lines below index the first box.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, ScriptedPrompts::Kind::Error);
    EXPECT_EQ(prompts.boxes[0].caption, QStringLiteral("app_tests"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Database name is missing."));
}

// An object whose event handler fails on every event it gets.
class FailingReceiver : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        // Counted before the throw, so each message carries its own number and shows which event
        // failed.
        ++received;
        throw std::runtime_error("failed in handler " + std::to_string(received));
    }
    int received = 0;
};

TEST(ErrorBox, TheEventLoopShowsAnEscapedFailureAndGoesOn) {
    // These prompts are shared by the whole application, so they are cleared before and after to
    // keep boxes from passing between tests.
    ScriptedPrompts& prompts = windowtest::applicationPrompts();
    prompts.clear();
    FailingReceiver receiver;

    // Qt takes ownership of posted events and deletes them after delivery, so they must come from
    // the heap.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&receiver, QEvent::User);

    // Two deliveries show that the first failure did not stop the second event.
    EXPECT_EQ(receiver.received, 2);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].kind, ScriptedPrompts::Kind::Error);
    EXPECT_EQ(prompts.boxes[0].caption, QStringLiteral("app_tests"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("failed in handler 1."));
    EXPECT_EQ(prompts.boxes[1].text, QStringLiteral("failed in handler 2."));
    prompts.clear();
}

}  // namespace
