// What the history window costs over a history of 100 000 records (125 downloads of 800, a record
// every ten minutes, about two years), offscreen at the window's size:
//
//   BareQuery       the baseline: SELECT clock, mode, value of the same 100 000 rows, stepped
//                   through the SQLite layer with nothing made of them
//   VisitRecords    the same rows as the window reads them (instrument, time, mode, value,
//                   session), one at a time with nothing made of them (counter x_bare: its best
//                   time over the baseline's best, measured in the same run)
//   HistoryRecords  the history's records with their texts, as the tool's commands read them
//                   (x_bare as above)
//   HistoryChart    the chart of all 100 000 points: the strips drawn at the window's size
//   HistoryWindow   the whole "Показать": the query, the sessions, the statistics by day and the
//                   chart (counter x_bare as above)
//
// Figures are reported, never asserted.

#include "forms/history_chart_view.h"
#include "forms/history_window.h"
#include "history_images.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

struct History {
    QTemporaryDir dir;
    QString path = dir.filePath("history.sqlite");
    History() {
        veltra::history::HistoryStore store;
        store.open(path, true);
        veltra::history::Result r;
        const auto instrument = *store.instrumentFor(4, QByteArray(20, '\x11'), "bench", r);
        for (long d = 0; d < 125; ++d) {
            const auto image = veltra::bench::imageFrom(d * 800);
            store.store(instrument, veltra::bench::downloadOf(image), r);
        }
        store.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

History& history() {
    static History h;
    return h;
}

// One bare query of every record: the rows, stepped through and read, nothing made of them.
double bareQuery(veltra::history::HistoryStore& store) {
    veltra::history::sql::Statement q(store.connection(),
                                      "SELECT clock, mode, value FROM records ORDER BY "
                                      "instrument_id, clock");
    double sum = 0.0;
    while (q.step()) {
        sum += static_cast<double>(q.integer(0) + q.integer(1)) + q.real(2);
    }
    return sum;
}

// The baseline's best time of several, in seconds, for the ratios.
double bareSeconds() {
    static const double seconds = [] {
        veltra::history::HistoryStore store;
        store.open(history().path, false);
        double best = 1e9;
        for (int i = 0; i < 7; ++i) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(bareQuery(store));
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// Runs body once an iteration and reports its best time over the baseline's.
template <class Body> void againstBare(benchmark::State& state, Body&& body) {
    const double bare = bareSeconds();
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["x_bare"] = best / bare;
    state.counters["bare_ms"] = bare * 1000.0;
}

void BareQuery(benchmark::State& state) {
    veltra::history::HistoryStore store;
    store.open(history().path, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareQuery(store));
    }
}
BENCHMARK(BareQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void VisitRecords(benchmark::State& state) {
    veltra::history::HistoryStore store;
    store.open(history().path, false);
    long visited = 0;
    againstBare(state, [&] {
        visited = 0;
        store.visitRecords({}, [&](const veltra::history::RecordRow&) { ++visited; });
    });
    state.counters["records"] = static_cast<double>(visited);
}
BENCHMARK(VisitRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void HistoryRecords(benchmark::State& state) {
    veltra::history::HistoryStore store;
    store.open(history().path, false);
    std::size_t records = 0;
    againstBare(state, [&] {
        veltra::history::Result r;
        records = store.records({}, r).size();
    });
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(HistoryRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void HistoryChart(benchmark::State& state) {
    veltra::forms::HistoryWindow window(history().path, veltra::app::Language::russian);
    window.show();
    window.refresh();
    veltra::forms::HistoryChartView* chart = window.chart();
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        chart->render(&painter);
    }
    std::size_t points = 0;
    for (const auto& s : chart->series()) {
        points += static_cast<std::size_t>(s.keys.size());
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(HistoryChart)->Unit(benchmark::kMillisecond)->UseRealTime();

void HistoryWindow(benchmark::State& state) {
    veltra::forms::HistoryWindow window(history().path, veltra::app::Language::russian);
    window.show();
    againstBare(state, [&] { window.refresh(); });
    state.counters["records"] = static_cast<double>(window.view().records);
}
BENCHMARK(HistoryWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
