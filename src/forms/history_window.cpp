#include "forms/history_window.h"

#include "app/history_report.h"
#include "forms/history_chart_view.h"
#include "forms/team_dialog.h"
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
#include <QThread>
#include <QTimer>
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
      m_report(new QPushButton(this)), m_chart(new HistoryChartView(this)),
      m_tabs(new QTabWidget(this)), m_sessions(new QTableView(this)), m_stats(new QTableView(this)),
      m_sessionRows(new TextTable(this)), m_statsRows(new TextTable(this)),
      m_message(new QLabel(this)), m_sourceLabel(new QLabel(this)), m_source(new QComboBox(this)),
      m_teamButton(new QPushButton(this)), m_teamLine(new QLabel(this)),
      m_teamTimer(new QTimer(this)) {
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

    m_source->addItems({QString(), QString()});
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_teamLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_teamLine->setWordWrap(true);
    auto* team = new QHBoxLayout;
    team->addWidget(m_sourceLabel);
    team->addWidget(m_source);
    team->addWidget(m_teamButton);
    team->addSpacing(8);
    team->addWidget(m_teamLine, 1);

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
    controls->addWidget(m_report);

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
    layout->addLayout(team);
    layout->addWidget(split, 1);
    layout->addWidget(m_message);

    connect(m_show, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(m_by, &QComboBox::currentIndexChanged, this, [this] {
        if (m_open) {
            refresh();
        }
    });
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] {
        m_rangeSet = false; // another history: its whole range first
        refresh();
    });
    connect(m_teamButton, &QPushButton::clicked, this, &HistoryWindow::chooseTeam);
    connect(m_teamTimer, &QTimer::timeout, this, &HistoryWindow::showTeamLine);
    m_teamTimer->start(1000);
    connect(m_csv, &QPushButton::clicked, this, [this] { chooseFile(false); });
    connect(m_n42, &QPushButton::clicked, this, [this] { chooseFile(true); });
    connect(m_report, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, t(T::reportButton), QStringLiteral("report.pdf"), t(T::reportFiles));
        if (!path.isEmpty()) {
            exportReport(path);
        }
    });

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
    m_report->setText(t(T::reportButton));
    m_tabs->setTabText(0, t(T::sessions));
    m_tabs->setTabText(1, t(T::statistics));
    if (m_instrument->count() > 0) {
        m_instrument->setItemText(0, t(T::allInstruments));
    }
    m_chart->setTexts(t(T::time), t(T::empty));
    m_sourceLabel->setText(t(T::source));
    m_source->setItemText(0, t(T::thisComputer));
    m_source->setItemText(1, t(T::teamDatabase));
    m_teamButton->setText(t(T::teamSettings));
    showTeamLine();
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
    history::Result r;
    QStringList names;
    for (const auto& [id, name] : m_store.instrumentNames(r)) {
        names << name;
    }
    names.sort();
    fillInstruments(names);
}

void HistoryWindow::fillInstruments(const QStringList& names) {
    const QString chosen = m_instrument->currentIndex() > 0 ? m_instrument->currentText() : "";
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
    if (readingTeam()) {
        if (busy()) {
            return;
        }
        // The server answers on a thread of its own; the window goes on meanwhile.
        auto view = std::make_shared<app::HistoryView>();
        const history::Filter f = filter();
        const auto by = m_by->currentIndex() == 1 ? history::Period::month : history::Period::day;
        const app::Language language = m_language;
        const QChar separator = text::userDecimalSeparator();
        say(t(T::teamReading), false);
        onTeam(
            [view, f, by, language, separator](history::HistorySource& team,
                                               const history::Result& opened) {
                if (!opened) {
                    view->result = opened;
                    return;
                }
                *view = app::loadHistoryView(team, f, by, language, separator);
            },
            [this, view] { shown(std::move(*view)); });
        return;
    }
    if (!m_open) {
        if (!openStore()) {
            return;
        }
    } else {
        fillInstruments(); // a download since may have brought another instrument
    }
    const auto by = m_by->currentIndex() == 1 ? history::HistoryStore::Period::month
                                              : history::HistoryStore::Period::day;
    shown(app::loadHistoryView(m_store, filter(), by, m_language, text::userDecimalSeparator()));
}

void HistoryWindow::shown(app::HistoryView view) {
    if (!view.result) {
        say(view.result.error, true);
        return;
    }
    if (readingTeam()) {
        fillInstruments(view.instruments); // another PC may have brought another instrument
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
    return exportTo(path, &app::exportHistoryCsv);
}

bool HistoryWindow::exportN42(const QString& path) {
    return exportTo(path, &app::exportHistoryN42);
}

bool HistoryWindow::exportReport(const QString& path) {
    return exportTo(path, [](history::HistorySource& source, const history::Filter& f,
                             const QString& file, app::Language language) {
        app::ReportRequest request;
        request.instrument = f.instrument;
        request.from = f.from;
        request.to = f.to;
        request.language = language;
        request.decimalSeparator = text::userDecimalSeparator();
        request.program = QStringLiteral("veltra " VELTRA_VERSION);
        const app::ReportOutcome made = app::writeHistoryReport(source, request, file);
        if (!made.ok()) {
            return app::Told{made.instrumentNeeded ? app::historyText(T::n42OneInstrument, language)
                                                   : made.error,
                             true};
        }
        return app::Told{app::historyText(T::reportSaved, language)
                             .arg(QDir::toNativeSeparators(file))
                             .arg(made.pages),
                         false};
    });
}

bool HistoryWindow::exportTo(const QString& path, Export how) {
    const history::Filter f = filter();
    const app::Language language = m_language;
    if (readingTeam()) {
        if (busy()) {
            return false;
        }
        auto told = std::make_shared<app::Told>();
        onTeam(
            [how, f, path, language, told](history::HistorySource& team,
                                           const history::Result& opened) {
                *told = opened ? how(team, f, path, language) : app::Told{opened.error, true};
            },
            [this, told] { say(told->text, told->failure); });
        return true;
    }
    if (!openStore()) {
        return false;
    }
    const app::Told told = how(m_store, f, path, language);
    say(told.text, told.failure);
    return !told.failure;
}

HistoryWindow::~HistoryWindow() {
    // A team read under way gives up at its next tenth of a second.
    *m_gaveUp = true;
    if (m_worker != nullptr) {
        m_worker->wait();
    }
}

void HistoryWindow::setTeam(const QString& conninfo, std::function<app::TeamState()> state) {
    m_team = conninfo;
    m_teamState = std::move(state);
    showTeamLine();
}

bool HistoryWindow::readingTeam() const {
    return m_source->currentIndex() == 1;
}

void HistoryWindow::showTeamLine() {
    app::TeamState state = m_teamState ? m_teamState() : app::TeamState{};
    state.named = !m_team.isEmpty();
    m_teamLine->setText(app::teamLine(state, m_language));
    const bool failing = state.named && state.tried && !state.sending && !state.last.result;
    QPalette palette = m_teamLine->palette();
    palette.setColor(QPalette::WindowText, failing ? QColor(255, 0, 0) : QColor(0, 0, 0));
    m_teamLine->setPalette(palette);
}

void HistoryWindow::chooseTeam() {
    TeamDialog dialog(m_team, m_language, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    m_team = dialog.conninfo();
    emit teamChosen(m_team);
    showTeamLine();
    if (readingTeam()) {
        m_rangeSet = false;
        refresh();
    }
}

void HistoryWindow::onTeam(
    std::function<void(history::HistorySource&, const history::Result&)> work,
    std::function<void()> done) {
    if (m_team.isEmpty()) {
        say(t(T::teamNone), true);
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_show, m_csv, m_n42, m_report, m_source}) {
        w->setEnabled(false);
    }
    const QString conninfo = m_team;
    auto gaveUp = m_gaveUp;
    m_worker = QThread::create([conninfo, gaveUp, work = std::move(work)] {
        history::TeamDatabase team;
        const history::Result opened = team.open(conninfo, history::TeamDatabase::Use::read,
                                                 [gaveUp] { return gaveUp->load(); });
        work(team, opened);
    });
    connect(m_worker, &QThread::finished, this, [this, done = std::move(done)] {
        m_worker->deleteLater();
        m_worker = nullptr;
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_show, m_csv, m_n42, m_report, m_source}) {
            w->setEnabled(true);
        }
        done();
    });
    m_worker->start();
}

} // namespace veltra::forms
