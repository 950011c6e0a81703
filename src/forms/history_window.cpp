#include "forms/history_window.h"

#include "forms/history_chart_view.h"
#include "forms/text_table.h"

#include "station/file_writes.h"
#include "text/number_text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace veltra::forms {

using T = app::HistoryText;

namespace {

// A table of the view's rows of texts, each column as wide as its widest text.
template <std::size_t N>
void fillTable(QTableView* view, TextTable* table, const QStringList& headings,
               const std::vector<std::array<QString, N>>& rows, std::vector<int> figures) {
    std::vector<QStringList> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) {
        texts.emplace_back(row.begin(), row.end());
    }
    table->set(headings, std::move(texts), std::move(figures));
    table->fitColumns(*view);
}

} // namespace

HistoryWindow::HistoryWindow(QString historyPath, app::Language language, QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(std::move(historyPath)),
      m_language(language == app::Language::english ? app::Language::english
                                                    : app::Language::russian),
      m_instrumentLabel(new QLabel(this)), m_instrument(new QComboBox(this)),
      m_fromLabel(new QLabel(this)), m_from(new QDateEdit(this)), m_toLabel(new QLabel(this)),
      m_to(new QDateEdit(this)), m_byLabel(new QLabel(this)), m_by(new QComboBox(this)),
      m_show(new QPushButton(this)), m_csv(new QPushButton(this)), m_n42(new QPushButton(this)),
      m_chart(new HistoryChartView(this)), m_tabs(new QTabWidget(this)),
      m_sessions(new QTableView(this)), m_stats(new QTableView(this)),
      m_sessionRows(new TextTable(this)), m_statsRows(new TextTable(this)),
      m_message(new QLabel(this)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setDate(QDate::currentDate());
        // Room for the whole date beside the arrow in every style (the Windows one gives less).
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) +
                              edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    }
    m_instrument->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_instrument->setMinimumContentsLength(14);
    m_by->addItems({QString(), QString()});
    m_by->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_instrumentLabel);
    controls->addWidget(m_instrument);
    controls->addSpacing(8);
    controls->addWidget(m_fromLabel);
    controls->addWidget(m_from);
    controls->addWidget(m_toLabel);
    controls->addWidget(m_to);
    controls->addSpacing(8);
    controls->addWidget(m_byLabel);
    controls->addWidget(m_by);
    controls->addWidget(m_show);
    controls->addStretch(1);
    controls->addWidget(m_csv);
    controls->addWidget(m_n42);

    m_sessions->setModel(m_sessionRows);
    m_stats->setModel(m_statsRows);
    for (QTableView* table : {m_sessions, m_stats}) {
        table->verticalHeader()->setVisible(false);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    m_tabs->addTab(m_sessions, QString());
    m_tabs->addTab(m_stats, QString());

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_chart);
    split->addWidget(m_tabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setWordWrap(true);
    // Room for two lines: a message names a file and a reason.
    m_message->setMinimumHeight(2 * m_message->fontMetrics().lineSpacing() + 4);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(split, 1);
    layout->addWidget(m_message);

    connect(m_show, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(m_by, &QComboBox::currentIndexChanged, this, [this] {
        if (m_open) {
            refresh();
        }
    });
    connect(m_csv, &QPushButton::clicked, this, [this] { chooseFile(false); });
    connect(m_n42, &QPushButton::clicked, this, [this] { chooseFile(true); });

    resize(980, 640);
    applyLanguage(m_language);
}

void HistoryWindow::applyLanguage(app::Language language) {
    m_language =
        language == app::Language::english ? app::Language::english : app::Language::russian;
    setWindowTitle(t(T::title));
    m_instrumentLabel->setText(t(T::instrument));
    m_fromLabel->setText(t(T::from));
    m_toLabel->setText(t(T::to));
    m_byLabel->setText(t(T::statsBy));
    m_by->setItemText(0, t(T::byDay));
    m_by->setItemText(1, t(T::byMonth));
    m_show->setText(t(T::show));
    m_csv->setText(t(T::exportCsv));
    m_n42->setText(t(T::exportN42));
    m_tabs->setTabText(0, t(T::sessions));
    m_tabs->setTabText(1, t(T::statistics));
    if (m_instrument->count() > 0) {
        m_instrument->setItemText(0, t(T::allInstruments));
    }
    m_chart->setTexts(t(T::time), t(T::empty));
    if (m_open) {
        refresh(); // the tables' texts and the series' names are the language's
    }
    layout()->activate(); // the new texts get their room now, not at the next event
}

bool HistoryWindow::openStore() {
    if (m_open) {
        return true;
    }
    // The window only reads: a history that is not there yet is not made by looking at it.
    if (const history::Result r = m_store.open(m_path, false); !r) {
        say(t(T::notOpened).arg(QDir::toNativeSeparators(m_path)) + QStringLiteral(": ") + r.error,
            true);
        return false;
    }
    m_open = true;
    fillInstruments();
    return true;
}

void HistoryWindow::fillInstruments() {
    const QString chosen = m_instrument->currentIndex() > 0 ? m_instrument->currentText() : "";
    history::Result r;
    QStringList names;
    for (const auto& [id, name] : m_store.instrumentNames(r)) {
        names << name;
    }
    names.sort();
    m_instrument->blockSignals(true);
    m_instrument->clear();
    m_instrument->addItem(t(T::allInstruments));
    m_instrument->addItems(names);
    m_instrument->setCurrentIndex(std::max(0, m_instrument->findText(chosen)));
    m_instrument->blockSignals(false);
}

history::Filter HistoryWindow::filter() const {
    history::Filter f;
    if (m_instrument->currentIndex() > 0) {
        f.instrument = m_instrument->currentText();
    }
    if (m_rangeSet) {
        f.from = m_from->date();
        f.to = m_to->date();
    }
    return f;
}

void HistoryWindow::refresh() {
    if (!m_open) {
        if (!openStore()) {
            return;
        }
    } else {
        fillInstruments(); // a download since may have brought another instrument
    }
    const auto by = m_by->currentIndex() == 1 ? history::HistoryStore::Period::month
                                              : history::HistoryStore::Period::day;
    app::HistoryView view =
        app::loadHistoryView(m_store, filter(), by, m_language, text::userDecimalSeparator());
    if (!view.result) {
        say(view.result.error, true);
        return;
    }
    if (!m_rangeSet && view.first) {
        // At first the whole history; from then on the range the user chose.
        m_from->setDate(*view.first);
        m_to->setDate(*view.last);
        m_rangeSet = true;
    }
    present(view);
    m_view = std::move(view);
}

void HistoryWindow::present(const app::HistoryView& view) {
    // A strip per mode present, sharing one time axis.
    m_chart->setSeries(view.series);

    // Numbers right-aligned, as a table of figures is read.
    fillTable(m_sessions, m_sessionRows,
              {t(T::instrument), t(T::first), t(T::last), t(T::records), t(T::mode)}, view.sessions,
              {3});
    fillTable(m_stats, m_statsRows,
              {t(T::period), t(T::instrument), t(T::mode), t(T::count), t(T::minimum),
               t(T::maximum), t(T::mean)},
              view.stats, {3, 4, 5, 6});
    say(view.records > 0 ? t(T::shown).arg(view.records) : t(T::empty), false);
}

void HistoryWindow::say(const QString& message, bool failure) {
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, failure ? QColor(255, 0, 0) : QColor(0, 0, 0));
    m_message->setPalette(palette);
    m_message->setText(message);
}

void HistoryWindow::chooseFile(bool n42) {
    const QString suggested = n42 ? QStringLiteral("history.n42") : QStringLiteral("history.csv");
    const QString path =
        QFileDialog::getSaveFileName(this, n42 ? t(T::exportN42) : t(T::exportCsv), suggested,
                                     n42 ? t(T::n42Files) : t(T::csvFiles));
    if (path.isEmpty()) {
        return;
    }
    if (n42) {
        exportN42(path);
    } else {
        exportCsv(path);
    }
}

bool HistoryWindow::exportCsv(const QString& path) {
    if (!openStore()) {
        return false;
    }
    history::Result r;
    const auto records = m_store.records(filter(), r);
    if (!r) {
        say(r.error, true);
        return false;
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (const station::FileResult w = station::replaceFile(path, app::historyCsv(records)); !w) {
        say(t(T::notSaved).arg(shown, w.reason), true);
        return false;
    }
    say(t(T::csvSaved).arg(shown).arg(records.size()), false);
    return true;
}

bool HistoryWindow::exportN42(const QString& path) {
    if (!openStore()) {
        return false;
    }
    history::Result r;
    std::optional<history::Instrument> instrument;
    if (m_instrument->currentIndex() > 0) {
        instrument = m_store.instrumentNamed(m_instrument->currentText(), false, r);
    } else if (const auto known = m_store.instruments(r); r && known.size() == 1) {
        instrument = known.front();
    }
    if (!instrument) {
        say(r ? t(T::n42OneInstrument) : r.error, true);
        return false;
    }
    history::Filter f = filter();
    f.instrument = instrument->name;
    const auto records = m_store.records(f, r);
    if (!r) {
        say(r.error, true);
        return false;
    }
    history::N42Report report;
    QString why;
    const auto document = app::historyN42(*instrument, records,
                                          QStringLiteral("Veltra " VELTRA_VERSION), report, why);
    const QString shown = QDir::toNativeSeparators(path);
    if (!document) {
        say(t(T::notSaved).arg(shown, why), true);
        return false;
    }
    if (const station::FileResult w = station::replaceFile(path, *document); !w) {
        say(t(T::notSaved).arg(shown, w.reason), true);
        return false;
    }
    QString told = t(T::n42Saved).arg(shown).arg(report.measurements).arg(report.groups);
    if (report.leftOut > 0) {
        told += t(T::n42LeftOut).arg(report.leftOut);
    }
    say(told, false);
    return true;
}

} // namespace veltra::forms
