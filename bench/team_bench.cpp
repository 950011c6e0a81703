// What the team database costs, against a PostgreSQL server on 127.0.0.1 started here (as the
// tests start theirs):
//
//   SendOneDownload      one download of 800 new records sent (one transaction)
//   SendAYear/52         a year of weekly downloads (52 x 800 records, each half the one before)
//                        sent to an empty team database
//   SendAYear/365        365 such downloads
//   EightPCsAtOnce       eight PCs each sending 52 downloads of their own instrument at once;
//                        counter x_one: the time over one PC's 52 (measured in the same run)
//   RecordsOfAYear       the records of one year out of 100 000 read from the server
//   ShowFromTheServer    the history window's "Показать" of all 100 000 records from the server
//                        (the view: records, sessions, statistics by day, the chart's series)
//
// Figures are reported, never asserted.

#include "app/history_view.h"
#include "history_images.h"
#include "team_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using veltra::bench::downloadOf;
using veltra::bench::imageFrom;
namespace history = veltra::history;

veltra::e2e::TeamServer* server = nullptr;
int databases = 0;

QString freshDatabase() {
    const QString name = QStringLiteral("bench%1").arg(++databases);
    server->makeTeamDatabase(name);
    return name;
}

// A local history of `count` downloads, each `step` records after the one before.
struct Local {
    QTemporaryDir dir;
    history::HistoryStore store;
    Local(int count, long step, const QByteArray& identity = QByteArray(20, '\x11')) {
        store.open(dir.filePath("history.sqlite"), true);
        history::Result r;
        const auto instrument = *store.instrumentFor(4, identity, "bench " + identity.toHex(), r);
        for (int d = 0; d < count; ++d) {
            const auto image = imageFrom(d * step);
            auto download = downloadOf(image);
            download.pcTimeUtc = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC).addDays(d);
            store.store(instrument, download, r);
        }
    }
};

void SendOneDownload(benchmark::State& state) {
    const QString db = freshDatabase();
    Local local(0, 0);
    history::Result r;
    const auto instrument = *local.store.instrumentFor(4, QByteArray(20, '\x11'), "bench", r);
    long step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto image = imageFrom(step);
        auto download = downloadOf(image);
        download.pcTimeUtc = QDateTime::currentDateTimeUtc().addSecs(step);
        step += 800;
        local.store.store(instrument, download, r);
        state.ResumeTiming();
        const auto report = history::sendToTeam(local.store, server->conninfo("pc1", db));
        benchmark::DoNotOptimize(report.downloadsSent);
    }
}
BENCHMARK(SendOneDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void SendAYear(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QString db = freshDatabase();
        Local local(count, 400);
        state.ResumeTiming();
        const auto report = history::sendToTeam(local.store, server->conninfo("pc1", db));
        state.counters["sent"] = report.downloadsSent;
    }
}
BENCHMARK(SendAYear)
    ->Arg(52)
    ->Arg(365)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void EightPCsAtOnce(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double one = 0.0;
    {
        const QString db = freshDatabase();
        Local local(52, 400);
        const auto start = Clock::now();
        history::sendToTeam(local.store, server->conninfo("pc1", db));
        one = std::chrono::duration<double>(Clock::now() - start).count();
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString db = freshDatabase();
        std::vector<std::unique_ptr<Local>> pcs;
        for (int pc = 0; pc < 8; ++pc) {
            pcs.push_back(std::make_unique<Local>(52, 400, QByteArray(20, static_cast<char>(pc))));
            pcs.back()->store.connection().close(); // each sends on its own connection
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (auto& pc : pcs) {
            threads.emplace_back([&, path = pc->dir.filePath("history.sqlite")] {
                history::HistoryStore store;
                store.open(path, history::Access::write);
                history::sendToTeam(store, server->conninfo("pc1", db));
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        state.counters["x_one"] = std::chrono::duration<double>(Clock::now() - start).count() / one;
        state.counters["records"] =
            static_cast<double>(server->number(db, "SELECT count(*) FROM veltra.records"));
    }
}
BENCHMARK(EightPCsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 100 000 records in the team database: 125 downloads of 800 new records.
QString& hundredThousand() {
    static QString db = [] {
        const QString name = freshDatabase();
        Local local(125, 800);
        history::sendToTeam(local.store, server->conninfo("pc1", name));
        return name;
    }();
    return db;
}

void RecordsOfAYear(benchmark::State& state) {
    history::TeamDatabase team;
    team.open(server->conninfo("viewer", hundredThousand()), history::TeamDatabase::Use::read);
    history::Filter year;
    year.from = QDate(2025, 1, 1);
    year.to = QDate(2025, 12, 31);
    std::size_t records = 0;
    for (auto _ : state) {
        history::Result r;
        records = team.records(year, r, false).size();
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(RecordsOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShowFromTheServer(benchmark::State& state) {
    history::TeamDatabase team;
    team.open(server->conninfo("viewer", hundredThousand()), history::TeamDatabase::Use::read);
    int records = 0;
    for (auto _ : state) {
        const auto view = veltra::app::loadHistoryView(team, {}, history::Period::day,
                                                       veltra::text::Language::russian, u'.');
        records = view.records;
    }
    state.counters["records"] = records;
}
BENCHMARK(ShowFromTheServer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    veltra::e2e::TeamServer instance;
    QString why;
    if (!instance.start(why)) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(why));
        return 1;
    }
    server = &instance;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
