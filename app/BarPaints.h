#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>

class QProgressBar;
class QStyle;

// When and where a progress bar is painted as its fill moves.
//
// When: by the rule QProgressBar applies before it repaints itself, at either
// end, else once the fill has moved by a chunk of the groove.
//
// Where: QProgressBar repaints all of itself, though in most styles only the
// pixels around the end of the fill change, and the bar's rounded,
// antialiased outlines make each full paint dear. Whether a move stays local
// is the style's affair: before strips are used for a bar, a hidden copy of it
// is drawn at a few positions, and each image must equal the one before
// outside the strip given for that move. Where they differ elsewhere (a
// gradient along the fill, a centred text) the whole bar is repainted.
class BarPaints {
  public:
    // Whether the bar, last painted at `painted`, is to be painted at `position`.
    bool due(const QProgressBar& bar, int painted, int position);
    // What to repaint for that move.
    QRect region(const QProgressBar& bar, int from, int to);

  private:
    bool holdsFor(const QProgressBar& bar) const;
    void measure(const QProgressBar& bar);
    bool stripsSuffice(const QProgressBar& bar) const;
    QRect strip(int from, int to) const;
    int fillEnd(int position) const;

    // What the measures below were taken for.
    QPointer<const QStyle> style_;
    int shape_ = -1;
    QSize size_;
    int minimum_ = 0;
    int maximum_ = -1;
    qreal ratio_ = 0;
    qint64 palette_ = 0;
    QFont font_;
    bool enabled_ = false;

    int chunkWidth_ = 1;
    int grooveLength_ = 0;
    QRect contents_;
    // Until the first paint after a new measure, the bar on screen may have
    // been drawn under other settings.
    bool fresh_ = true;
    // Whether strips are enough, checked when the first one is wanted.
    std::optional<bool> stripsSuffice_;
};
