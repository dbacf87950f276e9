#pragma once

#include <QChar>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runs/RunWindow.h"

class QLabel;
class QLocale;
class QProgressBar;
class QWidget;

// Sum of the FILE_SIZE values the current run has counted; one for the whole program.
extern std::int64_t ProcessedBytes;

// The progress bar and megabyte label that both runs update.
//
// QProgressBar clamps values to its range and shows a busy indicator when its
// maximum is 0, so the bar's position and maximum are kept here and only
// mirrored to the widget.
//
// The widgets take every new text and value at once, but while a run goes
// they are painted at most once per display frame: a run of small files
// changes them far more often than a screen can show.
class ProgressDisplay {
  public:
    static constexpr std::chrono::milliseconds frame{16};

    // Takes the decimal separator from the user's regional settings.
    ProgressDisplay(QProgressBar* pbInfo, QLabel* lblInfo);
    ProgressDisplay(QProgressBar* pbInfo, QLabel* lblInfo, std::string decimalSeparator);

    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void resetTotal();
    // Rows to go through; a maximum below the current position pulls the position down to it.
    void setRange(std::int32_t max);
    // Adds the size (a null one counts 0) and shows the new total in the label.
    void countAndShow(std::optional<std::int32_t> fileSize, runs::Operation operation);
    // One row further; past the maximum the bar starts again from empty.
    void step();
    // Empties the bar, leaves the run's end text in the label and paints both.
    void finish(runs::Operation operation);

    // Called before the run lets pending window events run: when a frame has
    // gone by since the last paint, the changes are painted in that pass;
    // otherwise a timer has them painted once the frame is over.
    void paintIfDue();
    // Paints the bar and the label now, for a message box or the end of a run.
    void paintNow();

    // Reads the regional settings again; the window calls it when they change.
    void refreshDecimalSeparator();
    void setDecimalSeparator(std::string decimalSeparator);
    const std::string& decimalSeparator() const { return separator; }

    std::int32_t position() const { return barPosition; }
    std::int32_t maximum() const { return barMax; }

    // First character of the locale's decimal separator as UTF-8; "." when it has none.
    static std::string decimalSeparatorOf(const QLocale& locale);

  private:
    void hold(QWidget* widget);
    void releasePaints();
    void showPosition();
    void showText(const QString& text);
    void fitLabel();
    void holdSize();

    QProgressBar* bar;
    QLabel* label;
    std::string separator;
    std::int32_t barPosition;
    std::int32_t barMax;
    // The widgets whose changes wait for the frame's end, with their updates disabled.
    QList<QWidget*> held;
    QElapsedTimer sincePaint;
    QTimer frameEnd;
    // The label is at least as wide as its text with every digit drawn as the
    // widest one: figures that differ only in their digits then fit without
    // laying the text out again after every file.
    QString fittedShape;
    QHash<QString, int> shapeWidths;
    QChar widestDigit;
    bool growOnly = false;
};
