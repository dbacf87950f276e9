#include "app/FigurePainter.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace {

// A character the font lacks comes from a fallback font, which can make the
// line taller and so move the baseline of the whole text, not of a figure alone.
bool allInFont(const QFontMetricsF& metrics, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (!metrics.inFontUcs4(c)) return false;
    }
    return true;
}

// The settings under which QLabel draws a text as one plain line from the
// left edge of its contents, through its style's drawItemText. A label with a
// text has no picture: setText clears it.
bool drawsOnePlainLine(const QLabel& label) {
    const Qt::Alignment horizontal = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    const bool plain = label.textFormat() == Qt::PlainText ||
                       (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
    const auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // QLabel clips a text to its contents; here they are the whole widget, which clips it anyway.
    return plain && !label.text().isEmpty() && (horizontal & Qt::AlignLeft) &&
           label.layoutDirection() == Qt::LeftToRight && !label.wordWrap() && label.margin() == 0 &&
           label.indent() <= 0 && label.frameWidth() == 0 && !(label.textInteractionFlags() & selectable) &&
           label.buddy() == nullptr && label.contentsRect() == label.rect();
}

}  // namespace

FigurePainter::FigurePainter(QLabel* label) : label_(label) { label_->installEventFilter(this); }

void FigurePainter::setPrefix(const QString& prefix) { prefix_ = prefix; }

int FigurePainter::figureLeft() {
    if (prefix_.isEmpty() || !drawsOnePlainLine(*label_) || !measure()) return -1;
    return inkEnd_;
}

bool FigurePainter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label_ || event->type() != QEvent::Paint) return false;
    return paintFigure(static_cast<QPaintEvent*>(event)->region());
}

bool FigurePainter::paintFigure(const QRegion& region) {
    const QString& text = label_->text();
    if (text.size() <= prefix_.size() || !text.startsWith(prefix_)) return false;
    const int left = figureLeft();
    const QRect contents = label_->contentsRect();
    if (left < 0 || region.boundingRect().left() < contents.left() + left) return false;
    const QString figure = text.sliced(prefix_.size());
    QPainter painter(label_);
    // The glyphs are drawn only from the label's own font.
    if (glyphs_.draw(painter, *label_, figure, figureX_)) return true;
    if (!allInFont(QFontMetricsF(label_->font()), figure)) return false;
    drawFigureText(painter, *label_, figure, figureX_);
    return true;
}

bool FigurePainter::measure() {
    const QFont font = label_->font();
    if (font == measuredFont_ && prefix_ == measuredPrefix_) return measurable_;
    measuredFont_ = font;
    measuredPrefix_ = prefix_;
    const QFontMetricsF metrics(font);
    const QString visible = prefix_.trimmed();
    measurable_ = !visible.isEmpty() && prefix_.startsWith(visible) && allInFont(metrics, prefix_) &&
                  allInFont(metrics, QStringLiteral("0123456789"));
    if (!measurable_) return false;
    // A glyph whose ink runs past its advance has a negative right bearing.
    const qreal overhang = std::max<qreal>(0, -metrics.rightBearing(visible.back()));
    inkEnd_ = static_cast<int>(std::ceil(metrics.horizontalAdvance(visible) + overhang));
    figureX_ = metrics.horizontalAdvance(prefix_);
    return true;
}
