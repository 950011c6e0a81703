#pragma once
// "Общая база…" / "Team database…": the team database this PC sends its history to, as the host,
// port, database, user and the certificate authority that signed the server's certificate; kept
// in the program's own settings file beside prog.ini (veltra.ini), never the password, which
// libpq's password file holds. "Проверить" / "Test" connects in the background and says what it
// found; the dialog stays usable meanwhile.

#include "app/history_view.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;

namespace veltra::forms {

class TeamDialog : public QDialog {
    Q_OBJECT

public:
    TeamDialog(const QString& conninfo, app::Language language, QWidget* parent = nullptr);
    ~TeamDialog() override;

    // The connection string of the fields (empty when no host and no database are given).
    [[nodiscard]] QString conninfo() const;

private:
    [[nodiscard]] QString t(app::HistoryText key) const {
        return app::historyText(key, m_language);
    }
    void test();
    void tested(const QString& what, bool ok);

    app::Language m_language;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_database;
    QLineEdit* m_user;
    QLineEdit* m_authority;
    QPushButton* m_test;
    QLabel* m_answer;
    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_gaveUp = std::make_shared<std::atomic<bool>>(false);
};

// A libpq value quoted as the connection string needs it.
[[nodiscard]] QString conninfoValue(const QString& value);

} // namespace veltra::forms
