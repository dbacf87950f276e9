/*
 * Compares figures drawn by FigureGlyphs with the same figures drawn by drawFigureText, pixel by
 * pixel. Each case prepares a label, and both ways paint through render on canvases of equal size,
 * colour and font, so a difference can come only from the drawing. Cases that must be refused are
 * compared with an untouched canvas instead.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QString>
#include <functional>

#include "app/FigureGlyphs.h"

namespace {

struct GlyphCase {
    const char* name;
    QString figure;
    std::function<void(QLabel&)> setUp;
    bool drawsGlyphs;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.name; }

class FigureGlyphsTest : public testing::TestWithParam<GlyphCase> {};

QImage render(const QLabel& label, const std::function<void(QPainter&)>& paint) {
    QImage image(label.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; without the fill two equal drawings could compare
    // as different.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(label.font());
    paint(painter);
    return image;
}

// A figure drawn from glyphs is the figure as the style draws it; where that
// cannot be made sure of, nothing is drawn and the caller draws the text.
TEST_P(FigureGlyphsTest, DrawsWhatTheStyleDrawsOrNothing) {
    const GlyphCase& c = GetParam();
    QLabel label(QStringLiteral("Обработени Мегабайти: ") + c.figure);
    label.adjustSize();
    c.setUp(label);
    // A position between pixels (157 and 5/64), so the comparison also covers how each way places
    // glyphs at a fraction.
    const qreal x = 157.078125;
    FigureGlyphs glyphs;
    bool drawn = false;
    const QImage fromGlyphs =
        render(label, [&](QPainter& painter) { drawn = glyphs.draw(painter, label, c.figure, x); });
    // Already set here, because render calls the painting function before it returns.
    ASSERT_EQ(drawn, c.drawsGlyphs);
    if (drawn) {
        EXPECT_EQ(fromGlyphs,
                  render(label, [&](QPainter& painter) { drawFigureText(painter, label, c.figure, x); }));
    } else {
        // A refusal must leave no partial figure behind, or the caller's text would be drawn over
        // it.
        EXPECT_EQ(fromGlyphs, render(label, [](QPainter&) {}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Figures, FigureGlyphsTest,
    testing::Values(
        GlyphCase{"Digits", QStringLiteral("1234,05"), [](QLabel&) {}, true},
        GlyphCase{"NegativeWithPoint", QStringLiteral("-0.50"), [](QLabel&) {}, true},
        GlyphCase{"DisabledLabel", QStringLiteral("12,5"), [](QLabel& l) { l.setEnabled(false); }, false},
        GlyphCase{"StyleSheet", QStringLiteral("12,5"),
                  [](QLabel& l) { l.setStyleSheet(QStringLiteral("color: red")); }, false},
        // U+E000 is a private-use character no font of the system holds.
        GlyphCase{"CharacterTheFontLacks", QStringLiteral("12") + QChar(0xE000), [](QLabel&) {}, false}),
    [](const testing::TestParamInfo<GlyphCase>& param) { return std::string(param.param.name); });

}  // namespace
