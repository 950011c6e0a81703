#pragma once
// A real PostgreSQL 15 server for the team database's tests: a cluster made in a temporary
// folder, listening on a free port of 127.0.0.1 with TLS (the test authority's certificate for
// 127.0.0.1 and localhost) and scram-sha-256 logins, and on a socket in its folder for the
// tests' own superuser work. Its logins: pc1 and pc2 (veltra_writer), viewer (veltra_reader),
// each with a password in a libpq password file of the folder. initdb and the server refuse to
// run as root: as root they run as the unprivileged postgres user Debian's package makes.

#include "history/postgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltra::e2e {

class TeamServer {
public:
    static QString binaries() {
        for (const char* version : {"15", "16", "17"}) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + "/initdb")) {
                return bin;
            }
        }
        return {};
    }

    ~TeamServer() { stop(); }

    // Makes and starts the cluster; false with why.
    bool start(QString& why) {
        if (binaries().isEmpty()) {
            why = "no PostgreSQL server (Debian: postgresql)";
            return false;
        }
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/veltra-pg-XXXXXX");
        const QString root = m_dir->path();
        m_port = freePort();
        if (!run(binaries() + "/initdb",
                 {"-D", data(), "-U", "postgres", "-A", "trust", "--no-sync", "-E", "UTF8",
                  "--locale=C.UTF-8"},
                 why)) {
            return false;
        }
        // TLS: the test authority's certificate for 127.0.0.1; the key the server's own.
        for (const auto& [from, to] :
             {std::pair{"server.pem", "server.crt"}, std::pair{"server.key", "server.key"}}) {
            QFile::copy(QStringLiteral(VELTRA_TEST_DATA "/tls/") + from, data() + "/" + to);
        }
        QFile conf(data() + "/postgresql.conf");
        conf.open(QIODevice::Append);
        conf.write(QStringLiteral("port = %1\nlisten_addresses = '127.0.0.1'\n"
                                  "unix_socket_directories = '%2'\nssl = on\nfsync = off\n"
                                  "max_connections = 60\n")
                       .arg(m_port)
                       .arg(root)
                       .toUtf8());
        conf.close();
        QFile hba(data() + "/pg_hba.conf");
        hba.open(QIODevice::WriteOnly | QIODevice::Truncate);
        hba.write("local all postgres trust\n"
                  "host all all 127.0.0.1/32 scram-sha-256\n");
        hba.close();
        giveToServerUser(root, why);
        if (!pgCtl({"start", "-w", "-l", root + "/log"}, why)) {
            return false;
        }
        // The logins, their roles being made by 'team init' in each database; passwords in a
        // password file of libpq's.
        QFile pass(passfile());
        pass.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const char* user : {"pc1", "pc2", "viewer"}) {
            if (!admin("postgres", QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'pw-%1'")
                                       .arg(QString::fromLatin1(user)))) {
                why = "cannot make the logins: " + m_lastError;
                return false;
            }
            pass.write(QStringLiteral("127.0.0.1:%1:*:%2:pw-%2\n")
                           .arg(m_port)
                           .arg(QString::fromLatin1(user))
                           .toUtf8());
        }
        pass.close();
        QFile::setPermissions(passfile(), QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }

    // A database made a team database, with pc1 and pc2 writers and viewer a reader.
    bool makeTeamDatabase(const QString& name, bool init = true) {
        if (!admin("postgres", QStringLiteral("CREATE DATABASE %1").arg(name))) {
            return false;
        }
        if (!init) {
            return true;
        }
        QProcess tool;
        tool.start(QStringLiteral(VELTRA_CLI_BINARY), {"team", "init", adminConninfo(name)});
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
            m_lastError = QString::fromUtf8(tool.readAllStandardError());
            return false;
        }
        return admin(name, "GRANT veltra_writer TO pc1, pc2; GRANT veltra_reader TO viewer");
    }

    // A login's connection string, over TCP with the certificate checked.
    [[nodiscard]] QString conninfo(const QString& user, const QString& db) const {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 passfile=%4 "
                              "sslmode=verify-full sslrootcert=%5")
            .arg(m_port)
            .arg(db, user, passfile(), QStringLiteral(VELTRA_TEST_DATA "/tls/ca.pem"));
    }
    // The superuser's, over the socket.
    [[nodiscard]] QString adminConninfo(const QString& db) const {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres")
            .arg(m_dir->path())
            .arg(m_port)
            .arg(db);
    }

    // Runs SQL as the superuser; false with the server's message in lastError().
    bool admin(const QString& db, const QString& sql, history::pg::Result* out = nullptr) {
        history::pg::Connection c;
        history::pg::Status s = c.open(adminConninfo(db), 10);
        if (s) {
            s = c.exec(sql.toUtf8().constData(), {}, out);
        }
        m_lastError = s.message;
        return s.ok;
    }
    // One number a query of the superuser's gives.
    long long number(const QString& db, const QString& sql) {
        history::pg::Result r;
        return admin(db, sql, &r) && r.rows() > 0 ? r.integer(0, 0) : -1;
    }

    bool stop(bool immediate = false) {
        QString why;
        return m_dir != nullptr &&
               pgCtl({"stop", "-m", immediate ? "immediate" : "fast", "-w"}, why);
    }
    bool restart() {
        QString why;
        return pgCtl({"start", "-w", "-l", m_dir->path() + "/log"}, why);
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString passfile() const { return m_dir->path() + "/pgpass"; }
    [[nodiscard]] const QString& lastError() const { return m_lastError; }

private:
    [[nodiscard]] QString data() const { return m_dir->path() + "/data"; }

    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        ::close(s);
        return ntohs(a.sin_port);
    }

    static bool asRoot() { return ::geteuid() == 0; }

    // The folder and its files to the server's user (as root); the key kept to it alone.
    void giveToServerUser(const QString& root, QString& why) {
        QFile::setPermissions(data() + "/server.key", QFile::ReadOwner | QFile::WriteOwner);
        if (asRoot()) {
            QProcess::execute("chown", {"-R", "postgres:postgres", root});
        }
        (void)why;
    }

    bool run(const QString& program, const QStringList& arguments, QString& why) {
        QProcess p;
        if (asRoot()) {
            QProcess::execute("chown", {"postgres:postgres", m_dir->path()});
            p.start("runuser", QStringList{"-u", "postgres", "--", program} + arguments);
        } else {
            p.start(program, arguments);
        }
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            why = program + ": " + QString::fromUtf8(p.readAllStandardError()).trimmed();
            return false;
        }
        return true;
    }

    bool pgCtl(const QStringList& arguments, QString& why) {
        return run(binaries() + "/pg_ctl", QStringList{"-D", data()} + arguments, why);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = 0;
    QString m_lastError;
};

} // namespace veltra::e2e
