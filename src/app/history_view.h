#pragma once
// The history window's logic, without widgets: its texts in both languages, what it shows for
// an instrument and a date range (a chart series per mode, the sessions, the statistics by day
// or month), and its two exports.

#include "app/app_state.h"
#include "history/history_store.h"
#include "history/n42_export.h"
#include "history/summaries.h"
#include "history/team_database.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace veltra::app {

// The history window's texts, Russian or English.
enum class HistoryText {
    title,
    instrument,
    allInstruments,
    from,
    to,
    statsBy,
    byDay,
    byMonth,
    show,
    exportCsv,
    exportN42,
    sessions,
    statistics,
    first,
    last,
    records,
    mode,
    period,
    count,
    minimum,
    maximum,
    mean,
    time,
    value,
    shown,
    empty,
    notOpened,
    csvSaved,
    n42Saved,
    n42LeftOut,
    n42OneInstrument,
    notSaved,
    csvFiles,
    n42Files,
    source,
    thisComputer,
    teamDatabase,
    teamSettings,
    teamNone,
    teamSending,
    teamAllSent,
    teamNotSent,
    teamUnreachable,
    teamReading,
    also,
    teamHost,
    teamPort,
    teamName,
    teamUser,
    teamAuthority,
    browse,
    test,
    ok,
    cancel,
    testing,
    connected,
    passwordNote,
    teamNotSaved,
    certificates,
    reportButton,
    reportFiles,
    reportSaved,
    reportTitle,
    reportModel,
    reportIdentity,
    reportPeriod,
    reportSource,
    reportFile,
    reportTeam,
    reportMade,
    reportProgram,
    reportSummary,
    reportChart,
    reportStatsDay,
    reportStatsMonth,
    reportDownloads,
    reportPcTime,
    reportOffset,
    reportComputer,
    reportRead,
    reportComplete,
    reportPartial,
    reportFailures,
    reportReadings,
    reportReadingsLine,
    reportNoReadings,
    reportEmpty,
    reportCsv,
    reportMeasuredBy,
    reportDate,
    reportSignature,
    reportPage,
    reportMinimumAt,
    reportMaximumAt,
    reportAll,
};
inline constexpr int historyTextCount = static_cast<int>(HistoryText::reportAll) + 1;
[[nodiscard]] QString historyText(HistoryText key, Language language);

// A series of the chart: the records of one mode, keys the instrument's clock as seconds.
struct HistorySeries {
    history::Mode mode = history::Mode::doseRate;
    QString name; // with its unit: "МЭД, мкЗв/ч"
    QVector<double> keys, values;
};

struct HistoryView {
    std::vector<HistorySeries> series; // the modes present, in mode order
    int records = 0;
    std::optional<QDate> first, last; // the range the records cover
    // instrument, first record, last record, records, each mode with its unit
    std::vector<std::array<QString, 5>> sessions;
    // period, instrument, mode with its unit, count, minimum, maximum, mean
    std::vector<std::array<QString, 7>> stats;
    history::Result result;  // what stopped a query
    QStringList instruments; // every instrument of the history, by name
};

// How the window (and a report) write a time on the instrument's clock ("DD.MM.YYYY HH:MM:SS"),
// a period of the statistics ("DD.MM.YYYY", "MM.YYYY"), a value (four significant digits, the
// user's decimal separator) and a mode with its unit ("МЭД, мкЗв/ч").
[[nodiscard]] QString shownClock(std::int64_t clock);
[[nodiscard]] QString shownPeriodText(const QString& period);
[[nodiscard]] QString shownValue(double value, QChar decimalSeparator);
[[nodiscard]] QString modeText(history::Mode mode, Language language);

// "3 загрузки", "1 download"; "12 показаний", "12 readings": the counts of what waits to be sent.
[[nodiscard]] QString downloadsText(int count, Language language);
[[nodiscard]] QString readingsText(int count, Language language);

// The history window's line about the team database: none named, sending, everything there, or
// what this PC has not sent yet and why.
struct TeamState {
    bool named = false;
    bool sending = false;
    bool tried = false; // a send has ended
    history::SyncReport last;
};
[[nodiscard]] QString teamLine(const TeamState& state, Language language);

// What the window shows of records that come one at a time, by instrument and time.
class HistoryViewBuilder {
public:
    explicit HistoryViewBuilder(history::Period by);
    void add(const history::RecordRow& record);
    // The view, in a language, the values with the user's separator.
    [[nodiscard]] HistoryView finish(const history::InstrumentNames& names, Language language,
                                     QChar decimalSeparator);

private:
    std::array<HistorySeries, 4> m_series; // by mode
    bool m_sorted = true;
    int m_records = 0;
    std::int64_t m_first = std::numeric_limits<std::int64_t>::max();
    std::int64_t m_last = std::numeric_limits<std::int64_t>::min();
    history::Summaries m_summaries;
};

// What the window shows for a filter, in a language, the values with the user's separator.
[[nodiscard]] HistoryView loadHistoryView(history::HistorySource& store,
                                          const history::Filter& filter, history::Period by,
                                          Language language, QChar decimalSeparator);
// What an export told: the file written and what it holds, or why not.
struct Told {
    QString text;
    bool failure = false;
};
// The window's exports of what a filter holds, from a history file or a team database, written
// whole: CSV of every record; N42 of one instrument (the one chosen, else the history's only
// one).
Told exportHistoryCsv(history::HistorySource& source, const history::Filter& filter,
                      const QString& path, Language language);
Told exportHistoryN42(history::HistorySource& source, const history::Filter& filter,
                      const QString& path, Language language);

// The CSV export: instrument,time,mode,value,unit, a line a record (UTF-8, CRLF).
[[nodiscard]] QByteArray historyCsv(const std::vector<history::StoredRecord>& records);

// The N42 export of one instrument's records: the document, or nothing (result says why).
[[nodiscard]] std::optional<QByteArray>
historyN42(const history::Instrument& instrument, const std::vector<history::StoredRecord>& records,
           const QString& creator, history::N42Report& report, QString& error);

} // namespace veltra::app
