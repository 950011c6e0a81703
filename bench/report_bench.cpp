// What a measurement report costs, from a history of 100 000 records (125 downloads of 800, a
// record every ten minutes, about two years):
//
//   ReportOfAMonth   one month's report (about 4 400 records at this rate; counter bytes: the
//                    file's size)
//   ReportOfAYear    one year's (about 52 000 records)
//
// Figures are reported, never asserted.

#include "app/history_report.h"
#include "history_images.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

namespace vh = veltra::history;

struct History {
    QTemporaryDir dir;
    vh::HistoryStore store;
    History() {
        store.open(dir.filePath("history.sqlite"), true);
        vh::Result r;
        const auto instrument = *store.instrumentFor(4, QByteArray(20, '\x11'), "bench", r);
        for (long d = 0; d < 125; ++d) {
            const auto image = veltra::bench::imageFrom(d * 800);
            store.store(instrument, veltra::bench::downloadOf(image), r);
        }
    }
};

History& history() {
    static History h;
    return h;
}

void report(benchmark::State& state, QDate from, QDate to) {
    veltra::app::ReportRequest request;
    request.from = from;
    request.to = to;
    request.program = QStringLiteral("bench");
    const QString path = history().dir.filePath("report.pdf");
    int records = 0;
    for (auto _ : state) {
        const auto made = veltra::app::writeHistoryReport(history().store, request, path);
        records = made.records;
        state.counters["pages"] = made.pages;
    }
    state.counters["records"] = records;
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

void ReportOfAMonth(benchmark::State& state) {
    report(state, QDate(2025, 3, 1), QDate(2025, 3, 31));
}
BENCHMARK(ReportOfAMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportOfAYear(benchmark::State& state) {
    report(state, QDate(2025, 1, 1), QDate(2025, 12, 31));
}
BENCHMARK(ReportOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
