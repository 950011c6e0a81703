// The team database against a real PostgreSQL server on 127.0.0.1 (team_server.h): two PCs
// sending overlapping downloads at once give what one history of every image holds; a server
// stopped in the middle of a send loses nothing; a read without a server is kept and sent later;
// TLS names each refusal; only a writer sends and no role changes a record; a database that is
// not ours, or newer, is refused and left as it was; a bad connection string, a silent host and a
// cancelled sync end with a message.
#include "cli_run.h"
#include "history/team_database.h"
#include "link/codecs.h"
#include "sim_fixture.h"
#include "team_server.h"
#include "week_images.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>
#include <numeric>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace veltra;
using e2e::localHistory;
using e2e::runCli;
using e2e::weekImage;

namespace {

e2e::TeamServer* server = nullptr;
QString serverProblem;

class TeamEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static e2e::TeamServer instance;
        if (instance.start(serverProblem)) {
            server = &instance;
        }
    }
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new TeamEnvironment);

QStringList withoutFirstWord(const QString& lines) {
    QStringList out;
    for (const QString& line : lines.split('\n', Qt::SkipEmptyParts)) {
        out << line.section(' ', 1);
    }
    return out;
}

class TeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server == nullptr) {
            GTEST_SKIP() << serverProblem.toStdString();
        }
        database = QStringLiteral("t%1").arg(++count);
        ASSERT_TRUE(server->makeTeamDatabase(database)) << server->lastError().toStdString();
    }
    QString as(const QString& user) const { return server->conninfo(user, database); }
    QString file(const QString& name) const { return dir.filePath(name); }

    static inline int count = 0;
    QString database;
    QTemporaryDir dir;
};

} // namespace

TEST_F(TeamTest, TwoPCsSendingOverlappingDownloadsAtOnceGiveWhatOneHistoryHolds) {
    ASSERT_TRUE(localHistory(file("pc1.sqlite"), "pc1", {0, 1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(localHistory(file("pc2.sqlite"), "pc2", {3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(localHistory(file("all.sqlite"), "one", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    std::vector<history::SyncReport> reports(2);
    {
        std::vector<std::thread> pcs;
        for (int pc = 0; pc < 2; ++pc) {
            pcs.emplace_back([&, pc] {
                history::HistoryStore store;
                store.open(file(pc == 0 ? "pc1.sqlite" : "pc2.sqlite"), history::Access::write);
                reports[static_cast<std::size_t>(pc)] =
                    history::sendToTeam(store, as(pc == 0 ? "pc1" : "pc2"));
            });
        }
        for (std::thread& t : pcs) {
            t.join();
        }
    }
    for (const auto& r : reports) {
        ASSERT_TRUE(r.result) << r.result.error.toStdString();
        EXPECT_EQ(r.downloadsSent, 7);
        EXPECT_TRUE(r.left.none());
    }
    // Each record once, and the same records, sessions and statistics as one history of all.
    for (const char* what : {"records", "sessions", "stats"}) {
        const auto local = runCli({"--history", file("all.sqlite"), "history", what});
        const auto team = runCli({"history", what, "--team", as("viewer")});
        ASSERT_EQ(team.status, cli::exitOk) << team.err.toStdString();
        if (QLatin1String(what) == QLatin1String("sessions")) {
            EXPECT_EQ(withoutFirstWord(team.out), withoutFirstWord(local.out)); // ids differ
        } else {
            EXPECT_EQ(team.out, local.out) << what;
        }
    }
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads"), 14);
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.images"), 10);
    const auto verified = runCli({"history", "verify", "--team", as("viewer")});
    EXPECT_EQ(verified.status, cli::exitOk) << verified.out.toStdString();
}

TEST_F(TeamTest, AServerStoppedInTheMiddleOfASendLosesNothing) {
    std::vector<int> weeks(100);
    std::iota(weeks.begin(), weeks.end(), 0);
    const QString path = file("pc.sqlite");
    ASSERT_TRUE(localHistory(path, "pc1", weeks));
    history::SyncReport report;
    {
        history::HistoryStore store;
        ASSERT_TRUE(store.open(path, history::Access::write));
        report = history::sendToTeam(store, as("pc1"), [](const history::SyncProgress& p) {
            if (p.downloadsSent == 30) {
                server->stop(true); // pg_ctl stop -m immediate
            }
        });
    }
    EXPECT_FALSE(report.result);
    EXPECT_EQ(report.downloadsSent, 30);
    EXPECT_EQ(report.left.downloads, 70);
    ASSERT_TRUE(server->restart());
    // Nothing lost here, no half download there.
    EXPECT_EQ(runCli({"--history", path, "history", "verify"}).status, cli::exitOk);
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads d WHERE NOT EXISTS "
                                       "(SELECT 1 FROM veltra.sightings s WHERE s.download_id = "
                                       "d.id)"),
              0);
    const auto sync = runCli({"--history", path, "history", "sync", "--team", as("pc1")});
    EXPECT_EQ(sync.status, cli::exitOk) << sync.err.toStdString();
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads"), 100);
    const auto local = runCli({"--history", path, "history", "records"});
    const auto team = runCli({"history", "records", "--team", as("viewer")});
    EXPECT_EQ(team.out, local.out);
}

TEST_F(TeamTest, TlsChecksTheServerAndEachRefusalIsNamed) {
    const QString ca = VELTRA_TEST_DATA "/tls/";
    const QString base = QStringLiteral("port=%1 dbname=%2 user=pc1 passfile=%3")
                             .arg(server->port())
                             .arg(database, server->passfile());
    const QString wrong = file("wrong-pass");
    QFile pass(wrong);
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write("*:*:*:viewer:not-the-password\n");
    pass.close();
    QFile::setPermissions(wrong, QFile::ReadOwner | QFile::WriteOwner);
    struct Case {
        QString conninfo;
        QString refusal; // empty: connects
    };
    const std::vector<Case> cases = {
        {"host=127.0.0.1 sslmode=verify-full sslrootcert=" + ca + "ca.pem " + base, {}},
        // No sslmode: a host other than this computer gets verify-full.
        {"host=veltra.example hostaddr=127.0.0.1 sslrootcert=" + ca + "ca.pem " + base,
         "the certificate is not for veltra.example"},
        {"host=127.0.0.1 sslmode=verify-full sslrootcert=" + ca + "other-ca.pem " + base,
         "the server's certificate is not signed by the authority given"},
        // A password file with another password.
        {QStringLiteral("host=127.0.0.1 sslmode=verify-full sslrootcert=%1ca.pem port=%2 "
                        "dbname=%3 user=viewer passfile=%4")
             .arg(ca)
             .arg(server->port())
             .arg(database, wrong),
         "password authentication failed for user \"viewer\""},
    };
    for (const Case& c : cases) {
        const auto r = runCli({"history", "instruments", "--team", c.conninfo});
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(r.status, cli::exitOk) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.status, cli::exitFailure);
            EXPECT_TRUE(r.err.contains(c.refusal)) << r.err.toStdString();
        }
    }
}

TEST_F(TeamTest, OnlyAWriterSendsAndNoRoleChangesOrDeletesARecord) {
    ASSERT_TRUE(localHistory(file("pc.sqlite"), "pc1", {0, 1}));
    const auto refused =
        runCli({"--history", file("pc.sqlite"), "history", "sync", "--team", as("viewer")});
    EXPECT_EQ(refused.status, cli::exitFailure);
    EXPECT_TRUE(refused.err.contains("role viewer may not write to the team database"))
        << refused.err.toStdString();
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.instruments"), 0);
    ASSERT_EQ(
        runCli({"--history", file("pc.sqlite"), "history", "sync", "--team", as("pc1")}).status,
        cli::exitOk);
    for (const QString user : {"pc1", "viewer"}) {
        history::pg::Connection c;
        ASSERT_TRUE(c.open(as(user), 10)) << user.toStdString();
        for (const char* sql :
             {"DELETE FROM veltra.records", "UPDATE veltra.records SET value = 0",
              "DELETE FROM veltra.downloads", "UPDATE veltra.downloads SET failures = 0",
              "UPDATE veltra.images SET image = image", "DELETE FROM veltra.sightings",
              "UPDATE veltra.instruments SET identity = NULL", "TRUNCATE veltra.records"}) {
            const auto s = c.exec(sql);
            EXPECT_EQ(s.sqlState, "42501") << user.toStdString() << ": " << sql;
        }
        const auto rename = c.exec("UPDATE veltra.instruments SET name = 'Kit B'");
        EXPECT_EQ(rename.ok, user == QLatin1String("pc1")) << rename.message.toStdString();
    }
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads"), 2);
}

TEST_F(TeamTest, ADatabaseThatIsNotOursOrNewerIsRefusedAndLeftAsItWas) {
    const QString foreign = database + "f";
    ASSERT_TRUE(server->makeTeamDatabase(foreign, false));
    ASSERT_TRUE(server->admin(foreign, "CREATE SCHEMA veltra; CREATE TABLE veltra.records(x "
                                       "text); INSERT INTO veltra.records VALUES ('theirs')"));
    const QString plain = database + "p";
    ASSERT_TRUE(server->makeTeamDatabase(plain, false));
    ASSERT_TRUE(server->admin(database, "UPDATE veltra.version SET version = 99"));
    ASSERT_TRUE(localHistory(file("pc.sqlite"), "pc1", {0}));
    struct Case {
        QString db;
        QString said;
    };
    for (const Case& c : {Case{foreign, "not a Veltra team database (its schema veltra is "
                                        "another program's)"},
                          Case{plain, "not a Veltra team database (it has no schema veltra"},
                          Case{database, "made by a newer Veltra (team database version 99"}}) {
        const QString admin = server->adminConninfo(c.db);
        const auto read = runCli({"history", "records", "--team", admin});
        EXPECT_EQ(read.status, cli::exitFailure);
        EXPECT_TRUE(read.err.contains(c.said)) << read.err.toStdString();
        const auto sent =
            runCli({"--history", file("pc.sqlite"), "history", "sync", "--team", admin});
        EXPECT_EQ(sent.status, cli::exitFailure) << sent.out.toStdString();
        if (c.db != plain) {
            EXPECT_EQ(runCli({"team", "init", admin}).status, cli::exitFailure);
        }
    }
    EXPECT_EQ(server->number(foreign, "SELECT count(*) FROM veltra.records"), 1);
    EXPECT_EQ(server->number(foreign, "SELECT count(*) FROM pg_tables WHERE schemaname = "
                                      "'veltra'"),
              1);
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads"), 0);
    // A current schema: init changes nothing.
    ASSERT_TRUE(server->admin(database, "UPDATE veltra.version SET version = 1"));
    const auto again = runCli({"team", "init", server->adminConninfo(database)});
    EXPECT_EQ(again.status, cli::exitOk);
    EXPECT_TRUE(again.out.contains("nothing changed"));
}

TEST_F(TeamTest, ABadConnectionStringASilentHostAndACancelEndWithAMessage) {
    ASSERT_TRUE(localHistory(file("pc.sqlite"), "pc1", {0, 1, 2}));
    const auto garbage = runCli({"history", "records", "--team", "host=127.0.0.1 port"});
    EXPECT_EQ(garbage.status, cli::exitFailure);
    EXPECT_TRUE(garbage.err.contains("not a connection string libpq takes"))
        << garbage.err.toStdString();
    const auto password = runCli({"history", "records", "--team", as("pc1") + " password=x"});
    EXPECT_TRUE(password.err.contains("a password is never given")) << password.err.toStdString();
    // A host that takes the connection and never answers: ended by connect_timeout.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t n = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &n);
    const auto hung = runCli({"history", "records", "--team",
                              QStringLiteral("host=127.0.0.1 port=%1 dbname=x connect_timeout=1")
                                  .arg(ntohs(a.sin_port))});
    ::close(silent);
    EXPECT_EQ(hung.status, cli::exitFailure);
    EXPECT_TRUE(hung.err.contains("the server cannot be reached: no answer within 1 s"))
        << hung.err.toStdString();
    // A sync waiting on the server (a lock another session holds) ends when cancelled.
    history::pg::Connection holder;
    ASSERT_TRUE(holder.open(server->adminConninfo(database), 10));
    ASSERT_TRUE(holder.exec("BEGIN; LOCK TABLE veltra.images IN ACCESS EXCLUSIVE MODE"));
    std::atomic<bool> cancel{false};
    history::SyncReport report;
    std::thread sync([&] {
        history::HistoryStore store;
        store.open(file("pc.sqlite"), history::Access::write);
        report = history::sendToTeam(store, as("pc1"), {}, [&] { return cancel.load(); });
    });
    ASSERT_TRUE(sim::Simulator::waitFor(
        [&] {
            return server->number(database, "SELECT count(*) FROM pg_stat_activity WHERE "
                                            "wait_event_type = 'Lock'") > 0;
        },
        std::chrono::seconds(20)));
    cancel = true;
    sync.join();
    holder.exec("ROLLBACK");
    EXPECT_FALSE(report.result);
    EXPECT_EQ(report.left.downloads, 3);
    EXPECT_EQ(server->number(database, "SELECT count(*) FROM veltra.downloads"), 0);
}

// Without a server the tool's read is kept here and succeeds; a later sync sends it.
class TeamReadTest : public e2e::SimFixture {};

TEST_F(TeamReadTest, AReadWithoutTheServerIsKeptAndSentWhenItIsThere) {
    if (server == nullptr) {
        GTEST_SKIP() << serverProblem.toStdString();
    }
    ASSERT_TRUE(server->makeTeamDatabase("reads"));
    QTemporaryDir dir;
    const QString history = dir.filePath("history.sqlite");
    const QString away = QStringLiteral("host=127.0.0.1 port=1 dbname=reads user=pc1 "
                                        "connect_timeout=2");
    const auto read =
        runCli({"--port", QString::fromStdString(simulator->devicePath()), "archive", "read",
                "--history", history, "--team", away, dir.filePath("image.bin")});
    EXPECT_EQ(read.status, cli::exitOk) << read.err.toStdString();
    EXPECT_TRUE(read.err.contains("not sent to the team database yet (1 downloads"))
        << read.err.toStdString();
    const auto sync = runCli(
        {"--history", history, "history", "sync", "--team", server->conninfo("pc1", "reads")});
    EXPECT_EQ(sync.status, cli::exitOk) << sync.err.toStdString();
    EXPECT_EQ(server->number("reads", "SELECT count(*) FROM veltra.downloads"), 1);
}
