#pragma once

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>

class QLabel;
class QPainter;
class QStyle;

// Draws `figure` as the label's style draws a text in the label's contents
// from x, one line centred vertically: the way a label shows its whole text.
void drawFigureText(QPainter& painter, const QLabel& label, const QString& figure, qreal x);

// Draws a label's figure from glyphs looked up once, without laying out or
// shaping text.
//
// QPainter::drawText lays a text out, shapes it and then draws its glyphs;
// for a figure of a few digits most of that work repeats itself after every
// file. Here each character's glyph and advance are taken once, and a figure
// is drawn as a run of those glyphs at the places the layout would give them.
// Before a character is drawn this way, a figure holding it is drawn both
// ways into images that must come out the same, at the label's font, pixel
// ratio, height and starting point: where they differ (kerning, a fallback
// font, a style with its own pen) the caller draws the text as before.
class FigureGlyphs {
  public:
    // Draws what drawFigureText draws; false, drawing nothing, when it cannot.
    bool draw(QPainter& painter, const QLabel& label, const QString& figure, qreal x);

  private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
    };

    void reset(const QLabel& label, qreal x);
    bool learn(const QLabel& label, const QString& figure);
    bool drawsAsText(const QLabel& label, const QString& figure, qreal baseline) const;
    void drawGlyphs(QPainter& painter, const QLabel& label, const QString& figure, qreal baseline) const;

    // What the glyphs and checks below hold for.
    const QStyle* style_ = nullptr;
    QFont font_;
    qreal ratio_ = 0;
    int height_ = -1;
    qreal x_ = -1;
    bool enabled_ = false;

    QRawFont raw_;
    QHash<char16_t, Glyph> glyphs_;
    // The baseline that matched the laid-out text; negative until one did.
    qreal baseline_ = -1;
    bool failed_ = false;
};
