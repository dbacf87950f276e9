/*
 * Checks the progress bar and the megabyte label of a run at two levels. The first fixture uses
 * widgets that are not shown and looks at kept values: position, maximum, running total and label
 * text. The second puts the same widgets on a real window and compares the pixels on the screen
 * with a fresh rendering, to prove that painting is limited to one per frame yet loses nothing.
 * ProcessedBytes holds the running total outside the display object, so both fixtures set it to
 * zero before a test starts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/FormatMegabytes.h"
#include "app/ProgressDisplay.h"

namespace {

using runs::Operation;

std::string labelTextOf(const QLabel& label) { return label.text().toStdString(); }

// The bar and label as the window creates them.
class ProgressDisplayTest : public testing::Test {
  protected:
    ProgressDisplayTest() {
        lblInfo.setText("Extracted:");
        // The total outlives each display object, so a figure left by an earlier test would
        // otherwise be added to this one's.
        ProcessedBytes = 0;
    }

    std::string labelText() const { return lblInfo.text().toStdString(); }

    // The widget must draw the kept state: never a busy indicator, and a bar
    // at its maximum full.
    void expectBarShows(std::int32_t position) const {
        EXPECT_EQ(display.position(), position);
        EXPECT_EQ(pbInfo.value(), position);
        EXPECT_EQ(pbInfo.minimum(), 0);
        // QProgressBar turns into a busy indicator when minimum and maximum are both 0, so the
        // widget's range must never be empty.
        EXPECT_LT(pbInfo.minimum(), pbInfo.maximum());
        // With a kept maximum of 0 the widget has to use some other maximum, so the two are
        // compared just for positive values.
        if (display.maximum() > 0) {
            EXPECT_EQ(pbInfo.maximum(), display.maximum());
        }
    }

    QProgressBar pbInfo;
    QLabel lblInfo;
    // Declared last because it takes the addresses of the bar and the label; it is built after
    // them and destroyed before them.
    ProgressDisplay display{&pbInfo, &lblInfo, "."};
};

TEST_F(ProgressDisplayTest, StartsEmptyOutOfHundred) {
    EXPECT_EQ(display.maximum(), 100);
    expectBarShows(0);
}

TEST_F(ProgressDisplayTest, StepPastMaximumEmptiesTheBar) {
    display.setRange(3);
    std::vector<std::int32_t> shown;
    for (int i = 0; i < 5; ++i) {
        display.step();
        shown.push_back(display.position());
        expectBarShows(display.position());
    }
    // The step taken at the maximum goes to 0, not to 1: with a maximum of 3 the fourth step
    // empties the bar and the fifth starts it again.
    EXPECT_EQ(shown, (std::vector<std::int32_t>{1, 2, 3, 0, 1}));
}

TEST_F(ProgressDisplayTest, MaximumZeroStaysEmpty) {
    display.setRange(0);
    for (int i = 0; i < 4; ++i) {
        display.step();
        expectBarShows(0);
    }
}

TEST_F(ProgressDisplayTest, SmallerMaximumPullsPositionDown) {
    display.setRange(10);
    for (int i = 0; i < 7; ++i) display.step();
    // Seven steps leave the position at 7, which the new maximum of 2 cuts to 2. The bar is then
    // full, so the next step empties it.
    display.setRange(2);
    expectBarShows(2);
    display.step();
    expectBarShows(0);
}

TEST_F(ProgressDisplayTest, SameMaximumKeepsPosition) {
    display.setRange(5);
    display.step();
    display.step();
    display.setRange(5);
    expectBarShows(2);
}

TEST_F(ProgressDisplayTest, StepsUpToLargestMaximum) {
    const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    display.setRange(largest);
    // Nothing on the way from the range to the widget may compute maximum + 1, which does not fit
    // in 32 bits.
    display.step();
    expectBarShows(1);
}

struct CountCase {
    // Becomes the test's name, so it may hold just letters and digits and must be unique in the
    // list.
    const char* label;
    Operation operation;
    // An empty optional stands for a size that is null; it adds nothing to the total but still
    // updates the label.
    std::vector<std::optional<std::int32_t>> fileSizes;
    std::string separator;
    std::string text;
};

// Names the case in test output, where GoogleTest would otherwise print the raw bytes of the
// struct.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.label; }

// Uses WithParamInterface because the base is already a testing::Test; TestWithParam would bring
// in a second one.
class ProgressDisplayCountTest : public ProgressDisplayTest, public testing::WithParamInterface<CountCase> {};

TEST_P(ProgressDisplayCountTest, ShowsRunningTotal) {
    const CountCase& c = GetParam();
    // The separator is set before counting, since a change alone does not rewrite the label.
    display.setDecimalSeparator(c.separator);
    for (const auto& size : c.fileSizes) display.countAndShow(size, c.operation);
    EXPECT_EQ(labelText(), c.text);
}

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// A megabyte is 1'048'576 bytes and the figure keeps four significant digits. 123'456'000 + 789
// bytes is 117.737 and shows as 117.7. Ten times the largest 32-bit value plus 10 is exactly 20480
// megabytes, which has five digits before the separator and so shows as 2,048E4.
INSTANTIATE_TEST_SUITE_P(
    Labels, ProgressDisplayCountTest,
    testing::Values(
        CountCase{"ImportOneMegabyte", Operation::Import, {1'048'576}, ".", "Обработени Мегабайти: 1"},
        CountCase{
            "ExtractionSum", Operation::Extraction, {123'456'000, 789}, ".", "Extracted Megabytes: 117.7"},
        CountCase{"CommaSeparator", Operation::Import, {1'572'864}, ",", "Обработени Мегабайти: 1,5"},
        CountCase{"NullCountsZero", Operation::Extraction, {std::nullopt}, ".", "Extracted Megabytes: 0"},
        CountCase{"NullBetweenSizes",
                  Operation::Import,
                  {524'288, std::nullopt, 524'288},
                  ".",
                  "Обработени Мегабайти: 1"},
        CountCase{"NegativeLowersTotal",
                  Operation::Extraction,
                  {2'097'152, -1'048'576},
                  ".",
                  "Extracted Megabytes: 1"},
        CountCase{"NegativeBelowZero", Operation::Import, {-1'048'576}, ".", "Обработени Мегабайти: -1"},
        CountCase{"BeyondFourGigabytes",
                  Operation::Extraction,
                  {int32Max, int32Max, int32Max, int32Max, int32Max, int32Max, int32Max, int32Max, int32Max,
                   int32Max, 10},
                  ",",
                  "Extracted Megabytes: 2,048E4"}),
    [](const testing::TestParamInfo<CountCase>& caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(ProgressDisplayTest, TotalIsExactBeyondThirtyTwoBits) {
    for (int i = 0; i < 10; ++i) display.countAndShow(int32Max, Operation::Import);
    display.countAndShow(10, Operation::Import);
    // Ten times 2'147'483'647 is 21'474'836'470, and the last 10 bytes complete the sum. The
    // label's four digits would hide a small loss, so the total itself is compared.
    EXPECT_EQ(ProcessedBytes, 21'474'836'480);
}

TEST_F(ProgressDisplayTest, ResetStartsTheNextRunFromZero) {
    display.countAndShow(5'000'000, Operation::Import);
    display.resetTotal();
    EXPECT_EQ(ProcessedBytes, 0);
    display.countAndShow(1'048'576, Operation::Extraction);
    EXPECT_EQ(labelText(), "Extracted Megabytes: 1");
}

TEST_F(ProgressDisplayTest, ResetLeavesBarAndLabel) {
    display.setRange(4);
    display.step();
    display.countAndShow(1'048'576, Operation::Import);
    display.resetTotal();
    expectBarShows(1);
    EXPECT_EQ(labelText(), "Обработени Мегабайти: 1");
}

TEST_F(ProgressDisplayTest, NewSeparatorShowsAtNextUpdate) {
    display.countAndShow(524'288, Operation::Import);
    display.setDecimalSeparator(",");
    EXPECT_EQ(labelText(), "Обработени Мегабайти: 0.5");
    // A size of 0 leaves the total at half a megabyte but rewrites the label, this time with the
    // new separator.
    display.countAndShow(0, Operation::Import);
    EXPECT_EQ(labelText(), "Обработени Мегабайти: 0,5");
}

TEST_F(ProgressDisplayTest, FinishEmptiesBarAndLeavesEndText) {
    // The text left at the end has no figure and uses the words that the other operation shows
    // while it runs.
    const struct {
        Operation operation;
        const char* endText;
    } cases[] = {
        {Operation::Import, "Extracted Megabytes:"},
        {Operation::Extraction, "Обработени Мегабайти:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endText);
        display.setRange(2);
        display.step();
        display.step();
        expectBarShows(2);
        display.countAndShow(1'048'576, c.operation);
        display.finish(c.operation);
        expectBarShows(0);
        EXPECT_EQ(labelText(), c.endText);
    }
}

// Counts the paints the widget itself makes.
template <class Widget>
class Counting : public Widget {
  public:
    using Widget::Widget;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        // Also counts paints caused by grab(), which renders through paintEvent, so a test must
        // read the counter before it takes a fullPaint.
        ++paints;
        Widget::paintEvent(event);
    }
};

// The bar and label on a window that is on the screen, as a run drives them.
class ProgressDisplayPaintTest : public testing::Test {
  protected:
    ProgressDisplayPaintTest() {
        window.resize(410, 60);
        label.move(24, 10);
        label.adjustSize();
        bar.setGeometry(24, 30, 361, 17);
        bar.setTextVisible(false);
        // Created here, not in the member list, so that the widgets are already placed when the
        // display receives them.
        display.emplace(&bar, &label, ",");
        ProcessedBytes = 0;
    }

    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the paints caused by showing the window finish, so that they are not counted as
        // part of a run.
        letAFramePass();
    }

    QImage shown() {
        // Reads the pixels really on the screen. Both images are converted to one format so that
        // == compares colours and not storage.
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Renders the widgets anew from their current state, which is what the screen should show once
    // nothing is left to paint.
    QImage fullPaint() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // One file of a run, up to and with the event pass the run lets happen after it.
    void file(std::int32_t size, Operation operation) {
        display->countAndShow(size, operation);
        display->step();
        // Comes after both updates, so that one paint carries the new figure and the new position
        // together.
        display->paintIfDue();
        QCoreApplication::processEvents();
    }

    // Lets window events run for a frame, then once more for its end and the paint asked for there.
    static void letAFramePass() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() <= ProgressDisplay::frame.count()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    // Must come before its two children. Members are destroyed in reverse order, so label and bar
    // remove themselves from the window first; otherwise the window would delete them as its
    // children and they would be destroyed twice.
    QWidget window;
    Counting<QLabel> label{QStringLiteral("Extracted:"), &window};
    Counting<QProgressBar> bar{&window};
    std::optional<ProgressDisplay> display;
};

// Sizes that take the figure through shorter, longer and equal texts.
constexpr std::int32_t fileSizes[] = {9'000'000, 1'500'000,   52'000, 52'000,
                                      0,         700'000'000, 40'000, 3'000'000};

// Files come in bursts, faster than frames: the last file of each is painted
// by the frame's end, not by its own event pass.
TEST_F(ProgressDisplayPaintTest, ScreenIsAFullPaintWithinAFrameOfEveryFile) {
    for (const Operation operation : {Operation::Import, Operation::Extraction}) {
        const std::string prefix =
            operation == Operation::Import ? "Обработени Мегабайти: " : "Extracted Megabytes: ";
        SCOPED_TRACE(prefix);
        display->resetTotal();
        display->setRange(30);
        // Needs 64 bits: one round of the eight sizes adds 713'644'000 bytes, and the 30 files
        // reach 2'851'536'000.
        std::int64_t total = 0;
        for (int n = 0; n < 30; ++n) {
            // The first eight figures are 8,583, 10,01, 10,06, 10,11, 10,11, 677,7, 677,7 and
            // 680,6. The text thus changes in length, changes in place, and twice stays the same
            // while the bar still moves.
            const std::int32_t size = fileSizes[n % std::size(fileSizes)];
            total += size;
            file(size, operation);
            // Text and bar value must be right after every file, even while their painting is put
            // off.
            ASSERT_EQ(labelTextOf(label), prefix + FormatMegabytes(total, ",")) << "file " << n;
            ASSERT_EQ(bar.value(), n + 1);
            // Pixels are compared after every third file, so the two files before it arrive
            // without a frame's wait in between.
            if (n % 3 != 2) continue;
            letAFramePass();
            ASSERT_EQ(shown(), fullPaint()) << "file " << n << ": " << labelTextOf(label);
        }
        // The end of a run is on the screen at once.
        display->finish(operation);
        ASSERT_EQ(shown(), fullPaint()) << labelTextOf(label);
    }
}

TEST_F(ProgressDisplayPaintTest, AFastRunPaintsAtMostOncePerFrame) {
    display->setRange(1000);
    // Baselines, because the widgets have already painted while the window was being shown.
    const int labelPaints = label.paints;
    const int barPaints = bar.paints;
    QElapsedTimer run;
    run.start();
    for (int n = 0; n < 1000; ++n) file(fileSizes[n % std::size(fileSizes)], Operation::Import);
    // One frame may have begun before the run and one be under way at its end.
    const qint64 frames = run.elapsed() / ProgressDisplay::frame.count() + 2;
    EXPECT_LE(label.paints - labelPaints, frames);
    EXPECT_LE(bar.paints - barPaints, frames);
    // The last files may still be waiting for their paint. This and the grab come after the counts
    // are checked, so they do not add to them.
    letAFramePass();
    EXPECT_EQ(shown(), fullPaint());
}

TEST_F(ProgressDisplayPaintTest, ASlowRunShowsEveryFile) {
    display->setRange(5);
    for (int n = 0; n < 5; ++n) {
        // The file's work, during which no window event runs.
        QTest::qSleep(ProgressDisplay::frame.count() + 2);
        // More than a frame has passed since the previous paint, so this file is painted within
        // its own event pass and no further wait is needed.
        file(fileSizes[n], Operation::Extraction);
        ASSERT_EQ(shown(), fullPaint()) << "file " << n << ": " << labelTextOf(label);
    }
}

TEST(DecimalSeparatorOfTest, TakesFirstCharacterOfLocaleSeparator) {
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        std::string separator;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, "."},
        {QLocale::Bulgarian, QLocale::Bulgaria, ","},
        {QLocale::German, QLocale::Germany, ","},
        {QLocale::Arabic, QLocale::Egypt, "\xD9\xAB"},  // U+066B, two bytes in UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QLocale(c.language, c.territory).name().toStdString());
        // Compares UTF-8 bytes; the Arabic case shows that a whole character is taken and not just
        // its first byte.
        EXPECT_EQ(ProgressDisplay::decimalSeparatorOf(QLocale(c.language, c.territory)), c.separator);
    }
}

}  // namespace
