#pragma once
// The history's chart, drawn the same in the history window and on a printed page: one strip
// per mode present in the range, stacked, each with its caption (the mode and its unit) and its
// own value axis, all sharing one time axis on the instrument's clock. Each strip draws, for
// every column of the screen or the page, the lowest and the highest value that falls there,
// so a year of records costs what a few thousand points cost, a lone high reading is never
// dropped, and a page holds as many lines as it has columns, not as the history has records.

#include "app/history_view.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPaintDevice;
class QPainter;

namespace veltra::app {

// A span of the instrument's clock, in the history's seconds (its clock fields read as UTC).
struct TimeSpan {
    double from = 0.0;
    double to = 0.0;
    [[nodiscard]] double length() const { return to - from; }
    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// The span of every point of the series, with a little room at each end (an hour each way for a
// single moment).
[[nodiscard]] TimeSpan wholeSpan(const std::vector<HistorySeries>& series);
// The span zoomed by factor (below 1: closer) about the point at fraction `at` (0..1) of it.
[[nodiscard]] TimeSpan zoomedSpan(TimeSpan span, double at, double factor);
// The span moved by a fraction of its length (positive: later).
[[nodiscard]] TimeSpan pannedSpan(TimeSpan span, double fraction);

// One colour a mode, the same in every range and on paper.
[[nodiscard]] QColor modeColour(history::Mode mode);

struct ChartLook {
    QFont font;        // captions and tick labels
    QString timeLabel; // the time axis' caption ("Время по часам прибора")
    QString emptyText; // what a range without records says
    QChar decimalSeparator = u'.';
    qreal unit = 1.0; // device units in one screen pixel: line widths, dots and gaps scale by it
};

// The plot rectangles of the strips within area, top to bottom: where a mouse position or a
// time lies.
[[nodiscard]] std::vector<QRectF> stripPlots(const QPaintDevice* device, const QRectF& area,
                                             const std::vector<HistorySeries>& series,
                                             const ChartLook& look);

// Draws the chart of the series over the span into area.
void drawHistoryChart(QPainter& painter, const QRectF& area,
                      const std::vector<HistorySeries>& series, TimeSpan shown,
                      const ChartLook& look);

// The time axis' ticks of a span for a plot width: at whole minutes, hours, days, months or
// years, with their labels ("dd.MM.yy\nhh:mm" below a day, "dd.MM.yy", "MM.yyyy", "yyyy").
struct TimeTick {
    double at = 0.0;
    QString label;
};
[[nodiscard]] std::vector<TimeTick> timeTicks(TimeSpan span, int maximumTicks);

} // namespace veltra::app
