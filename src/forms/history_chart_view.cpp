#include "forms/history_chart_view.h"

#include "text/number_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace veltra::forms {

HistoryChartView::HistoryChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryChart"));
    setMinimumHeight(260);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setCursor(Qt::OpenHandCursor);
}

void HistoryChartView::setSeries(std::vector<app::HistorySeries> series) {
    m_series = std::move(series);
    m_shown = app::wholeSpan(m_series);
    update();
}

void HistoryChartView::setTexts(const QString& timeLabel, const QString& emptyText) {
    m_timeLabel = timeLabel;
    m_emptyText = emptyText;
    update();
}

void HistoryChartView::setShown(app::TimeSpan span) {
    m_shown = span;
    update();
}

app::ChartLook HistoryChartView::look() const {
    return {font(), m_timeLabel, m_emptyText, text::userDecimalSeparator(), 1.0};
}

std::vector<QRectF> HistoryChartView::plots() {
    return app::stripPlots(this, QRectF(rect()), m_series, look());
}

double HistoryChartView::fractionAt(qreal x) {
    const auto all = plots();
    if (all.empty() || all.front().width() <= 0.0) {
        return 0.5;
    }
    return (x - all.front().left()) / all.front().width();
}

void HistoryChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    app::drawHistoryChart(painter, QRectF(rect()), m_series, m_shown, look());
}

void HistoryChartView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0.0 && !m_series.empty()) {
        setShown(
            app::zoomedSpan(m_shown, fractionAt(event->position().x()), std::pow(0.85, notches)));
    }
    event->accept();
}

void HistoryChartView::mousePressEvent(QMouseEvent* event) {
    m_dragX = event->position().x();
    event->accept();
}

void HistoryChartView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0 || m_series.empty()) {
        return;
    }
    const auto all = plots();
    if (!all.empty() && all.front().width() > 0.0) {
        const qreal dx = event->position().x() - m_dragX;
        m_dragX = event->position().x();
        setShown(app::pannedSpan(m_shown, -dx / all.front().width()));
    }
    event->accept();
}

void HistoryChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    setShown(app::wholeSpan(m_series));
    event->accept();
}

} // namespace veltra::forms
