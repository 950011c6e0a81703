#pragma once
// The history window ("Вид" → "История"): the dose history of one instrument or all of them
// over a range of dates: a chart of every stored record (a strip per mode sharing one time axis,
// wheel zoom and drag), the sessions, the statistics by day or month, and the CSV and N42
// exports. A history that cannot be opened is a message naming the file and the reason;
// the window stays usable and "Показать" tries again.

#include "app/history_view.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QThread;
class QTimer;

namespace veltra::forms {

class HistoryChartView;
class TextTable;

class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    HistoryWindow(QString historyPath, app::Language language, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // The team database this PC sends to (empty: none) and how the sending goes, asked every
    // second for the line that tells it.
    void setTeam(const QString& conninfo, std::function<app::TeamState()> state);
    [[nodiscard]] bool readingTeam() const;
    // A team read under way (the window goes on meanwhile).
    [[nodiscard]] bool busy() const { return m_worker != nullptr; }

    void applyLanguage(app::Language language);
    // Opens the history again and shows the range chosen (the whole history at first).
    void refresh();

    // For the tests.
    [[nodiscard]] HistoryChartView* chart() const { return m_chart; }
    [[nodiscard]] QTableView* sessionsTable() const { return m_sessions; }
    [[nodiscard]] QTableView* statsTable() const { return m_stats; }
    [[nodiscard]] const TextTable& sessionsRows() const { return *m_sessionRows; }
    [[nodiscard]] const TextTable& statsRows() const { return *m_statsRows; }
    [[nodiscard]] QLabel* messageLabel() const { return m_message; }
    [[nodiscard]] QComboBox* instrumentBox() const { return m_instrument; }
    [[nodiscard]] QDateEdit* fromEdit() const { return m_from; }
    [[nodiscard]] QDateEdit* toEdit() const { return m_to; }
    [[nodiscard]] QLabel* teamLabel() const { return m_teamLine; }
    [[nodiscard]] const app::HistoryView& view() const { return m_view; }
    // The exports, to a file chosen in a dialog by the buttons.
    bool exportCsv(const QString& path);
    bool exportN42(const QString& path);
    // "Отчёт PDF…": the report of what the window shows (its instrument and range).
    bool exportReport(const QString& path);

signals:
    // The user named another team database in "Общая база…" (saved in veltra.ini).
    void teamChosen(const QString& conninfo);

private:
    [[nodiscard]] QString t(app::HistoryText key) const {
        return app::historyText(key, m_language);
    }
    bool openStore();
    [[nodiscard]] history::Filter filter() const;
    void present(const app::HistoryView& view);
    // A view read: shown, or its failure said.
    void shown(app::HistoryView view);
    void say(const QString& message, bool failure);
    void fillInstruments();
    void fillInstruments(const QStringList& names);
    void chooseFile(bool n42);
    void chooseTeam();
    using Export = app::Told (*)(history::HistorySource&, const history::Filter&, const QString&,
                                 app::Language);
    bool exportTo(const QString& path, Export how);
    void showTeamLine();
    // Runs work on a thread of its own against the team database and then done here; the
    // window's controls that start another wait meanwhile.
    void onTeam(std::function<void(history::HistorySource&, const history::Result&)> work,
                std::function<void()> done);

    QString m_path;
    app::Language m_language;
    history::HistoryStore m_store;
    bool m_open = false;
    bool m_rangeSet = false;
    app::HistoryView m_view;

    QLabel* m_instrumentLabel;
    QComboBox* m_instrument;
    QLabel* m_fromLabel;
    QDateEdit* m_from;
    QLabel* m_toLabel;
    QDateEdit* m_to;
    QLabel* m_byLabel;
    QComboBox* m_by;
    QPushButton* m_show;
    QPushButton* m_csv;
    QPushButton* m_n42;
    QPushButton* m_report;
    HistoryChartView* m_chart;
    QTabWidget* m_tabs;
    QTableView* m_sessions;
    QTableView* m_stats;
    TextTable* m_sessionRows;
    TextTable* m_statsRows;
    QLabel* m_message;
    QLabel* m_sourceLabel;
    QComboBox* m_source;
    QPushButton* m_teamButton;
    QLabel* m_teamLine;
    QTimer* m_teamTimer;
    QString m_team;
    std::function<app::TeamState()> m_teamState;
    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_gaveUp = std::make_shared<std::atomic<bool>>(false);
};

} // namespace veltra::forms
