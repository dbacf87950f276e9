/*
 * Decides when a moving progress bar is repainted and how much of it. due compares the move with
 * one chunk, measuring the bar anew when its settings no longer match; region then answers with
 * the whole bar or a narrow strip around the fill's end. Both share the cached measures. The
 * caller has to repaint what region returns, since its first answer after a measure clears fresh_.
 */
#include "app/BarPaints.h"

#include <QImage>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The settings under which a bar's fill grows from the left, as strips assume.
constexpr int kPlainShape = 1;

int shapeOf(const QProgressBar& bar) {
    // Each setting has its own bit: a horizontal bar with visible text gives 1 + 8 = 9, which is
    // not kPlainShape, and is repainted whole.
    return (bar.orientation() == Qt::Horizontal ? 1 : 0) | (bar.invertedAppearance() ? 2 : 0) |
           (bar.isRightToLeft() ? 4 : 0) | (bar.isTextVisible() ? 8 : 0) |
           (bar.testAttribute(Qt::WA_StyleSheet) ? 16 : 0);
}

QImage drawn(QProgressBar& probe, int position, qreal ratio) {
    probe.setValue(position);
    QImage image(probe.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    probe.render(&image);
    return image;
}

// Whether two images of the same size agree outside the pixel columns [left, right).
bool sameOutside(const QImage& a, const QImage& b, int left, int right) {
    // A strip may reach past the image; right is kept at or after left so that neither length
    // below turns negative.
    left = std::clamp(left, 0, a.width());
    right = std::clamp(right, left, a.width());
    const std::size_t pixel = 4;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        if (std::memcmp(rowA, rowB, left * pixel) != 0) return false;
        if (std::memcmp(rowA + right * pixel, rowB + right * pixel, (a.width() - right) * pixel) != 0)
            return false;
    }
    return true;
}

}  // namespace

bool BarPaints::due(const QProgressBar& bar, int painted, int position) {
    if (position == painted) return false;
    // Without this, a last move shorter than a chunk would leave a finished bar looking
    // unfinished.
    if (position == bar.minimum() || position == bar.maximum()) return true;
    if (!holdsFor(bar)) measure(bar);
    const qint64 moved = qint64{position} - painted;
    const qint64 steps = qint64{bar.maximum()} - bar.minimum();
    // Multiplied out so that no division loses a fraction, in 64 bits because the products can
    // pass the range of int. With a groove of 200, a chunk of 9 and 1000 steps, a move of 45 gives
    // 9000 and waits; one of 46 gives 9200 and is painted.
    return (moved < 0 ? -moved : moved) * grooveLength_ > qint64{chunkWidth_} * steps;
}

QRect BarPaints::region(const QProgressBar& bar, int from, int to) {
    if (!holdsFor(bar) || fresh_) {
        fresh_ = false;
        return bar.rect();
    }
    // The ends are drawn apart in some styles, and a move back may pass a
    // position painted since: both repaint the whole bar.
    if (shape_ != kPlainShape || from < minimum_ || to <= from || to >= maximum_) return bar.rect();
    if (!stripsSuffice_) stripsSuffice_ = stripsSuffice(bar);
    return *stripsSuffice_ ? strip(from, to).intersected(bar.rect()) : bar.rect();
}

bool BarPaints::holdsFor(const QProgressBar& bar) const {
    // style_ turns null when the style is destroyed, so a new style at the same address is not
    // taken for it.
    return style_ && bar.style() == style_ && shapeOf(bar) == shape_ && bar.size() == size_ &&
           bar.minimum() == minimum_ && bar.maximum() == maximum_ && bar.devicePixelRatioF() == ratio_ &&
           bar.palette().cacheKey() == palette_ && bar.font() == font_ && bar.isEnabled() == enabled_;
}

void BarPaints::measure(const QProgressBar& bar) {
    style_ = bar.style();
    shape_ = shapeOf(bar);
    size_ = bar.size();
    minimum_ = bar.minimum();
    maximum_ = bar.maximum();
    ratio_ = bar.devicePixelRatioF();
    palette_ = bar.palette().cacheKey();
    font_ = bar.font();
    enabled_ = bar.isEnabled();
    fresh_ = true;
    stripsSuffice_.reset();

    QStyleOptionProgressBar option;
    option.initFrom(&bar);
    option.minimum = minimum_;
    option.maximum = maximum_;
    option.progress = minimum_;
    option.textVisible = false;
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    chunkWidth_ = bar.style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, &bar);
    const QRect groove = bar.style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, &bar);
    grooveLength_ = bar.orientation() == Qt::Horizontal ? groove.width() : groove.height();
    contents_ = bar.style()->subElementRect(QStyle::SE_ProgressBarContents, &option, &bar);
}

bool BarPaints::stripsSuffice(const QProgressBar& bar) const {
    const qint64 steps = qint64{maximum_} - minimum_;
    if (steps < 4 || size_.isEmpty()) return false;
    QProgressBar probe;
    probe.setStyle(bar.style());
    probe.setPalette(bar.palette());
    probe.setFont(bar.font());
    probe.setEnabled(enabled_);
    probe.setTextVisible(false);
    probe.resize(size_);
    probe.setRange(minimum_, maximum_);
    // Moves of one step and of most of half the range, at the start, in the
    // middle and towards the end, each drawn after the one before.
    const int middle = minimum_ + static_cast<int>(steps / 2);
    const int chain[] = {minimum_, minimum_ + 1, middle, middle + 1, maximum_ - 1};
    int at = chain[0];
    QImage before = drawn(probe, at, ratio_);
    for (const int next : chain) {
        // For a range of 0 to 4 the chain reads 0, 1, 2, 3, 3; the starting point and such repeats
        // are skipped.
        if (next <= at || next >= maximum_) continue;
        QImage after = drawn(probe, next, ratio_);
        const QRect part = strip(at, next);
        // Rounded outwards to device pixels: at a ratio of 1.5, a strip over columns 87 to 113
        // becomes 130 up to, but not including, 171.
        const int left = static_cast<int>(std::floor(part.left() * ratio_));
        const int right = static_cast<int>(std::ceil((part.right() + 1) * ratio_));
        if (after.size() != before.size() || !sameOutside(before, after, left, right)) return false;
        before = std::move(after);
        at = next;
    }
    return true;
}

// The range must not be empty, as its length is the divisor. region lets through only moves inside
// the range, and stripsSuffice asks for at least 4 steps.
int BarPaints::fillEnd(int position) const {
    const qint64 steps = qint64{maximum_} - minimum_;
    return contents_.left() + static_cast<int>((qint64{position} - minimum_) * contents_.width() / steps);
}

QRect BarPaints::strip(int from, int to) const {
    // The style's chunks and the rounding of the fill's end, on either side.
    const int margin = std::max(chunkWidth_, 0) + 4;
    // With contents starting at 1 and 198 wide, a chunk of 9 and a range of 0 to 1000, a move from
    // 500 to 510 has its ends at 100 and 101, so the strip runs from 87 up to 114.
    const int left = fillEnd(from) - margin;
    const int right = fillEnd(to) + margin;
    return QRect(left, 0, right - left, size_.height());
}
