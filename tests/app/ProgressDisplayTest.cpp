#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionProgressBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ProgressDisplay.h"

namespace {

using runs::Operation;

std::string labelTextOf(const QLabel& label) { return label.text().toStdString(); }

// The bar and label as the window creates them.
class ProgressDisplayTest : public testing::Test {
  protected:
    ProgressDisplayTest() {
        lblInfo.setText("Extracted:");
        ProcessedBytes = 0;
    }

    std::string labelText() const { return lblInfo.text().toStdString(); }

    // The widget must draw the kept state: never a busy indicator, and a bar
    // at its maximum full.
    void expectBarShows(std::int32_t position) const {
        EXPECT_EQ(display.position(), position);
        EXPECT_EQ(pbInfo.value(), position);
        EXPECT_EQ(pbInfo.minimum(), 0);
        EXPECT_LT(pbInfo.minimum(), pbInfo.maximum());
        if (display.maximum() > 0) {
            EXPECT_EQ(pbInfo.maximum(), display.maximum());
        }
    }

    QProgressBar pbInfo;
    QLabel lblInfo;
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
    display.step();
    expectBarShows(1);
}

struct CountCase {
    const char* label;
    Operation operation;
    std::vector<std::optional<std::int32_t>> fileSizes;
    std::string separator;
    std::string text;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.label; }

class ProgressDisplayCountTest : public ProgressDisplayTest, public testing::WithParamInterface<CountCase> {};

TEST_P(ProgressDisplayCountTest, ShowsRunningTotal) {
    const CountCase& c = GetParam();
    display.setDecimalSeparator(c.separator);
    for (const auto& size : c.fileSizes) display.countAndShow(size, c.operation);
    EXPECT_EQ(labelText(), c.text);
}

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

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
    display.countAndShow(0, Operation::Import);
    EXPECT_EQ(labelText(), "Обработени Мегабайти: 0,5");
}

TEST_F(ProgressDisplayTest, FinishEmptiesBarAndLeavesEndText) {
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

// Counts the paints QLabel itself makes.
class CountingLabel : public QLabel {
  public:
    using QLabel::QLabel;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QLabel::paintEvent(event);
    }
};

// A style whose fill shades along its whole length, so that every pixel of
// it changes as the fill grows: no strip around the fill's end is enough.
class ShadedFillStyle : public QProxyStyle {
  public:
    ShadedFillStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (element != CE_ProgressBarContents || bar == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const qint64 steps = std::max(1, bar->maximum - bar->minimum);
        QRect fill = bar->rect;
        fill.setWidth(
            static_cast<int>(std::max(0, bar->progress - bar->minimum) * qint64{fill.width()} / steps));
        QLinearGradient shade(fill.topLeft(), fill.topRight());
        shade.setColorAt(0, Qt::white);
        shade.setColorAt(1, Qt::darkBlue);
        painter->fillRect(fill, shade);
    }
};

// The label repaints only its figure, drawn alone without QLabel, and the bar
// paints in the event pass after a step, only around the end of its fill
// where its style allows: what the screen holds after each file's pass must
// still be what a full paint of the window (QLabel drawing the whole text,
// QProgressBar the whole bar) draws.
TEST(ProgressDisplayPaintTest, ScreenMatchesAFullPaintAfterEveryFile) {
    ShadedFillStyle shaded;
    const struct {
        const char* name;
        QStyle* style;
    } cases[] = {
        {"the application's style", nullptr},
        {"a fill shaded along its length", &shaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(410, 60);
        CountingLabel label(QStringLiteral("Extracted:"), &window);
        label.move(24, 10);
        label.adjustSize();
        QProgressBar bar(&window);
        if (c.style != nullptr) bar.setStyle(c.style);
        bar.setGeometry(24, 30, 361, 17);
        bar.setTextVisible(false);
        ProgressDisplay display(&bar, &label, ",");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ProcessedBytes = 0;

        const auto shown = [&window] {
            return window.screen()
                ->grabWindow(window.winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto fullPaint = [&window] {
            return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // Sizes that take the figure through shorter, longer and equal texts, and a second run.
        const std::int32_t sizes[] = {9'000'000, 1'500'000,   52'000, 52'000,
                                      0,         700'000'000, 40'000, 3'000'000};
        for (const Operation operation : {Operation::Import, Operation::Extraction}) {
            display.setRange(30);
            for (int file = 0; file < 30; ++file) {
                const QString before = label.text();
                display.countAndShow(sizes[file % std::size(sizes)], operation);
                display.step();
                const int paints = label.paints;
                QCoreApplication::processEvents();
                // Within a run a new figure is drawn without laying out the whole text.
                if (file > 0 && label.text() != before) {
                    EXPECT_EQ(label.paints, paints) << "file " << file;
                }
                ASSERT_EQ(shown(), fullPaint()) << "file " << file << ": " << labelTextOf(label);
            }
            display.finish(operation);
            QCoreApplication::processEvents();
            ASSERT_EQ(shown(), fullPaint()) << labelTextOf(label);
        }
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
        EXPECT_EQ(ProgressDisplay::decimalSeparatorOf(QLocale(c.language, c.territory)), c.separator);
    }
}

}  // namespace
