#include "app/history_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltra::app {

namespace {

constexpr double minute = 60.0;
constexpr double hour = 3600.0;
constexpr double day = 86400.0;

// A value axis: its ticks, at a step of 1, 2 or 5 times a power of ten, and their decimals.
struct ValueAxis {
    double low = 0.0;
    double high = 1.0;
    double step = 0.5;
    int decimals = 1;
};

ValueAxis valueAxisOf(double lowest, double highest, int maximumTicks) {
    // Zero is on the axis (a dose rate reads against it), the top a little above the highest.
    double low = std::min(0.0, lowest);
    double high = highest > 0.0 ? highest * 1.05 : 1.0;
    if (!(high > low)) {
        high = low + 1.0;
    }
    const double rough = (high - low) / std::max(1, maximumTicks);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= rough) {
            break;
        }
    }
    ValueAxis axis;
    axis.step = step;
    axis.low = std::floor(low / step) * step;
    axis.high = std::ceil(high / step) * step;
    axis.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9);
    return axis;
}

QString valueLabel(double value, int decimals, QChar separator) {
    if (std::abs(value) < 1e-12) {
        value = 0.0; // no "-0"
    }
    QString text = QString::number(value, 'f', decimals);
    if (separator != u'.') {
        text.replace(u'.', separator);
    }
    return text;
}

QDateTime clockDateTime(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
}

struct Frame {
    QRectF plot;    // where the points go
    QRectF caption; // the strip's caption, above its plot
};

// The room the parts take: the widest value label sets the left margin of every strip, so the
// strips' plots stand one above the other.
struct Layout {
    std::vector<Frame> frames;
    std::vector<ValueAxis> axes;
    QRectF timeLabels; // below the last plot
};

Layout layoutOf(const QFontMetricsF& fm, const QRectF& area,
                const std::vector<HistorySeries>& series, const ChartLook& look) {
    Layout out;
    const qreal gap = 4.0 * look.unit;
    const qreal line = fm.height();
    const auto strips = std::max<std::size_t>(1, series.size());
    // Time labels: two lines, then the axis caption.
    const qreal bottom = 3.0 * line + 2.0 * gap;
    const qreal stripHeight =
        (area.height() - bottom - gap - static_cast<qreal>(strips - 1) * gap) /
        static_cast<qreal>(strips);
    const qreal plotHeight = std::max(line, stripHeight - line - gap / 2.0);
    qreal labelWidth = fm.horizontalAdvance(QStringLiteral("0"));
    for (const HistorySeries& s : series) {
        double lowest = 0.0;
        double highest = 0.0;
        if (!s.values.isEmpty()) {
            const auto [lo, hi] = std::minmax_element(s.values.begin(), s.values.end());
            lowest = *lo;
            highest = *hi;
        }
        const ValueAxis axis =
            valueAxisOf(lowest, highest, static_cast<int>(plotHeight / (2.2 * line)));
        for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
            labelWidth =
                std::max(labelWidth,
                         fm.horizontalAdvance(valueLabel(v, axis.decimals, look.decimalSeparator)));
        }
        out.axes.push_back(axis);
    }
    const qreal left = area.left() + labelWidth + 2.0 * gap;
    // The last time label is centred on its tick: room for half of it on the right.
    const qreal right = area.right() - fm.horizontalAdvance(QStringLiteral("00.00.00")) / 2.0 - gap;
    qreal top = area.top() + gap;
    for (std::size_t i = 0; i < strips; ++i) {
        Frame f;
        f.caption = QRectF(left, top, right - left, line);
        f.plot = QRectF(left, top + line + gap / 2.0, right - left, plotHeight);
        out.frames.push_back(f);
        top = f.plot.bottom() + gap;
    }
    const QRectF last = out.frames.back().plot;
    out.timeLabels = QRectF(area.left(), last.bottom() + gap, area.width(), 3.0 * line + gap);
    return out;
}

// The points of one series over the span, one vertical stroke a column from its lowest to its
// highest value.
void drawPoints(QPainter& painter, const QRectF& plot, const HistorySeries& s,
                const ValueAxis& axis, TimeSpan span, const ChartLook& look) {
    const qreal column = look.unit;
    const auto columns = static_cast<qsizetype>(std::ceil(plot.width() / column)) + 1;
    std::vector<double> low(static_cast<std::size_t>(columns),
                            std::numeric_limits<double>::infinity());
    std::vector<double> high(static_cast<std::size_t>(columns),
                             -std::numeric_limits<double>::infinity());
    const auto begin = std::lower_bound(s.keys.begin(), s.keys.end(), span.from);
    const auto end = std::upper_bound(s.keys.begin(), s.keys.end(), span.to);
    const double perSecond = plot.width() / span.length();
    for (auto k = begin; k != end; ++k) {
        const auto i = static_cast<std::size_t>(k - s.keys.begin());
        const auto c = static_cast<std::size_t>(std::clamp<qsizetype>(
            static_cast<qsizetype>((*k - span.from) * perSecond / column), 0, columns - 1));
        const double v = s.values[static_cast<qsizetype>(i)];
        low[c] = std::min(low[c], v);
        high[c] = std::max(high[c], v);
    }
    const auto yOf = [&](double v) {
        return plot.bottom() - (v - axis.low) / (axis.high - axis.low) * plot.height();
    };
    QVector<QLineF> strokes;
    for (std::size_t c = 0; c < low.size(); ++c) {
        if (low[c] > high[c]) {
            continue;
        }
        const qreal x = plot.left() + (static_cast<qreal>(c) + 0.5) * column;
        // A stroke of no length still shows as a dot with round caps.
        strokes.append(QLineF(x, yOf(low[c]), x, yOf(high[c]) - 0.01 * column));
    }
    QPen pen(modeColour(s.mode), 3.0 * look.unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLines(strokes);
}

} // namespace

QColor modeColour(history::Mode mode) {
    switch (mode) {
    case history::Mode::doseRate:
        return {255, 0, 0};
    case history::Mode::volumetricActivity:
        return {0, 128, 0};
    case history::Mode::betaFlux:
        return {0, 0, 255};
    case history::Mode::alphaFlux:
        return {160, 0, 160};
    }
    return Qt::black;
}

TimeSpan wholeSpan(const std::vector<HistorySeries>& series) {
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const HistorySeries& s : series) {
        if (!s.keys.isEmpty()) {
            first = std::min(first, s.keys.front());
            last = std::max(last, s.keys.back());
        }
    }
    if (!(first <= last)) {
        return {0.0, day};
    }
    const double room = std::max((last - first) * 0.02, hour);
    return {first - room, last + room};
}

TimeSpan zoomedSpan(TimeSpan span, double at, double factor) {
    const double pivot = span.from + std::clamp(at, 0.0, 1.0) * span.length();
    // Not closer than a few minutes, not wider than a century.
    const double length = std::clamp(span.length() * factor, 10.0 * minute, 36500.0 * day);
    const double ratio = length / span.length();
    return {pivot - (pivot - span.from) * ratio, pivot + (span.to - pivot) * ratio};
}

TimeSpan pannedSpan(TimeSpan span, double fraction) {
    const double by = fraction * span.length();
    return {span.from + by, span.to + by};
}

std::vector<TimeTick> timeTicks(TimeSpan span, int maximumTicks) {
    std::vector<TimeTick> ticks;
    if (!(span.length() > 0.0)) {
        return ticks;
    }
    const double wanted = span.length() / std::max(1, maximumTicks);
    // Steps below a month, in seconds, each a whole number of the clock's units.
    static constexpr double steps[] = {
        minute,   2 * minute, 5 * minute, 10 * minute, 15 * minute, 30 * minute, hour,    2 * hour,
        3 * hour, 6 * hour,   12 * hour,  day,         2 * day,     7 * day,     14 * day};
    for (const double step : steps) {
        if (step < wanted) {
            continue;
        }
        const QString format =
            step < day ? QStringLiteral("dd.MM.yy\nhh:mm") : QStringLiteral("dd.MM.yy");
        // Weeks start on Monday (1970-01-05 was one).
        const double origin = step >= 7 * day ? 4 * day : 0.0;
        for (double t = std::ceil((span.from - origin) / step) * step + origin; t <= span.to;
             t += step) {
            ticks.push_back({t, clockDateTime(t).toString(format)});
        }
        return ticks;
    }
    // Months, then years: on the first of a month, every n months.
    const QDate first = clockDateTime(span.from).date();
    for (const int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
        if (months * 30.44 * day < wanted && months < 120) {
            continue;
        }
        const QString format = months < 12 ? QStringLiteral("MM.yyyy") : QStringLiteral("yyyy");
        const int startMonth = first.year() * 12 + first.month() - 1;
        for (int m = (startMonth + months - 1) / months * months;; m += months) {
            const QDate d(m / 12, m % 12 + 1, 1);
            const double t =
                static_cast<double>(QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
            if (t > span.to) {
                break;
            }
            if (t >= span.from) {
                ticks.push_back({t, d.toString(format)});
            }
        }
        return ticks;
    }
    return ticks;
}

std::vector<QRectF> stripPlots(const QPaintDevice* device, const QRectF& area,
                               const std::vector<HistorySeries>& series, const ChartLook& look) {
    const QFontMetricsF fm(look.font, device);
    std::vector<QRectF> plots;
    for (const Frame& f : layoutOf(fm, area, series, look).frames) {
        plots.push_back(f.plot);
    }
    return plots;
}

void drawHistoryChart(QPainter& painter, const QRectF& area,
                      const std::vector<HistorySeries>& series, TimeSpan shown,
                      const ChartLook& look) {
    painter.save();
    painter.setFont(look.font);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetricsF fm(look.font, painter.device());
    const Layout layout = layoutOf(fm, area, series, look);
    const qreal gap = 4.0 * look.unit;
    const QPen grid(QColor(220, 220, 220), 1.0 * look.unit);
    const QPen frame(QColor(0, 0, 0), 1.0 * look.unit);
    const auto xOf = [&](const QRectF& plot, double t) {
        return plot.left() + (t - shown.from) / shown.length() * plot.width();
    };
    const QRectF& firstPlot = layout.frames.front().plot;
    const auto ticks = timeTicks(
        shown, static_cast<int>(firstPlot.width() /
                                (fm.horizontalAdvance(QStringLiteral("00.00.00")) * 1.6)));

    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        const Frame& f = layout.frames[i];
        // The grid: the time ticks down every strip, the value ticks across.
        painter.setPen(grid);
        for (const TimeTick& t : ticks) {
            const qreal x = xOf(f.plot, t.at);
            painter.drawLine(QPointF(x, f.plot.top()), QPointF(x, f.plot.bottom()));
        }
        if (i < series.size()) {
            const ValueAxis& axis = layout.axes[i];
            const HistorySeries& s = series[i];
            for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
                const qreal y =
                    f.plot.bottom() - (v - axis.low) / (axis.high - axis.low) * f.plot.height();
                painter.setPen(grid);
                painter.drawLine(QPointF(f.plot.left(), y), QPointF(f.plot.right(), y));
                painter.setPen(Qt::black);
                const QRectF label(area.left(), y - fm.height() / 2.0,
                                   f.plot.left() - gap - area.left(), fm.height());
                painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                                 valueLabel(v, axis.decimals, look.decimalSeparator));
            }
            QFont bold = look.font;
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(modeColour(s.mode));
            painter.drawText(f.caption, Qt::AlignLeft | Qt::AlignVCenter, s.name);
            painter.setFont(look.font);
            painter.save();
            painter.setClipRect(
                f.plot.adjusted(-2 * look.unit, -2 * look.unit, 2 * look.unit, 2 * look.unit));
            drawPoints(painter, f.plot, s, axis, shown, look);
            painter.restore();
        } else {
            painter.setPen(Qt::black);
            painter.drawText(f.plot, Qt::AlignCenter, look.emptyText);
        }
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(f.plot);
    }
    // The time labels under the last strip, each centred on its tick, and the axis' caption.
    const QRectF& lastPlot = layout.frames.back().plot;
    painter.setPen(Qt::black);
    const qreal labelWidth = fm.horizontalAdvance(QStringLiteral("00.00.0000")) + gap;
    for (const TimeTick& t : ticks) {
        const qreal x = xOf(lastPlot, t.at);
        painter.drawLine(QPointF(x, lastPlot.bottom()), QPointF(x, lastPlot.bottom() + gap));
        // Centred on its tick, but never past the chart's edges.
        const qreal left = std::clamp(x - labelWidth / 2.0, area.left(), area.right() - labelWidth);
        painter.drawText(QRectF(left, layout.timeLabels.top(), labelWidth, 2.0 * fm.height()),
                         Qt::AlignHCenter | Qt::AlignTop, t.label);
    }
    painter.drawText(QRectF(lastPlot.left(), layout.timeLabels.top() + 2.0 * fm.height(),
                            lastPlot.width(), fm.height() + gap),
                     Qt::AlignHCenter | Qt::AlignVCenter, look.timeLabel);
    painter.restore();
}

} // namespace veltra::app
