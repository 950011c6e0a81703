#include "forms/team_dialog.h"

#include "history/team_database.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

namespace veltra::forms {

namespace {

using T = app::HistoryText;

QString valueOf(const QString& conninfo, const char* keyword) {
    QString value;
    QString why;
    history::pg::conninfoValue(conninfo, keyword, value, why);
    return value;
}

// Where libpq looks for the password file on this system.
QString passwordFile() {
#ifdef _WIN32
    return QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf");
#else
    return QStringLiteral("~/.pgpass");
#endif
}

} // namespace

QString conninfoValue(const QString& value) {
    if (!value.isEmpty() && !value.contains(u' ') && !value.contains(u'\'') &&
        !value.contains(u'\\')) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

TeamDialog::TeamDialog(const QString& conninfo, app::Language language, QWidget* parent)
    : QDialog(parent), m_language(language), m_host(new QLineEdit(this)),
      m_port(new QSpinBox(this)), m_database(new QLineEdit(this)), m_user(new QLineEdit(this)),
      m_authority(new QLineEdit(this)), m_test(new QPushButton(this)), m_answer(new QLabel(this)) {
    setObjectName(QStringLiteral("TeamDialog"));
    setWindowTitle(t(T::teamDatabase));
    m_host->setText(valueOf(conninfo, "host"));
    m_port->setRange(1, 65535);
    const int port = valueOf(conninfo, "port").toInt();
    m_port->setValue(port > 0 ? port : 5432);
    m_database->setText(valueOf(conninfo, "dbname"));
    m_user->setText(valueOf(conninfo, "user"));
    m_authority->setText(QDir::toNativeSeparators(valueOf(conninfo, "sslrootcert")));
    m_host->setMinimumWidth(m_host->fontMetrics().horizontalAdvance(QString(34, u'm')));

    auto* browse = new QPushButton(t(T::browse), this);
    auto* authority = new QHBoxLayout;
    authority->addWidget(m_authority, 1);
    authority->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(t(T::teamHost), m_host);
    form->addRow(t(T::teamPort), m_port);
    form->addRow(t(T::teamName), m_database);
    form->addRow(t(T::teamUser), m_user);
    form->addRow(t(T::teamAuthority), authority);

    auto* note = new QLabel(t(T::passwordNote).arg(passwordFile()), this);
    note->setWordWrap(true);
    m_answer->setWordWrap(true);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_answer->setMinimumHeight(3 * m_answer->fontMetrics().lineSpacing());
    m_test->setText(t(T::test));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_test, QDialogButtonBox::ActionRole);
    buttons->addButton(t(T::ok), QDialogButtonBox::AcceptRole);
    buttons->addButton(t(T::cancel), QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_answer);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, t(T::teamAuthority),
                                                          m_authority->text(), t(T::certificates));
        if (!file.isEmpty()) {
            m_authority->setText(QDir::toNativeSeparators(file));
        }
    });
    connect(m_test, &QPushButton::clicked, this, &TeamDialog::test);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TeamDialog::~TeamDialog() {
    // A test under way gives up at its next tenth of a second.
    *m_gaveUp = true;
    if (m_thread != nullptr) {
        m_thread->wait();
    }
}

QString TeamDialog::conninfo() const {
    if (m_host->text().trimmed().isEmpty() && m_database->text().trimmed().isEmpty()) {
        return {};
    }
    QStringList parts;
    const auto add = [&](const char* keyword, const QString& value) {
        if (!value.trimmed().isEmpty()) {
            parts << QString::fromLatin1(keyword) + u'=' + conninfoValue(value.trimmed());
        }
    };
    add("host", m_host->text());
    add("port", QString::number(m_port->value()));
    add("dbname", m_database->text());
    add("user", m_user->text());
    add("sslrootcert", QDir::fromNativeSeparators(m_authority->text()));
    return parts.join(u' ');
}

void TeamDialog::test() {
    if (m_thread != nullptr) {
        return;
    }
    m_test->setEnabled(false);
    m_answer->setStyleSheet({});
    m_answer->setText(t(T::testing));
    const QString conninfo = this->conninfo();
    auto gaveUp = m_gaveUp;
    auto answer = std::make_shared<std::pair<QString, bool>>();
    m_thread = QThread::create([conninfo, gaveUp, answer] {
        history::TeamDatabase team;
        const history::Result r = team.open(conninfo, history::TeamDatabase::Use::read,
                                            [gaveUp] { return gaveUp->load(); });
        *answer = {r ? team.key().database + u'\n' + team.connection().host() : r.error, r.ok()};
    });
    connect(m_thread, &QThread::finished, this, [this, answer] {
        m_thread->deleteLater();
        m_thread = nullptr;
        tested(answer->first, answer->second);
    });
    m_thread->start();
}

void TeamDialog::tested(const QString& what, bool ok) {
    m_test->setEnabled(true);
    m_answer->setStyleSheet(ok ? QString() : QStringLiteral("color: rgb(255, 0, 0)"));
    m_answer->setText(ok ? t(T::connected).arg(what.section(u'\n', 0, 0), what.section(u'\n', 1))
                         : what);
}

} // namespace veltra::forms
