#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include "app/FigureGlyphs.h"

class QLabel;
class QRegion;

// Paints a label's figure without laying out its whole text again.
//
// While a run counts, the label reads "<prefix><figure>", and after each file
// only the part right of the prefix's last glyph is marked for painting;
// QLabel would still shape every character of its text to paint it. This
// filter takes such a paint and draws the figure alone, through the label's
// style, where the layout of the whole text puts it, so that the pixels are
// the ones QLabel draws. A paint it cannot do that way (a region reaching into
// the prefix, a text without the prefix, a character the label's font lacks,
// a label that is not one plain left-aligned line) is left to QLabel.
class FigurePainter : public QObject {
  public:
    explicit FigurePainter(QLabel* label);

    // The text before the figure; empty while no run counts.
    void setPrefix(const QString& prefix);
    // The first column, counted from the left of the label's contents, that
    // none of the prefix's pixels reach; -1 when this painter would not draw
    // the figure.
    int figureLeft();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool paintFigure(const QRegion& region);
    // Measures the prefix in the label's font, once per font and prefix.
    bool measure();

    QLabel* label_;
    QString prefix_;
    QFont measuredFont_;
    QString measuredPrefix_;
    bool measurable_ = false;
    // Where the prefix's pixels end, and where the layout puts the figure.
    int inkEnd_ = -1;
    qreal figureX_ = 0;
    FigureGlyphs glyphs_;
};
