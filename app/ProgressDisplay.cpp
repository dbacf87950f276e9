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
    setRange(barMax);
}

void ProgressDisplay::resetTotal() { ProcessedBytes = 0; }

void ProgressDisplay::setRange(std::int32_t max) {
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
    label->setText(QString::fromStdString(text));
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
    label->setText(QString::fromUtf8(endText(operation)));
    growOnly = false;
    fitLabel();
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

void ProgressDisplay::showPosition() { bar->setValue(barPosition); }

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
    label->adjustSize();
    if (label->width() < *known) label->resize(*known, label->height());
}
