/*
 * Draws a short text at a given place in a label, either through the label's style or from a table
 * of glyphs filled on demand. draw empties the table when the label's settings change, has learn
 * add and test the characters it lacks, and then places the glyphs one advance after another.
 * After a failed test draw returns false until the settings change again, and the caller has to
 * draw the text.
 */
#include "app/FigureGlyphs.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

void drawFigureText(QPainter& painter, const QLabel& label, const QString& figure, qreal x) {
    // The style draws from whole pixels; the figure can start at a fraction of one.
    const QRect contents = label.contentsRect();
    // For x = 37.25 the painter moves by 0.25, and the rectangle starts 37 pixels further in and
    // is 37 narrower.
    const int whole = static_cast<int>(std::floor(x));
    painter.save();
    painter.translate(x - whole, 0);
    const QRect rect(contents.left() + whole, contents.top(), contents.width() - whole, contents.height());
    const int flags = int(QStyle::visualAlignment(Qt::LeftToRight, label.alignment())) |
                      Qt::TextForceLeftToRight | Qt::TextDontClip;
    label.style()->drawItemText(&painter, rect, flags, label.palette(), label.isEnabled(), figure,
                                label.foregroundRole());
    painter.restore();
}

bool FigureGlyphs::draw(QPainter& painter, const QLabel& label, const QString& figure, qreal x) {
    if (label.style() != style_ || label.font() != font_ || label.devicePixelRatioF() != ratio_ ||
        label.contentsRect().height() != height_ || x != x_ || label.isEnabled() != enabled_)
        reset(label, x);
    if (failed_) return false;
    for (const QChar c : figure) {
        if (!glyphs_.contains(c.unicode())) {
            // learn takes in every missing character of the figure, so one call is enough. If it
            // fails, the table may be half filled; failed_ keeps it out of use until reset clears
            // it.
            if (!learn(label, figure)) {
                failed_ = true;
                return false;
            }
            break;
        }
    }
    drawGlyphs(painter, label, figure, baseline_);
    return true;
}

void FigureGlyphs::reset(const QLabel& label, qreal x) {
    style_ = label.style();
    font_ = label.font();
    ratio_ = label.devicePixelRatioF();
    height_ = label.contentsRect().height();
    x_ = x;
    enabled_ = label.isEnabled();
    raw_ = QRawFont::fromFont(QFont(font_, &label));
    glyphs_.clear();
    baseline_ = -1;
    // A disabled label's text is drawn by rules of the style's own.
    failed_ = !enabled_ || !raw_.isValid() || label.testAttribute(Qt::WA_StyleSheet);
}

bool FigureGlyphs::learn(const QLabel& label, const QString& figure) {
    const QFontMetricsF metrics(font_, &label);
    for (const QChar c : figure) {
        if (glyphs_.contains(c.unicode())) continue;
        // The table is keyed by one UTF-16 unit, which is only half of such a character.
        if (c.isSurrogate()) return false;
        const QList<quint32> index = raw_.glyphIndexesForString(QString(c));
        // Index 0 is the font's glyph for a missing character; the real shape would have to come
        // from another font.
        if (index.size() != 1 || index.front() == 0) return false;
        glyphs_.insert(c.unicode(), Glyph{index.front(), metrics.horizontalAdvance(QString(c))});
    }
    // Glyphs placed advance after advance are where the layout puts them only
    // when no pair of characters is kerned or shaped together.
    for (auto first = glyphs_.cbegin(); first != glyphs_.cend(); ++first) {
        // New and old characters are paired in both orders, and each with itself: ten digits make
        // 100 pairs.
        for (auto second = glyphs_.cbegin(); second != glyphs_.cend(); ++second) {
            const QString pair = QString(QChar(first.key())) + QChar(second.key());
            if (metrics.horizontalAdvance(pair) != first->advance + second->advance) return false;
        }
    }
    // The baseline was found for this font and height, so later characters need only the drawing
    // test at it.
    if (baseline_ >= 0) return drawsAsText(label, figure, baseline_);
    // The layout centres its line and puts the baseline at the line's ascent,
    // in 64ths of a pixel; which way a half 64th goes is found by drawing.
    QTextLayout layout(QStringLiteral("0"), font_, &label);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const qreal top = (height_ - line.height()) / 2 * 64;
    for (const qreal candidate : {std::floor(top), std::ceil(top)}) {
        if (drawsAsText(label, figure, candidate / 64 + line.ascent())) {
            baseline_ = candidate / 64 + line.ascent();
            return true;
        }
    }
    return false;
}

bool FigureGlyphs::drawsAsText(const QLabel& label, const QString& figure, qreal baseline) const {
    const QRect contents = label.contentsRect();
    const auto render = [&](auto&& paint) {
        QImage image((contents.size().toSizeF() * ratio_).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio_);
        // The image takes the label's resolution, as a font sized in points would otherwise come
        // out at another pixel size. 96 dots per inch become 3780 per metre.
        image.setDotsPerMeterX(qRound(label.logicalDpiX() / 0.0254));
        image.setDotsPerMeterY(qRound(label.logicalDpiY() / 0.0254));
        image.fill(label.palette().color(label.backgroundRole()));
        QPainter painter(&image);
        painter.setFont(font_);
        painter.setPen(label.palette().color(label.foregroundRole()));
        painter.translate(-contents.topLeft());
        paint(painter);
        return image;
    };
    // Both images start from the same background, pen and origin, so a differing pixel can only
    // come from the way the text is drawn.
    const QImage text = render([&](QPainter& painter) { drawFigureText(painter, label, figure, x_); });
    const QImage glyphs = render([&](QPainter& painter) { drawGlyphs(painter, label, figure, baseline); });
    return text == glyphs;
}

void FigureGlyphs::drawGlyphs(QPainter& painter, const QLabel& label, const QString& figure,
                              qreal baseline) const {
    const QRect contents = label.contentsRect();
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(figure.size());
    positions.reserve(figure.size());
    qreal x = contents.left() + x_;
    for (const QChar c : figure) {
        // The character must already be in the table, as the result of the lookup is used
        // unchecked; draw and learn see to that before they come here.
        const Glyph& glyph = *glyphs_.constFind(c.unicode());
        indexes.append(glyph.index);
        positions.append(QPointF(x, contents.top() + baseline));
        x += glyph.advance;
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // The pen the style gives an enabled text.
    painter.save();
    painter.setPen(QPen(label.palette().brush(label.foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(), run);
    painter.restore();
}
