#pragma once
// A measurement report to sign and keep: one instrument's records of a period as an A4 PDF/A-1b,
// in Russian or English: the instrument and the period, a summary per mode, the sessions, the
// history's chart of the period (a strip per mode, drawn as vectors, a column's lowest and
// highest value each), the statistics by day or month, the downloads that brought the records
// with their SHA-256, the logged readings in one line, and on the last page the SHA-256 of the
// CSV export of the same instrument and period and lines to sign. Every page says its number of
// the pages and the instrument and period. The text is text (a font with Cyrillic that the
// program carries, embedded), so it can be searched and read back by programs. Made without
// widgets, so the window and the tool make the same file.

#include "app/history_view.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace veltra::app {

struct ReportRequest {
    QString instrument; // empty: the history's only one
    std::optional<QDate> from, to;
    // The statistics' period; none: by day for a period of two months or less, else by month.
    std::optional<history::Period> by;
    Language language = Language::russian;
    QChar decimalSeparator = u'.';
    QDateTime made = QDateTime::currentDateTime(); // when, on this computer's clock
    QString program;                               // "veltra-cli 0.1.0"
};

struct ReportOutcome {
    QString error;                 // why no file was written (the file is then as it was)
    bool instrumentNeeded = false; // several instruments and none named
    int pages = 0;
    int records = 0;
    QByteArray csvSha256; // of the CSV export of the same instrument and period
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Reads what the report needs from the source and writes the PDF to path, whole or not at all.
// Needs a QGuiApplication (fonts): the tool makes one for this command.
ReportOutcome writeHistoryReport(history::HistorySource& source, const ReportRequest& request,
                                 const QString& path);

} // namespace veltra::app
