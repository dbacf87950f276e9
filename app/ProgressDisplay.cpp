#include "app/ProgressDisplay.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QString>
#include <algorithm>
#include <utility>

#include "app/FormatMegabytes.h"

std::int64_t ProcessedBytes = 0;

namespace {

constexpr std::int32_t barMin = 0;
constexpr std::int32_t barStep = 1;

const char* runningPrefix(runs::Operation operation) {
    return operation == runs::Operation::Import ? "Обработени Мегабайти: " : "Extracted Megabytes: ";
}

// Each run ends on the other run's running prefix, without its blank.
const char* endText(runs::Operation operation) {
    return operation == runs::Operation::Import ? "Extracted Megabytes:" : "Обработени Мегабайти:";
}

}  // namespace

ProgressDisplay::ProgressDisplay(QProgressBar* pbInfo, QLabel* lblInfo)
    : ProgressDisplay(pbInfo, lblInfo, decimalSeparatorOf(QLocale::system())) {}

ProgressDisplay::ProgressDisplay(QProgressBar* pbInfo, QLabel* lblInfo, std::string decimalSeparator)
    : bar(pbInfo),
      label(lblInfo),
      separator(std::move(decimalSeparator)),
      // A bar whose value was never set reports one below its minimum.
      barPosition(std::max(pbInfo->value(), barMin)),
      barMax(pbInfo->maximum()) {
    frameEnd.setSingleShot(true);
    // A coarse timer may fire a few milliseconds late, past the frame it is for.
    frameEnd.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frameEnd, &QTimer::timeout, &frameEnd, [this] { releasePaints(); });
    holdSize();
    setRange(barMax);
    releasePaints();
}

ProgressDisplay::~ProgressDisplay() { releasePaints(); }

void ProgressDisplay::resetTotal() { ProcessedBytes = 0; }

void ProgressDisplay::setRange(std::int32_t max) {
    hold(bar);
    // A row count is never negative.
    barMax = std::max(max, barMin);
    barPosition = std::min(barPosition, barMax);
    // A range of 0 to 0 would make the widget a busy indicator; 0 to 1 at
    // position 0 draws the empty bar that a maximum of 0 means.
    bar->setRange(barMin, std::max(barMax, barMin + 1));
    showPosition();
}

void ProgressDisplay::countAndShow(std::optional<std::int32_t> fileSize, runs::Operation operation) {
    ProcessedBytes += fileSize.value_or(0);
    const std::string text = runningPrefix(operation) + FormatMegabytes(ProcessedBytes, separator);
    showText(QString::fromStdString(text));
    growOnly = true;
    fitLabel();
}

void ProgressDisplay::step() {
    const std::int64_t next = std::int64_t{barPosition} + barStep;
    barPosition = next > barMax ? barMin : static_cast<std::int32_t>(next);
    showPosition();
}

void ProgressDisplay::finish(runs::Operation operation) {
    barPosition = 0;
    showPosition();
    showText(QString::fromUtf8(endText(operation)));
    growOnly = false;
    fitLabel();
    paintNow();
}

void ProgressDisplay::paintIfDue() {
    if (!held.isEmpty() && sincePaint.elapsed() >= frame.count()) releasePaints();
}

void ProgressDisplay::paintNow() {
    releasePaints();
    label->repaint();
    bar->repaint();
}

void ProgressDisplay::refreshDecimalSeparator() { separator = decimalSeparatorOf(QLocale::system()); }

void ProgressDisplay::setDecimalSeparator(std::string decimalSeparator) {
    separator = std::move(decimalSeparator);
}

std::string ProgressDisplay::decimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.isEmpty()) return ".";
    const qsizetype units = point.front().isHighSurrogate() && point.size() > 1 ? 2 : 1;
    return point.first(units).toStdString();
}

void ProgressDisplay::hold(QWidget* widget) {
    if (held.contains(widget)) return;
    if (held.isEmpty()) {
        const qint64 waited = sincePaint.isValid() ? sincePaint.elapsed() : frame.count();
        frameEnd.start(static_cast<int>(std::max<qint64>(frame.count() - waited, 0)));
    }
    // Qt's documented way to batch changes: no paint until updates are enabled again.
    widget->setUpdatesEnabled(false);
    held.append(widget);
}

void ProgressDisplay::releasePaints() {
    if (held.isEmpty()) return;
    frameEnd.stop();
    // Enabling updates again asks for a paint of the widget in the next event pass.
    for (QWidget* widget : std::exchange(held, {})) widget->setUpdatesEnabled(true);
    sincePaint.start();
}

// A widget whose text or value stays as it is needs no paint.
void ProgressDisplay::showPosition() {
    if (bar->value() == barPosition) return;
    hold(bar);
    bar->setValue(barPosition);
}

void ProgressDisplay::showText(const QString& text) {
    if (label->text() == text) return;
    hold(label);
    label->setText(text);
}

void ProgressDisplay::fitLabel() {
    const QFontMetrics metrics = label->fontMetrics();
    if (widestDigit.isNull()) {
        widestDigit = u'0';
        for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
            if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
                widestDigit = QChar(digit);
        }
    }
    QString shape = label->text();
    for (QChar& c : shape) {
        if (c >= u'0' && c <= u'9') c = widestDigit;
    }
    if (shape == fittedShape) return;
    fittedShape = shape;
    auto known = shapeWidths.constFind(shape);
    if (known == shapeWidths.cend()) known = shapeWidths.insert(shape, metrics.horizontalAdvance(shape));
    // While a run counts, the label only grows: a figure one digit shorter
    // than the last one would otherwise cost a layout of its own.
    if (growOnly && label->width() >= *known) return;
    label->setMinimumSize(0, 0);
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->adjustSize();
    if (label->width() < *known) label->resize(*known, label->height());
    holdSize();
}

void ProgressDisplay::holdSize() {
    // A label of fixed size posts its parent no layout request on each new
    // text; the parent has no layout to take one, and the post wakes the event
    // loop after every file.
    label->setFixedSize(label->size());
}
