// veltra-cli's history commands: import archive images into the dose history, list what it
// holds (instruments, downloads, records, sessions, statistics), export it (CSV, N42.42), check
// it, rename an instrument.
#include "command.h"

#include "app/history_report.h"
#include "app/history_view.h"
#include "app/settings_file.h"
#include "history/n42_export.h"
#include "history/team_database.h"
#include "station/file_writes.h"
#include "text/number_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace veltra::cli {

namespace {

QString historyPath(const Invocation& call) {
    return call.history.isEmpty() ? history::historyFileName : call.history;
}

// Opens the history, or says on err why it cannot; a read-only command needs it to exist.
bool openHistory(history::HistoryStore& store, const Invocation& call, QTextStream& err,
                 history::Access access) {
    if (const history::Result r = store.open(historyPath(call), access); !r) {
        err << "veltra-cli: " << r.error << '\n';
        return false;
    }
    return true;
}

// The history a reading command reads: the team database with --team, else the file. Nullptr
// after a message on err.
std::unique_ptr<history::HistorySource> openSource(const Invocation& call, Streams io) {
    if (!call.team.isEmpty()) {
        auto team = std::make_unique<history::TeamDatabase>();
        if (const history::Result r = team->open(call.team, history::TeamDatabase::Use::read,
                                                 io.environment.stopRequested);
            !r) {
            io.err << "veltra-cli: " << r.error << '\n';
            return nullptr;
        }
        return team;
    }
    auto store = std::make_unique<history::HistoryStore>();
    if (!openHistory(*store, call, io.err, history::Access::read)) {
        return nullptr;
    }
    return store;
}

bool reported(const history::Result& r, QTextStream& err) {
    if (!r) {
        err << "veltra-cli: " << r.error << '\n';
        return false;
    }
    return true;
}

history::Filter filterOf(const Invocation& call) {
    history::Filter f;
    f.instrument = call.instrument;
    f.from = call.from;
    f.to = call.to;
    return f;
}

} // namespace

bool storeReadInHistory(const Invocation& call, Streams io, Context& context,
                        const app::ArchiveReadResult& read) {
    if (call.noHistory) {
        return true;
    }
    const bool complete = read.outcome == app::Outcome::ok;
    const app::DownloadStored stored =
        app::keepArchiveRead(context, read, historyPath(call), call.instrument,
                             QStringLiteral("veltra-cli " VELTRA_VERSION));
    if (stored.nothingToKeep) {
        return true;
    }
    if (!stored.stored) {
        // What went wrong is a message on stderr, whichever way the read ended.
        io.err << "veltra-cli: the download was not stored in the history: " << stored.error;
        if (stored.typeUnknown) {
            const QString image = call.arguments[0] + (complete ? "" : ".partial");
            io.err << "; store it later with 'veltra-cli history import --instrument NAME " << image
                   << "'";
        }
        io.err << '\n';
        return false;
    }
    QTextStream& say = complete ? io.out : io.err;
    say << (complete ? "" : "veltra-cli: ") << "stored in the history " << historyPath(call)
        << " as " << stored.instrument << ": " << stored.report.samples << " records, "
        << stored.report.newRecords << " of them new"
        << (stored.report.alreadyStored ? " (this download was there already)" : "") << '\n';
    if (!io.environment.stopRequested || !io.environment.stopRequested()) {
        sendAfterStore(call, io);
    }
    return true;
}

int commandHistoryImport(const Invocation& call, Streams io) {
    history::HistoryStore store;
    if (!openHistory(store, call, io.err, history::Access::create)) {
        return exitFailure;
    }
    history::Result r;
    std::optional<history::Instrument> instrument;
    if (!call.instrument.isEmpty()) {
        instrument = store.instrumentNamed(call.instrument, true, r);
    } else {
        const auto known = store.instruments(r);
        if (r && known.size() == 1) {
            instrument = known.front();
        } else if (r) {
            io.err << "veltra-cli: " << store.path()
                   << ": name the instrument the images are of with --instrument NAME ("
                   << known.size() << " instruments in the history)\n";
            return exitUsage;
        }
    }
    if (!instrument) {
        reported(r, io.err);
        return exitFailure;
    }
    int status = exitOk;
    for (const QString& path : call.arguments) {
        QFile file;
        if (const station::FileResult opened =
                station::openRegularFile(file, path, QIODevice::ReadOnly);
            !opened) {
            io.err << "veltra-cli: cannot read " << path << ": " << opened.reason << '\n';
            status = exitFailure;
            continue;
        }
        QByteArray bytes = file.read(static_cast<qint64>(history::imageSize) + 1);
        // A .partial image holds the proven records only: the rest is blank.
        const bool partial = path.endsWith(QLatin1String(".partial"));
        if (bytes.size() > static_cast<qsizetype>(history::imageSize) ||
            (!partial && bytes.size() != static_cast<qsizetype>(history::imageSize)) ||
            bytes.size() % static_cast<qsizetype>(archive::recordSize) != 0) {
            io.err << "veltra-cli: " << path << ": not an archive image (" << bytes.size()
                   << " bytes; an image is " << history::imageSize << ")\n";
            status = exitFailure;
            continue;
        }
        const int proven = static_cast<int>(bytes.size() / archive::recordSize);
        bytes.resize(static_cast<qsizetype>(history::imageSize), '\0');
        history::Download download;
        download.image = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size()));
        const QDateTime modified = QFileInfo(path).lastModified();
        download.pcTimeUtc = modified.toUTC();
        download.utcOffset_s = modified.offsetFromUtc();
        download.programVersion = QStringLiteral("veltra-cli " VELTRA_VERSION);
        download.recordsProven = proven;
        const auto report = store.store(*instrument, download, r);
        if (!report) {
            reported(r, io.err);
            status = exitFailure;
            continue;
        }
        if (call.json) {
            printJson(io.out, QJsonObject{{"image", path},
                                          {"instrument", instrument->name},
                                          {"download", qint64{report->downloadId}},
                                          {"alreadyStored", report->alreadyStored},
                                          {"samples", report->samples},
                                          {"newRecords", report->newRecords},
                                          {"newSessions", report->newSessions}});
        } else if (report->alreadyStored) {
            io.out << path << ": already in the history (download " << report->downloadId << ")\n";
        } else {
            io.out << path << ": " << report->samples << " records, " << report->newRecords
                   << " of them new, " << report->newSessions << " new sessions; download "
                   << report->downloadId << " of " << instrument->name << '\n';
        }
    }
    store.connection().close();
    sendAfterStore(call, io);
    return status;
}

int commandHistoryInstruments(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    for (const history::Instrument& i : store.instruments(r)) {
        const QString identity = QString::fromLatin1(i.identity.toHex());
        if (call.json) {
            printJson(io.out, QJsonObject{{"instrument", i.name},
                                          {"deviceType", i.deviceType},
                                          {"identity", identity},
                                          {"downloads", i.downloads},
                                          {"records", i.records}});
        } else {
            io.out << i.name << ": type " << i.deviceType << ", identity "
                   << (identity.isEmpty() ? QStringLiteral("not known") : identity) << ", "
                   << i.downloads << " downloads, " << i.records << " records\n";
        }
    }
    return reported(r, io.err) ? exitOk : exitFailure;
}

int commandHistoryDownloads(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    for (const history::StoredDownload& d : store.downloads(filterOf(call), r)) {
        if (call.json) {
            printJson(io.out, QJsonObject{{"download", qint64{d.id}},
                                          {"instrument", d.instrument},
                                          {"pcName", d.pcName},
                                          {"pcTimeUtc", d.pcTimeUtc},
                                          {"utcOffset_s", d.utcOffset_s},
                                          {"programVersion", d.programVersion},
                                          {"recordsProven", d.recordsProven},
                                          {"failures", d.failures},
                                          {"partial", d.partial},
                                          {"sha256", QString::fromLatin1(d.sha256.toHex())}});
        } else {
            io.out << d.id << ' ' << d.instrument << ' ' << d.pcTimeUtc << ' ' << d.recordsProven
                   << " records" << (d.partial ? " (partial)" : "") << ", " << d.failures
                   << " failures, " << d.programVersion << " on " << d.pcName << ", sha256 "
                   << QString::fromLatin1(d.sha256.toHex()) << '\n';
        }
    }
    return reported(r, io.err) ? exitOk : exitFailure;
}

int commandHistoryRecords(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    for (const history::StoredRecord& rec : store.records(filterOf(call), r, false)) {
        if (call.json) {
            printJson(io.out, QJsonObject{{"instrument", rec.instrument},
                                          {"time", rec.time()},
                                          {"mode", history::modeName(rec.mode)},
                                          {"value", json9(rec.value)},
                                          {"unit", history::unitName(rec.mode)}});
        } else {
            io.out << rec.instrument << ' ' << rec.time() << ' ' << history::modeName(rec.mode)
                   << ' ' << number9(rec.value) << ' ' << history::unitName(rec.mode) << '\n';
        }
    }
    return reported(r, io.err) ? exitOk : exitFailure;
}

int commandHistorySessions(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    for (const history::StoredSession& s : store.sessions(filterOf(call), r)) {
        if (call.json) {
            QJsonArray modes;
            for (const history::Mode m : s.modes) {
                modes.append(history::modeName(m));
            }
            printJson(io.out, QJsonObject{{"session", qint64{s.id}},
                                          {"instrument", s.instrument},
                                          {"first", s.first},
                                          {"last", s.last},
                                          {"records", s.records},
                                          {"mode", history::modeName(s.mode)},
                                          {"modes", modes}});
        } else {
            QStringList modes;
            for (const history::Mode m : s.modes) {
                modes << history::modeName(m);
            }
            // A session of several modes names each: "doseRate+betaFlux".
            io.out << s.id << ' ' << s.instrument << ' ' << s.first << " to " << s.last << ", "
                   << s.records << " records, " << modes.join(u'+') << '\n';
        }
    }
    return reported(r, io.err) ? exitOk : exitFailure;
}

int commandHistoryStats(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    const auto by =
        call.by == QLatin1String("month") ? history::Period::month : history::Period::day;
    history::Result r;
    for (const history::Stats& s : store.stats(filterOf(call), by, r)) {
        if (call.json) {
            printJson(io.out, QJsonObject{{"period", s.period},
                                          {"instrument", s.instrument},
                                          {"mode", history::modeName(s.mode)},
                                          {"count", s.count},
                                          {"minimum", json9(s.minimum)},
                                          {"maximum", json9(s.maximum)},
                                          {"mean", json9(s.mean)},
                                          {"unit", history::unitName(s.mode)}});
        } else {
            io.out << s.period << ' ' << s.instrument << ' ' << history::modeName(s.mode) << ": "
                   << s.count << " records, minimum " << number9(s.minimum) << ", maximum "
                   << number9(s.maximum) << ", mean " << number9(s.mean) << ' '
                   << history::unitName(s.mode) << '\n';
        }
    }
    return reported(r, io.err) ? exitOk : exitFailure;
}

int commandHistoryExport(const Invocation& call, Streams io) {
    if (call.csv.isEmpty() == call.n42.isEmpty()) {
        io.err << "veltra-cli: history export takes --csv FILE or --n42 FILE; try 'veltra-cli "
                  "history export --help'\n";
        return exitUsage;
    }
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    const auto records = store.records(filterOf(call), r);
    if (!reported(r, io.err)) {
        return exitFailure;
    }
    QByteArray bytes;
    QString target = call.csv;
    QString told;
    if (!call.csv.isEmpty()) {
        bytes = app::historyCsv(records);
        told = QStringLiteral("%1 records").arg(records.size());
    } else {
        target = call.n42;
        // One instrument a document.
        std::optional<history::Instrument> instrument;
        if (!call.instrument.isEmpty()) {
            instrument = store.instrumentNamed(call.instrument, r);
        } else if (const auto known = store.instruments(r); r && known.size() == 1) {
            instrument = known.front();
        } else if (r) {
            io.err << "veltra-cli: an N42 file holds one instrument: name it with --instrument "
                      "NAME ("
                   << known.size() << " in the history)\n";
            return exitUsage;
        }
        if (!instrument) {
            reported(r, io.err);
            return exitFailure;
        }
        history::N42Report report;
        QString why;
        const auto document = app::historyN42(
            *instrument, records, QStringLiteral("Veltra " VELTRA_VERSION), report, why);
        if (!document) {
            io.err << "veltra-cli: " << why << '\n';
            return exitFailure;
        }
        bytes = *document;
        told = QStringLiteral("%1 dose-rate measurements in %2 sessions")
                   .arg(report.measurements)
                   .arg(report.groups);
        if (report.leftOut > 0) {
            told += QStringLiteral("; %1 records of other modes left out (N42 has no place for "
                                   "them)")
                        .arg(report.leftOut);
        }
    }
    if (const station::FileResult saved = station::replaceFile(target, bytes); !saved) {
        io.err << "veltra-cli: cannot write " << target << ": " << saved.reason << '\n';
        return exitFailure;
    }
    io.out << target << ": " << told << '\n';
    return exitOk;
}

int commandHistoryVerify(const Invocation& call, Streams io) {
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    history::HistorySource& store = *source;
    history::Result r;
    const QStringList problems = store.verify(r);
    for (const QString& p : problems) {
        io.out << p << '\n';
    }
    if (!reported(r, io.err)) {
        return exitFailure;
    }
    if (problems.isEmpty()) {
        io.out << store.where()
               << (call.team.isEmpty() ? ": the file is whole and every stored image is as stored\n"
                                       : ": every stored image is as stored\n");
        return exitOk;
    }
    return exitFailure;
}

int commandHistoryRename(const Invocation& call, Streams io) {
    history::HistoryStore store;
    if (!openHistory(store, call, io.err, history::Access::write)) {
        return exitFailure;
    }
    if (!reported(store.rename(call.arguments[0], call.arguments[1]), io.err)) {
        return exitFailure;
    }
    io.out << call.arguments[0] << " is now " << call.arguments[1] << '\n';
    return exitOk;
}

} // namespace veltra::cli

namespace veltra::cli {

QString teamFor(const Invocation& call) {
    return !call.team.isEmpty()
               ? call.team
               : app::loadTeamConnection(app::ownSettingsPath(app::settingsFilePath()));
}

void sendAfterStore(const Invocation& call, Streams io) {
    const QString team = teamFor(call);
    if (team.isEmpty() || call.noHistory) {
        return;
    }
    history::HistoryStore store;
    if (!store.open(historyPath(call), history::Access::write)) {
        return;
    }
    const history::SyncReport sent =
        history::sendToTeam(store, team, {}, io.environment.stopRequested);
    if (!sent.result) {
        io.err << "veltra-cli: not sent to the team database yet (" << sent.left.downloads
               << " downloads and " << sent.left.readings
               << " readings wait here for 'veltra-cli history sync'): " << sent.result.error
               << '\n';
    } else if (sent.downloadsSent > 0) {
        io.err << "veltra-cli: sent to the team database: " << sent.downloadsSent << " downloads\n";
    }
}

int commandHistorySync(const Invocation& call, Streams io) {
    const QString team = teamFor(call);
    if (team.isEmpty()) {
        io.err << "veltra-cli: no team database named: give --team CONNINFO, or name one in "
               << QDir::toNativeSeparators(app::ownSettingsPath(app::settingsFilePath()))
               << " ([Team] Connection=...)\n";
        return exitUsage;
    }
    history::HistoryStore store;
    if (!openHistory(store, call, io.err, history::Access::write)) {
        return exitFailure;
    }
    const bool terminal = io.environment.stderrIsTerminal;
    const history::SyncReport report = history::sendToTeam(
        store, team,
        [&](const history::SyncProgress& p) {
            if (terminal) {
                io.err << "\rsending to the team database: " << p.downloadsSent << " of "
                       << p.downloadsToSend << " downloads, " << p.readingsSent << " readings";
                io.err.flush();
            }
        },
        io.environment.stopRequested);
    if (terminal) {
        io.err << '\n';
    }
    if (call.json) {
        printJson(io.out, QJsonObject{{"downloadsSent", report.downloadsSent},
                                      {"readingsSent", report.readingsSent},
                                      {"downloadsLeft", report.left.downloads},
                                      {"readingsLeft", report.left.readings},
                                      {"error", report.result.error}});
    } else {
        io.out << "sent " << report.downloadsSent << " downloads and " << report.readingsSent
               << " readings; " << report.left.downloads << " downloads and "
               << report.left.readings << " readings left to send\n";
    }
    if (!report.result) {
        io.err << "veltra-cli: " << report.result.error << '\n';
        return failedOrInterrupted(io.environment);
    }
    return report.left.none() ? exitOk : exitFailure;
}

int commandTeamInit(const Invocation& call, Streams io) {
    history::InitReport report;
    if (const history::Result r =
            history::initTeamDatabase(call.arguments[0], report, io.environment.stopRequested);
        !r) {
        io.err << "veltra-cli: " << r.error << '\n';
        return failedOrInterrupted(io.environment);
    }
    io.out << (report.made ? "made the team database: schema veltra, roles veltra_writer and "
                             "veltra_reader\n"
                           : "a team database of the current schema already; nothing changed\n");
    return exitOk;
}

} // namespace veltra::cli

namespace veltra::cli {

int commandHistoryReport(const Invocation& call, Streams io) {
    if (call.pdf.isEmpty()) {
        io.err << "veltra-cli: history report needs --pdf FILE; try 'veltra-cli history report "
                  "--help'\n";
        return exitUsage;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        io.err << "veltra-cli: a report needs the program's graphics (run as veltra-cli)\n";
        return exitFailure;
    }
    const auto source = openSource(call, io);
    if (!source) {
        return exitFailure;
    }
    app::ReportRequest request;
    request.instrument = call.instrument;
    request.from = call.from;
    request.to = call.to;
    if (!call.by.isEmpty()) {
        request.by =
            call.by == QLatin1String("month") ? history::Period::month : history::Period::day;
    }
    request.language = call.language == text::Language::english ? text::Language::english
                                                                : text::Language::russian;
    request.decimalSeparator = text::userDecimalSeparator();
    request.program = QStringLiteral("veltra-cli " VELTRA_VERSION);
    const app::ReportOutcome made = app::writeHistoryReport(*source, request, call.pdf);
    if (!made.ok()) {
        io.err << "veltra-cli: " << made.error
               << (made.instrumentNeeded ? QStringLiteral(" with --instrument NAME") : QString())
               << '\n';
        return made.instrumentNeeded ? exitUsage : exitFailure;
    }
    io.out << call.pdf << ": " << made.pages << " pages, " << made.records
           << " records; the CSV export of the same period has SHA-256 "
           << QString::fromLatin1(made.csvSha256.toHex()) << '\n';
    return exitOk;
}

} // namespace veltra::cli
