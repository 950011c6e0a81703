#include "app/history_view.h"

#include "app/text_tables.h"
#include "archive/archive_record.h"
#include "history/summaries.h"
#include "text/number_text.h"

#include "station/file_writes.h"

#include <QBuffer>
#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <limits>

namespace veltra::app {

namespace {

archive::ArchiveMode archiveModeOf(history::Mode mode) {
    switch (mode) {
    case history::Mode::doseRate:
        return archive::ArchiveMode::doseRate;
    case history::Mode::volumetricActivity:
        return archive::ArchiveMode::volumetricActivity;
    case history::Mode::betaFlux:
        return archive::ArchiveMode::beta;
    case history::Mode::alphaFlux:
        return archive::ArchiveMode::alpha;
    }
    return archive::ArchiveMode::doseRate;
}

QString csvField(QString text) {
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

// A stored time "YYYY-MM-DDTHH:MM:SS" as the window shows it: "DD.MM.YYYY HH:MM:SS".
QString shownTime(const QString& iso) {
    if (iso.size() < 19) {
        return iso;
    }
    return QStringLiteral("%1.%2.%3 %4")
        .arg(iso.mid(8, 2), iso.mid(5, 2), iso.left(4), iso.mid(11, 8));
}

QString shownPeriod(const QString& period) {
    if (period.size() == 10) { // YYYY-MM-DD
        return QStringLiteral("%1.%2.%3").arg(period.mid(8, 2), period.mid(5, 2), period.left(4));
    }
    if (period.size() == 7) { // YYYY-MM
        return QStringLiteral("%1.%2").arg(period.mid(5, 2), period.left(4));
    }
    return period;
}

// Four significant digits, as a table of dose figures is read; the exports keep nine.
QString value4(double value, QChar separator) {
    QString text = QString::number(value, 'g', 4);
    if (separator != u'.') {
        text.replace(u'.', separator);
    }
    return text;
}

} // namespace

QString historyText(HistoryText key, Language language) {
    // Every text in both languages: a key without its case does not compile.
    const auto pick = [language](const char* russian, const char* english) {
        return QString::fromUtf8(language == Language::english ? english : russian);
    };
    switch (key) {
    case HistoryText::title:
        return pick("История", "History");
    case HistoryText::instrument:
        return pick("Прибор", "Instrument");
    case HistoryText::allInstruments:
        return pick("Все приборы", "All instruments");
    case HistoryText::from:
        return pick("С", "From");
    case HistoryText::to:
        return pick("по", "to");
    case HistoryText::statsBy:
        return pick("Статистика", "Statistics");
    case HistoryText::byDay:
        return pick("по дням", "by day");
    case HistoryText::byMonth:
        return pick("по месяцам", "by month");
    case HistoryText::show:
        return pick("Показать", "Show");
    case HistoryText::exportCsv:
        return pick("Экспорт CSV…", "Export CSV…");
    case HistoryText::exportN42:
        return pick("Экспорт N42…", "Export N42…");
    case HistoryText::sessions:
        return pick("Сеансы", "Sessions");
    case HistoryText::statistics:
        return pick("Статистика", "Statistics");
    case HistoryText::first:
        return pick("Начало", "First record");
    case HistoryText::last:
        return pick("Конец", "Last record");
    case HistoryText::records:
        return pick("Записей", "Records");
    case HistoryText::mode:
        return pick("Режим", "Mode");
    case HistoryText::period:
        return pick("Период", "Period");
    case HistoryText::count:
        return pick("Измерений", "Samples");
    case HistoryText::minimum:
        return pick("Минимум", "Minimum");
    case HistoryText::maximum:
        return pick("Максимум", "Maximum");
    case HistoryText::mean:
        return pick("Среднее", "Average");
    case HistoryText::time:
        return pick("Время по часам прибора", "Time by the instrument's clock");
    case HistoryText::value:
        return pick("Значение", "Value");
    case HistoryText::shown:
        return pick("Записей: %1", "Records: %1");
    case HistoryText::empty:
        return pick("В истории нет записей за этот период",
                    "The history has no records in this range");
    case HistoryText::notOpened:
        return pick("Не удалось открыть историю %1", "Cannot open the history %1");
    case HistoryText::csvSaved:
        return pick("Сохранено в %1: записей %2", "Saved to %1: %2 records");
    case HistoryText::n42Saved:
        return pick("Сохранено в %1: измерений МЭД %2, сеансов %3",
                    "Saved to %1: %2 dose-rate measurements, %3 sessions");
    case HistoryText::n42LeftOut:
        return pick("; записей других режимов не вошло (в N42 для них нет места): %1",
                    "; %1 records of other modes left out (N42 has no place for them)");
    case HistoryText::n42OneInstrument:
        return pick("В файл N42 входит один прибор: выберите его",
                    "An N42 file holds one instrument: choose it");
    case HistoryText::notSaved:
        return pick("Не удалось сохранить %1: %2", "Cannot save %1: %2");
    case HistoryText::csvFiles:
        return pick("Файлы CSV (*.csv)", "CSV files (*.csv)");
    case HistoryText::n42Files:
        return pick("Файлы N42 (*.n42 *.xml)", "N42 files (*.n42 *.xml)");
    case HistoryText::source:
        return pick("Источник", "Source");
    case HistoryText::thisComputer:
        return pick("Этот компьютер", "This computer");
    case HistoryText::teamDatabase:
        return pick("Общая база", "Team database");
    case HistoryText::teamSettings:
        return pick("Общая база…", "Team database…");
    case HistoryText::teamNone:
        return pick("Общая база не задана", "No team database is named");
    case HistoryText::teamSending:
        return pick("Отправка в общую базу…", "Sending to the team database…");
    case HistoryText::teamAllSent:
        return pick("Всё отправлено в общую базу", "Everything is in the team database");
    case HistoryText::teamNotSent:
        return pick("Не отправлено: %1 — %2", "Not sent: %1 — %2");
    case HistoryText::teamUnreachable:
        return pick("сервер недоступен: %1", "the server cannot be reached: %1");
    case HistoryText::teamReading:
        return pick("Чтение общей базы…", "Reading the team database…");
    case HistoryText::also:
        return pick(" и ", " and ");
    case HistoryText::teamHost:
        return pick("Сервер", "Host");
    case HistoryText::teamPort:
        return pick("Порт", "Port");
    case HistoryText::teamName:
        return pick("База", "Database");
    case HistoryText::teamUser:
        return pick("Пользователь", "User");
    case HistoryText::teamAuthority:
        return pick("Сертификат центра", "Authority's certificate");
    case HistoryText::browse:
        return pick("Обзор…", "Browse…");
    case HistoryText::test:
        return pick("Проверить", "Test");
    case HistoryText::ok:
        return pick("ОК", "OK");
    case HistoryText::cancel:
        return pick("Отмена", "Cancel");
    case HistoryText::testing:
        return pick("Проверка…", "Testing…");
    case HistoryText::connected:
        return pick("Соединение есть: база %1 на %2", "Connected: database %1 on %2");
    case HistoryText::passwordNote:
        return pick("Пароль хранится в файле паролей PostgreSQL (%1), не здесь",
                    "The password is kept in PostgreSQL's password file (%1), not here");
    case HistoryText::teamNotSaved:
        return pick("Не удалось сохранить %1", "Cannot save %1");
    case HistoryText::certificates:
        return pick("Сертификаты (*.crt *.pem);;Все файлы (*)",
                    "Certificates (*.crt *.pem);;All files (*)");
    case HistoryText::reportButton:
        return pick("Отчёт PDF…", "PDF report…");
    case HistoryText::reportFiles:
        return pick("Документы PDF (*.pdf)", "PDF documents (*.pdf)");
    case HistoryText::reportSaved:
        return pick("Сохранено в %1: страниц %2", "Saved to %1: %2 pages");
    case HistoryText::reportTitle:
        return pick("Отчёт об измерениях", "Measurement report");
    case HistoryText::reportModel:
        return pick("Модель", "Model");
    case HistoryText::reportIdentity:
        return pick("Идентификатор", "Identity");
    case HistoryText::reportPeriod:
        return pick("Период (по часам прибора)", "Period (instrument's clock)");
    case HistoryText::reportSource:
        return pick("Источник данных", "Records from");
    case HistoryText::reportFile:
        return pick("файл истории %1", "the history file %1");
    case HistoryText::reportTeam:
        return pick("общая база %1", "the team database %1");
    case HistoryText::reportMade:
        return pick("Составлен", "Made");
    case HistoryText::reportProgram:
        return pick("Программа", "Program");
    case HistoryText::reportSummary:
        return pick("Сводка по режимам", "Summary by mode");
    case HistoryText::reportChart:
        return pick("График", "Chart");
    case HistoryText::reportStatsDay:
        return pick("Статистика по дням", "Statistics by day");
    case HistoryText::reportStatsMonth:
        return pick("Статистика по месяцам", "Statistics by month");
    case HistoryText::reportDownloads:
        return pick("Загрузки архива", "Archive downloads");
    case HistoryText::reportPcTime:
        return pick("Время ПК (UTC)", "PC time (UTC)");
    case HistoryText::reportOffset:
        return pick("Пояс", "UTC offset");
    case HistoryText::reportComputer:
        return pick("Компьютер", "Computer");
    case HistoryText::reportRead:
        return pick("Чтение", "Read");
    case HistoryText::reportComplete:
        return pick("полное", "complete");
    case HistoryText::reportPartial:
        return pick("частичное", "partial");
    case HistoryText::reportFailures:
        return pick("Сбоев", "Failures");
    case HistoryText::reportReadings:
        return pick("Журнал измерений", "Logged readings");
    case HistoryText::reportReadingsLine:
        return pick("%1: первое %2 (доза %3 мкЗв), последнее %4 (доза %5 мкЗв)",
                    "%1: the first %2 (dose %3 uSv), the last %4 (dose %5 uSv)");
    case HistoryText::reportNoReadings:
        return pick("нет", "none");
    case HistoryText::reportEmpty:
        return pick("За этот период в истории нет записей этого прибора",
                    "The history holds no records of this instrument in this period");
    case HistoryText::reportCsv:
        return pick("SHA-256 экспорта CSV того же прибора и периода (history export --csv)",
                    "SHA-256 of this report's CSV export (history export --csv)");
    case HistoryText::reportMeasuredBy:
        return pick("Измерения провёл", "Measured by");
    case HistoryText::reportDate:
        return pick("Дата", "Date");
    case HistoryText::reportSignature:
        return pick("Подпись", "Signature");
    case HistoryText::reportPage:
        return pick("Страница %1 из %2", "Page %1 of %2");
    case HistoryText::reportMinimumAt:
        return pick("Минимум (время)", "Minimum (time)");
    case HistoryText::reportMaximumAt:
        return pick("Максимум (время)", "Maximum (time)");
    case HistoryText::reportAll:
        return pick("Все", "All");
    }
    return {};
}

QString shownClock(std::int64_t clock) {
    return shownTime(history::clockText(clock));
}

QString shownPeriodText(const QString& period) {
    return shownPeriod(period);
}

QString shownValue(double value, QChar decimalSeparator) {
    return value4(value, decimalSeparator);
}

QString modeText(history::Mode mode, Language language) {
    return archive::unitText(archiveModeOf(mode),
                             language == Language::english ? Language::english : Language::russian);
}

QString downloadsText(int count, Language language) {
    return language == Language::english
               ? QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "download" : "downloads")
               : QStringLiteral("%1 %2").arg(count).arg(
                     text::russianPlural(count, "загрузка", "загрузки", "загрузок"));
}

QString readingsText(int count, Language language) {
    return language == Language::english
               ? QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "reading" : "readings")
               : QStringLiteral("%1 %2").arg(count).arg(
                     text::russianPlural(count, "показание", "показания", "показаний"));
}

QString teamLine(const TeamState& state, Language language) {
    if (!state.named) {
        return historyText(HistoryText::teamNone, language);
    }
    if (state.sending || !state.tried) {
        return historyText(HistoryText::teamSending, language);
    }
    const history::Unsent& left = state.last.left;
    if (state.last.result && left.none()) {
        return historyText(HistoryText::teamAllSent, language);
    }
    QStringList what;
    if (left.downloads > 0 || left.readings == 0) {
        what << downloadsText(left.downloads, language);
    }
    if (left.readings > 0) {
        what << readingsText(left.readings, language);
    }
    // The server's own words after "cannot be reached: ", said in the user's language.
    QString why = state.last.result.error;
    static const QLatin1String unreachable("the server cannot be reached: ");
    if (const qsizetype at = why.indexOf(unreachable); at >= 0) {
        why = historyText(HistoryText::teamUnreachable, language)
                  .arg(why.mid(at + unreachable.size()));
    }
    return historyText(HistoryText::teamNotSent, language)
        .arg(what.join(historyText(HistoryText::also, language)), why);
}

HistoryViewBuilder::HistoryViewBuilder(history::Period by) : m_summaries(by) {}

void HistoryViewBuilder::add(const history::RecordRow& r) {
    HistorySeries& s = m_series[static_cast<std::size_t>(r.mode)];
    m_sorted = m_sorted && (s.keys.isEmpty() || s.keys.back() <= static_cast<double>(r.clock));
    s.keys.push_back(static_cast<double>(r.clock));
    s.values.push_back(r.value);
    m_first = std::min(m_first, r.clock);
    m_last = std::max(m_last, r.clock);
    ++m_records;
    m_summaries.add(r);
}

HistoryView HistoryViewBuilder::finish(const history::InstrumentNames& names, Language language,
                                       QChar decimalSeparator) {
    HistoryView view;
    const Language shown = language == Language::english ? Language::english : Language::russian;
    const auto unitOf = [&](history::Mode mode) {
        return archive::unitText(archiveModeOf(mode), shown);
    };
    view.records = m_records;
    for (std::size_t m = 0; m < m_series.size(); ++m) {
        HistorySeries& s = m_series[m];
        if (s.keys.isEmpty()) {
            continue; // a mode with no records in the range has no strip
        }
        s.mode = static_cast<history::Mode>(m);
        s.name = unitOf(s.mode);
        // Several instruments: each series in the clock's order.
        if (!m_sorted && !std::is_sorted(s.keys.begin(), s.keys.end())) {
            std::vector<std::pair<double, double>> points;
            points.reserve(static_cast<std::size_t>(s.keys.size()));
            for (qsizetype i = 0; i < s.keys.size(); ++i) {
                points.emplace_back(s.keys[i], s.values[i]);
            }
            std::stable_sort(points.begin(), points.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (qsizetype i = 0; i < s.keys.size(); ++i) {
                s.keys[i] = points[static_cast<std::size_t>(i)].first;
                s.values[i] = points[static_cast<std::size_t>(i)].second;
            }
        }
        view.series.push_back(std::move(s));
    }
    if (m_records > 0) {
        const auto dateOf = [](std::int64_t seconds) {
            return QDate(1970, 1, 1)
                .addDays(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400);
        };
        view.first = dateOf(m_first);
        view.last = dateOf(m_last);
    }
    for (const history::StoredSession& s : m_summaries.sessions(names)) {
        QStringList modes;
        for (const history::Mode m : s.modes) {
            modes << unitOf(m);
        }
        view.sessions.push_back({s.instrument, shownTime(s.first), shownTime(s.last),
                                 QString::number(s.records), modes.join(QStringLiteral("; "))});
    }
    for (const history::Stats& s : m_summaries.stats(names)) {
        view.stats.push_back({shownPeriod(s.period), s.instrument, unitOf(s.mode),
                              QString::number(s.count), value4(s.minimum, decimalSeparator),
                              value4(s.maximum, decimalSeparator),
                              value4(s.mean, decimalSeparator)});
    }
    return view;
}

HistoryView loadHistoryView(history::HistorySource& store, const history::Filter& filter,
                            history::Period by, Language language, QChar decimalSeparator) {
    // One query: the chart, the sessions and the statistics all come from the same records.
    HistoryViewBuilder builder(by);
    history::Result r =
        store.visitRecords(filter, [&](const history::RecordRow& row) { builder.add(row); });
    const history::InstrumentNames names =
        r ? store.instrumentNames(r) : history::InstrumentNames{};
    HistoryView view = builder.finish(names, language, decimalSeparator);
    view.result = r;
    for (const auto& [id, name] : names) {
        view.instruments << name;
    }
    view.instruments.sort();
    return view;
}

Told exportHistoryCsv(history::HistorySource& source, const history::Filter& filter,
                      const QString& path, Language language) {
    const auto t = [language](HistoryText key) { return historyText(key, language); };
    history::Result r;
    const auto records = source.records(filter, r, false);
    if (!r) {
        return {r.error, true};
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (const station::FileResult w = station::replaceFile(path, historyCsv(records)); !w) {
        return {t(HistoryText::notSaved).arg(shown, w.reason), true};
    }
    return {t(HistoryText::csvSaved).arg(shown).arg(records.size()), false};
}

Told exportHistoryN42(history::HistorySource& source, const history::Filter& filter,
                      const QString& path, Language language) {
    const auto t = [language](HistoryText key) { return historyText(key, language); };
    history::Result r;
    std::optional<history::Instrument> instrument;
    if (!filter.instrument.isEmpty()) {
        instrument = source.instrumentNamed(filter.instrument, r);
    } else if (const auto known = source.instruments(r); r && known.size() == 1) {
        instrument = known.front();
    }
    if (!instrument) {
        return {r ? t(HistoryText::n42OneInstrument) : r.error, true};
    }
    history::Filter f = filter;
    f.instrument = instrument->name;
    const auto records = source.records(f, r);
    if (!r) {
        return {r.error, true};
    }
    history::N42Report report;
    QString why;
    const auto document =
        historyN42(*instrument, records, QStringLiteral("Veltra " VELTRA_VERSION), report, why);
    const QString shown = QDir::toNativeSeparators(path);
    if (!document) {
        return {t(HistoryText::notSaved).arg(shown, why), true};
    }
    if (const station::FileResult w = station::replaceFile(path, *document); !w) {
        return {t(HistoryText::notSaved).arg(shown, w.reason), true};
    }
    QString told = t(HistoryText::n42Saved).arg(shown).arg(report.measurements).arg(report.groups);
    if (report.leftOut > 0) {
        told += t(HistoryText::n42LeftOut).arg(report.leftOut);
    }
    return {told, false};
}

QByteArray historyCsv(const std::vector<history::StoredRecord>& records) {
    QString text = QStringLiteral("instrument,time,mode,value,unit\r\n");
    for (const history::StoredRecord& r : records) {
        text += QStringLiteral("%1,%2,%3,%4,%5\r\n")
                    .arg(csvField(r.instrument), r.time(), history::modeName(r.mode),
                         text::number9(r.value), history::unitName(r.mode));
    }
    return text.toUtf8();
}

std::optional<QByteArray> historyN42(const history::Instrument& instrument,
                                     const std::vector<history::StoredRecord>& records,
                                     const QString& creator, history::N42Report& report,
                                     QString& error) {
    history::N42Source source{
        instrument,
        modelCaption(instrument.deviceType, text::Language::russian).value_or(QString()), creator,
        QUuid::createUuid().toString(QUuid::WithoutBraces), records};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!history::writeN42(buffer, source, report)) {
        error = buffer.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace veltra::app
