#include "app/history_report.h"

#include "app/history_chart.h"
#include "app/text_tables.h"
#include "station/file_writes.h"
#include "text/clock_fields.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <numeric>

namespace veltra::app {

namespace {

using T = HistoryText;

constexpr int dpi = 300;
constexpr qreal margin_mm = 15.0;
const QString family = QStringLiteral("DejaVu Sans");

// The font the program carries: the same glyphs on every computer, embedded in the file.
bool loadFonts() {
    static const bool loaded = [] {
        bool ok = true;
        for (const char* file : {":/fonts/DejaVuSans.ttf", ":/fonts/DejaVuSans-Bold.ttf"}) {
            ok = QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 && ok;
        }
        return ok;
    }();
    return loaded;
}

QFont font(qreal points, bool bold = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    // Every glyph from the embedded font, and no ligatures: an "ff" of a hash drawn as one glyph
    // would read back as another character.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
    // The font's own widths, not a screen's grid: the same layout on every system.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A table of texts: headings, rows (a row of one cell spans the width), the columns of figures.
struct Table {
    QStringList headings;
    std::vector<QStringList> rows;
    std::vector<int> figures;
};

// What the report says, made before a page is drawn.
struct Content {
    QString title;
    std::vector<std::pair<QString, QString>> facts; // the title block
    QString running;                                // every page's line: instrument and period
    QString empty;                                  // when the period has no records
    Table summary;
    Table sessions;
    QString statsHeading;
    Table stats;
    Table downloads;
    QString readings;
    std::vector<HistorySeries> series;
    TimeSpan span;
    QString csvSha;
    Language language = Language::russian;
};

// The pages as they fill: the next line's place, a new page when a block does not fit, and the
// running line and page number on each.
class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter, const Content& content, int total)
        : m_writer(writer), m_painter(painter), m_content(content), m_total(total) {
        m_width = writer.width();
        m_height = writer.height();
        startPage();
    }

    [[nodiscard]] qreal mm(qreal millimetres) const { return millimetres * dpi / 25.4; }
    [[nodiscard]] qreal width() const { return m_width; }
    [[nodiscard]] qreal y() const { return m_y; }
    [[nodiscard]] int page() const { return m_page; }
    [[nodiscard]] QPainter& painter() { return m_painter; }

    // Room for height below, on this page or the next.
    void need(qreal height) {
        if (m_y + height > m_bottom && m_y > m_top) {
            m_writer.newPage();
            startPage();
        }
    }
    void advance(qreal height) { m_y += height; }

    // A paragraph, wrapped to the width.
    void text(const QString& text, const QFont& f, const QColor& colour = Qt::black) {
        m_painter.setFont(f);
        const QRectF bound = m_painter.boundingRect(QRectF(0, 0, m_width, 1e6),
                                                    Qt::TextWordWrap | Qt::AlignLeft, text);
        need(bound.height());
        m_painter.setPen(colour);
        m_painter.drawText(QRectF(0, m_y, m_width, bound.height()),
                           Qt::TextWordWrap | Qt::AlignLeft, text);
        m_y += bound.height();
    }

    void table(const Table& t, qreal points) {
        if (t.rows.empty()) {
            return;
        }
        // Each column as wide as its widest text; a table wider than the page takes a smaller
        // font, so no text is cut and none runs into the next.
        QFont f = font(points);
        QFont bold = font(points, true);
        std::vector<qreal> widths;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QFontMetricsF fm(f, m_painter.device());
            const QFontMetricsF fb(bold, m_painter.device());
            const qreal pad = fm.averageCharWidth() * 1.2;
            widths.assign(static_cast<std::size_t>(t.headings.size()), 0.0);
            qreal span = 0.0;
            for (qsizetype c = 0; c < t.headings.size(); ++c) {
                widths[static_cast<std::size_t>(c)] = fb.horizontalAdvance(t.headings[c]) + pad;
            }
            for (const QStringList& row : t.rows) {
                if (row.size() == 1) {
                    span = std::max(span, fm.horizontalAdvance(row[0]) + pad);
                    continue;
                }
                for (qsizetype c = 0; c < row.size() && c < t.headings.size(); ++c) {
                    auto& w = widths[static_cast<std::size_t>(c)];
                    w = std::max(w, fm.horizontalAdvance(row[c]) + pad);
                }
            }
            const qreal total = std::accumulate(widths.begin(), widths.end(), 0.0);
            if (total <= m_width && span <= m_width) {
                // The room left goes to the columns in proportion, as a printed table reads.
                for (auto& w : widths) {
                    w *= m_width / total;
                }
                break;
            }
            const qreal scale = std::min(m_width / total, span > 0 ? m_width / span : 1.0);
            f.setPointSizeF(f.pointSizeF() * std::max(0.5, scale * 0.98));
            bold.setPointSizeF(f.pointSizeF());
        }
        const qreal row = QFontMetricsF(f, m_painter.device()).height() * 1.35;
        const qreal pad = QFontMetricsF(f, m_painter.device()).averageCharWidth() * 0.6;
        const bool headed = std::any_of(t.headings.begin(), t.headings.end(),
                                        [](const QString& h) { return !h.isEmpty(); });
        const auto headings = [&] {
            need(2 * row);
            if (!headed) {
                return;
            }
            m_painter.fillRect(QRectF(0, m_y, m_width, row), QColor(230, 230, 230));
            drawRow(t.headings, bold, widths, row, pad, {});
        };
        headings();
        for (const QStringList& cells : t.rows) {
            if (m_y + row > m_bottom) {
                m_writer.newPage();
                startPage();
                headings(); // the headings again on each page the table goes on to
            }
            drawRow(cells, f, widths, row, pad, t.figures);
        }
        m_painter.setPen(QPen(QColor(160, 160, 160), 1));
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
    }

    void chart(const std::vector<HistorySeries>& series, TimeSpan span, const QString& timeLabel) {
        const qreal height = mm(16.0 + 42.0 * static_cast<qreal>(series.size()));
        need(height);
        ChartLook look;
        look.font = font(6.5);
        look.timeLabel = timeLabel;
        look.decimalSeparator = m_decimal;
        look.unit = dpi / 150.0;
        drawHistoryChart(m_painter, QRectF(0, m_y, m_width, height), series, span, look);
        m_y += height;
    }

    void signatures(const QStringList& labels) {
        const QFont f = font(10);
        const qreal line = QFontMetricsF(f, m_painter.device()).height() * 2.6;
        need(line * static_cast<qreal>(labels.size()) + mm(6));
        m_y += mm(6);
        m_painter.setFont(f);
        for (const QString& label : labels) {
            const qreal at = m_y + line * 0.7;
            const qreal labelWidth =
                QFontMetricsF(f, m_painter.device()).horizontalAdvance(label + u':') + mm(3);
            m_painter.setPen(Qt::black);
            m_painter.drawText(QPointF(0, at), label + u':');
            m_painter.setPen(QPen(Qt::black, 1));
            m_painter.drawLine(QPointF(labelWidth, at + mm(0.8)),
                               QPointF(std::max(labelWidth + mm(60), m_width * 0.6), at + mm(0.8)));
            m_y += line;
        }
    }

    void setDecimal(QChar separator) { m_decimal = separator; }

private:
    void startPage() {
        ++m_page;
        const QFont f = font(7.5);
        const QFontMetricsF fm(f, m_painter.device());
        m_painter.setFont(f);
        m_painter.setPen(QColor(80, 80, 80));
        // The running line above, the page's number below.
        m_painter.drawText(QRectF(0, 0, m_width, fm.height()), Qt::AlignLeft | Qt::AlignTop,
                           m_content.running);
        m_painter.drawLine(QPointF(0, fm.height() * 1.2), QPointF(m_width, fm.height() * 1.2));
        const QString number = historyText(T::reportPage, m_content.language)
                                   .arg(m_page)
                                   .arg(m_total > 0 ? m_total : m_page);
        m_painter.drawText(QRectF(0, m_height - fm.height(), m_width, fm.height()),
                           Qt::AlignRight | Qt::AlignBottom, number);
        m_top = fm.height() * 2.0;
        m_bottom = m_height - fm.height() * 2.0;
        m_y = m_top;
    }

    void drawRow(const QStringList& cells, const QFont& f, const std::vector<qreal>& widths,
                 qreal row, qreal pad, const std::vector<int>& figures) {
        m_painter.setFont(f);
        m_painter.setPen(Qt::black);
        if (cells.size() == 1) {
            m_painter.drawText(QRectF(pad, m_y, m_width - 2 * pad, row),
                               Qt::AlignLeft | Qt::AlignVCenter, cells[0]);
        } else {
            qreal x = 0.0;
            for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(widths.size());
                 ++c) {
                const qreal w = widths[static_cast<std::size_t>(c)];
                const bool figure = std::find(figures.begin(), figures.end(), c) != figures.end();
                m_painter.drawText(QRectF(x + pad, m_y, w - 2 * pad, row),
                                   (figure ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                   cells[c]);
                x += w;
            }
        }
        m_y += row;
        m_painter.setPen(QPen(QColor(215, 215, 215), 1));
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
    }

    QPdfWriter& m_writer;
    QPainter& m_painter;
    const Content& m_content;
    int m_total;
    int m_page = 0;
    qreal m_width = 0, m_height = 0, m_top = 0, m_bottom = 0, m_y = 0;
    QChar m_decimal = u'.';
};

// Draws the report; the number of pages it took.
int render(QIODevice& out, const Content& c, QChar separator, int total, const QString& creator) {
    QPdfWriter writer(&out);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setResolution(dpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(margin_mm, margin_mm, margin_mm, margin_mm),
                          QPageLayout::Millimeter);
    writer.setTitle(c.title + QStringLiteral(": ") + c.running);
    writer.setCreator(creator);
    QPainter painter(&writer);
    Pages pages(writer, painter, c, total);
    pages.setDecimal(separator);
    const auto t = [&](T key) { return historyText(key, c.language); };
    // A heading stays with what follows it: room for it and the start of its block.
    const auto heading = [&](const QString& text, qreal keep_mm = 14.0) {
        pages.need(pages.mm(keep_mm));
        pages.advance(pages.mm(3));
        pages.text(text, font(11, true));
        pages.advance(pages.mm(1));
    };

    pages.text(c.title, font(16, true));
    pages.advance(pages.mm(2));
    Table facts;
    facts.headings = {QString(), QString()};
    for (const auto& [label, value] : c.facts) {
        facts.rows.push_back({label, value});
    }
    {
        // The title block: label and value, without a heading row.
        Table block = facts;
        pages.table(block, 9.5);
    }
    if (c.series.empty()) {
        pages.advance(pages.mm(6));
        pages.text(c.empty, font(11, true));
    } else {
        heading(t(T::reportSummary));
        pages.table(c.summary, 8.5);
        heading(t(T::sessions));
        pages.table(c.sessions, 8.5);
        heading(t(T::reportChart), 24.0 + 42.0 * static_cast<qreal>(c.series.size()));
        pages.chart(c.series, c.span, t(T::time));
        heading(c.statsHeading);
        pages.table(c.stats, 8.5);
    }
    heading(t(T::reportDownloads));
    pages.table(c.downloads, 8);
    heading(t(T::reportReadings));
    pages.text(c.readings, font(9));
    heading(t(T::reportCsv));
    pages.text(c.csvSha, font(9));
    pages.signatures({t(T::reportMeasuredBy), t(T::reportDate), t(T::reportSignature)});
    painter.end();
    return pages.page();
}

QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

ReportOutcome writeHistoryReport(history::HistorySource& source, const ReportRequest& request,
                                 const QString& path) {
    ReportOutcome out;
    const Language language =
        request.language == Language::english ? Language::english : Language::russian;
    const auto t = [&](T key) { return historyText(key, language); };
    const QChar sep = request.decimalSeparator;
    if (!loadFonts()) {
        out.error = QStringLiteral("the report's font could not be loaded");
        return out;
    }
    // One instrument a report.
    history::Result r;
    std::optional<history::Instrument> instrument;
    if (!request.instrument.isEmpty()) {
        instrument = source.instrumentNamed(request.instrument, r);
    } else if (const auto known = source.instruments(r); r && known.size() == 1) {
        instrument = known.front();
    } else if (r) {
        out.instrumentNeeded = true;
        out.error = QStringLiteral("a report holds one instrument: name it (%1 in the history)")
                        .arg(known.size());
        return out;
    }
    if (!instrument) {
        out.error = r.error;
        return out;
    }
    history::Filter filter;
    filter.instrument = instrument->name;
    filter.from = request.from;
    filter.to = request.to;
    const auto records = source.records(filter, r, true);
    const auto downloads = r ? source.downloads(filter, r) : std::vector<history::StoredDownload>{};
    const auto readings = r ? source.readings(filter, r) : history::ReadingsSummary{};
    if (!r) {
        out.error = r.error;
        return out;
    }
    out.records = static_cast<int>(records.size());
    const QByteArray csv = historyCsv(records);
    out.csvSha256 = QCryptographicHash::hash(csv, QCryptographicHash::Sha256);

    Content c;
    c.language = language;
    c.title = t(T::reportTitle);
    // The period: as asked, else what the records cover.
    std::optional<QDate> first = request.from;
    std::optional<QDate> last = request.to;
    if (!records.empty()) {
        const auto dateOf = [](std::int64_t clock) {
            return QDate(1970, 1, 1).addDays(clock >= 0 ? clock / 86400 : (clock - 86399) / 86400);
        };
        if (!first) {
            first = dateOf(std::min_element(records.begin(), records.end(), [](auto& a, auto& b) {
                               return a.clock < b.clock;
                           })->clock);
        }
        if (!last) {
            last = dateOf(std::max_element(records.begin(), records.end(), [](auto& a, auto& b) {
                              return a.clock < b.clock;
                          })->clock);
        }
    }
    const QString period =
        first || last
            ? QStringLiteral("%1 — %2").arg(first ? dateText(*first) : QStringLiteral("…"),
                                            last ? dateText(*last) : QStringLiteral("…"))
            : t(T::reportAll);
    c.running = QStringLiteral("%1 · %2").arg(instrument->name, period);
    const QString where = source.where();
    const bool team = dynamic_cast<history::TeamDatabase*>(&source) != nullptr;
    c.facts = {
        {t(T::instrument), instrument->name},
        {t(T::reportModel),
         modelCaption(instrument->deviceType, language).value_or(QStringLiteral("—"))},
        {t(T::reportIdentity),
         instrument->identity.isEmpty()
             ? QStringLiteral("—")
             : QString::fromLatin1(instrument->identity.toHex(' ').toUpper())},
        {t(T::reportPeriod), period},
        {t(T::reportSource),
         (team ? t(T::reportTeam) : t(T::reportFile)).arg(QDir::toNativeSeparators(where))},
        {t(T::reportMade), request.made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                               QStringLiteral(" (UTC") +
                               text::utcOffsetText(request.made.offsetFromUtc()) + u')'},
        {t(T::reportProgram), request.program},
    };
    c.empty = t(T::reportEmpty);

    // The summary per mode and the sessions (each with every mode it holds), from the records.
    struct Sums {
        int count = 0;
        std::int64_t first = 0, last = 0, minAt = 0, maxAt = 0;
        double minimum = 0, maximum = 0, sum = 0;
        void add(const history::StoredRecord& r) {
            if (count == 0 || r.clock < first) {
                first = r.clock;
            }
            if (count == 0 || r.clock > last) {
                last = r.clock;
            }
            if (count == 0 || r.value < minimum) {
                minimum = r.value;
                minAt = r.clock;
            }
            if (count == 0 || r.value > maximum) {
                maximum = r.value;
                maxAt = r.clock;
            }
            sum += r.value;
            ++count;
        }
    };
    std::array<Sums, 4> modes{};
    std::map<std::int64_t, std::array<Sums, 4>> sessions;
    for (const history::StoredRecord& rec : records) {
        const auto m = static_cast<std::size_t>(rec.mode);
        modes[m].add(rec);
        if (rec.session != 0) {
            sessions[rec.session][m].add(rec);
        }
    }
    c.summary.headings = {t(T::mode), t(T::records),         t(T::first),
                          t(T::last), t(T::reportMinimumAt), t(T::reportMaximumAt),
                          t(T::mean)};
    c.summary.figures = {1, 6};
    for (std::size_t m = 0; m < modes.size(); ++m) {
        const Sums& s = modes[m];
        if (s.count == 0) {
            continue;
        }
        c.summary.rows.push_back(
            {modeText(static_cast<history::Mode>(m), language), QString::number(s.count),
             shownClock(s.first), shownClock(s.last),
             shownValue(s.minimum, sep) + QStringLiteral(" (") + shownClock(s.minAt) + u')',
             shownValue(s.maximum, sep) + QStringLiteral(" (") + shownClock(s.maxAt) + u')',
             shownValue(s.sum / s.count, sep)});
    }
    c.sessions.headings = {t(T::first),   t(T::last),    t(T::records), t(T::mode),
                           t(T::minimum), t(T::maximum), t(T::mean)};
    c.sessions.figures = {2, 4, 5, 6};
    struct SessionRow {
        std::int64_t first, last, id;
        QStringList cells;
    };
    std::vector<SessionRow> sessionRows;
    for (const auto& [id, byMode] : sessions) {
        SessionRow row{std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::min(),
                       id,
                       {}};
        int count = 0;
        QStringList names, minima, maxima, means;
        for (std::size_t m = 0; m < byMode.size(); ++m) {
            const Sums& s = byMode[m];
            if (s.count == 0) {
                continue;
            }
            row.first = std::min(row.first, s.first);
            row.last = std::max(row.last, s.last);
            count += s.count;
            names << modeText(static_cast<history::Mode>(m), language);
            minima << shownValue(s.minimum, sep);
            maxima << shownValue(s.maximum, sep);
            means << shownValue(s.sum / s.count, sep);
        }
        const QString join = QStringLiteral("; ");
        row.cells = {shownClock(row.first), shownClock(row.last), QString::number(count),
                     names.join(join),      minima.join(join),    maxima.join(join),
                     means.join(join)};
        sessionRows.push_back(std::move(row));
    }
    std::sort(sessionRows.begin(), sessionRows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.id) < std::tie(b.first, b.id);
    });
    for (SessionRow& row : sessionRows) {
        c.sessions.rows.push_back(std::move(row.cells));
    }

    // The statistics: by day over two months or less, else by month, unless asked.
    const history::Period by = request.by                                   ? *request.by
                               : first && last && first->daysTo(*last) > 62 ? history::Period::month
                                                                            : history::Period::day;
    c.statsHeading = t(by == history::Period::day ? T::reportStatsDay : T::reportStatsMonth);
    c.stats.headings = {t(T::period),  t(T::mode),    t(T::count),
                        t(T::minimum), t(T::maximum), t(T::mean)};
    c.stats.figures = {2, 3, 4, 5};
    for (const history::Stats& s : history::statsOf(records, by)) {
        c.stats.rows.push_back({shownPeriodText(s.period), modeText(s.mode, language),
                                QString::number(s.count), shownValue(s.minimum, sep),
                                shownValue(s.maximum, sep), shownValue(s.mean, sep)});
    }

    c.downloads.headings = {t(T::reportPcTime),  t(T::reportOffset), t(T::reportComputer),
                            t(T::reportProgram), t(T::records),      t(T::reportRead),
                            t(T::reportFailures)};
    c.downloads.figures = {4, 6};
    for (const history::StoredDownload& d : downloads) {
        QString utc = d.pcTimeUtc;
        const QDateTime at = QDateTime::fromString(d.pcTimeUtc, Qt::ISODate);
        if (at.isValid()) {
            utc = at.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        }
        c.downloads.rows.push_back({utc, text::utcOffsetText(d.utcOffset_s), d.pcName,
                                    d.programVersion, QString::number(d.recordsProven),
                                    d.partial ? t(T::reportPartial) : t(T::reportComplete),
                                    QString::number(d.failures)});
        c.downloads.rows.push_back(
            {QStringLiteral("SHA-256 ") + QString::fromLatin1(d.sha256.toHex())});
    }
    const auto dose = [&](const std::optional<double>& v) {
        return v ? shownValue(*v, sep) : QStringLiteral("—");
    };
    const auto readingTime = [](const QString& iso) {
        return iso.size() >= 19
                   ? QStringLiteral("%1.%2.%3 %4")
                         .arg(iso.mid(8, 2), iso.mid(5, 2), iso.left(4), iso.mid(11, 8))
                   : iso;
    };
    c.readings = readings.count == 0
                     ? t(T::reportNoReadings)
                     : t(T::reportReadingsLine)
                           .arg(readingsText(readings.count, language), readingTime(readings.first),
                                dose(readings.firstDose_uSv), readingTime(readings.last),
                                dose(readings.lastDose_uSv));
    c.csvSha = QString::fromLatin1(out.csvSha256.toHex());

    // The chart of the period: a strip per mode.
    HistoryViewBuilder builder(by);
    for (const history::StoredRecord& rec : records) {
        builder.add({rec.instrumentId, rec.clock, rec.mode, rec.value, rec.session});
    }
    HistoryView view = builder.finish({{instrument->id, instrument->name}}, language, sep);
    c.series = std::move(view.series);
    c.span = wholeSpan(c.series);
    if (first && last) {
        // The whole period asked for, a day's room each way at most.
        c.span = {
            static_cast<double>(text::daysFromCivil(first->year(), first->month(), first->day()) *
                                86400),
            static_cast<double>(
                text::daysFromCivil(last->year(), last->month(), last->day()) * 86400 + 86400)};
    }

    // Twice: the first counts the pages, which every page then names.
    QByteArray bytes;
    {
        QBuffer counting;
        counting.open(QIODevice::WriteOnly);
        out.pages = render(counting, c, sep, 0, request.program);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    out.pages = render(buffer, c, sep, out.pages, request.program);
    buffer.close();
    if (const station::FileResult w = station::replaceFile(path, bytes); !w) {
        out.error = QStringLiteral("cannot write %1: %2").arg(path, w.reason);
    }
    return out;
}

} // namespace veltra::app
