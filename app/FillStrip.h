#pragma once

#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QSize>

class QProgressBar;
class QStyle;

// The part of a progress bar that a forward move of its fill changes.
//
// QProgressBar repaints all of itself when its fill moves by a chunk, though
// in most styles only the pixels around the end of the fill change, and the
// bar's rounded, antialiased outlines make each full paint dear. Whether a
// move stays local is the style's affair: before strips are used for a bar, a
// copy of it is drawn at pairs of positions, and each pair's images must
// differ only inside the strip given for that move. Where they differ
// elsewhere (a gradient along the fill, a centred text) the whole bar is
// repainted, as QProgressBar does.
class FillStrip {
  public:
    // What to repaint when the bar showing `from` is to show `to`.
    QRect changed(const QProgressBar& bar, int from, int to);

  private:
    void learn(const QProgressBar& bar);
    bool holdsFor(const QProgressBar& bar) const;
    QRect strip(int from, int to) const;
    int fillEnd(int position) const;

    // What the strips below were checked for.
    QPointer<const QStyle> style_;
    int shape_ = -1;
    QSize size_;
    int minimum_ = 0;
    int maximum_ = -1;
    qreal ratio_ = 0;
    qint64 palette_ = 0;
    QFont font_;
    bool enabled_ = false;

    QRect contents_;
    int margin_ = 0;
    bool exact_ = false;
};
