#pragma once
// The history window's chart: app/history_chart's drawing on the screen, one strip per mode
// sharing one time axis. The wheel zooms the time about the pointer, a drag moves it, a double
// click gives back the whole range; every strip follows, as they share the axis.

#include "app/history_chart.h"

#include <QWidget>

namespace veltra::forms {

class HistoryChartView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryChartView(QWidget* parent = nullptr);

    // The series to draw (the strips), shown over their whole range.
    void setSeries(std::vector<app::HistorySeries> series);
    void setTexts(const QString& timeLabel, const QString& emptyText);
    [[nodiscard]] const std::vector<app::HistorySeries>& series() const { return m_series; }
    [[nodiscard]] app::TimeSpan shown() const { return m_shown; }
    void setShown(app::TimeSpan span);
    // The strips' plot rectangles as drawn now.
    [[nodiscard]] std::vector<QRectF> plots();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] app::ChartLook look() const;
    // The pointer's place across the plots, 0..1.
    [[nodiscard]] double fractionAt(qreal x);

    std::vector<app::HistorySeries> m_series;
    app::TimeSpan m_shown;
    QString m_timeLabel;
    QString m_emptyText;
    qreal m_dragX = 0.0;
};

} // namespace veltra::forms
