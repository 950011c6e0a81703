// The measurement report read back as a user's tools read it (poppler's pdftotext, pdffonts,
// pdfinfo): in Russian and in English it holds the instrument, the period, every session's
// figures, every statistic and every download's SHA-256 as the tool's own commands give them,
// and the SHA-256 of the CSV export of the same period; every font is embedded with a Unicode
// map; the pages are A4. An empty period is a report that says so; a file that cannot be written
// leaves nothing. The tool runs as its own process: a report needs its graphics.
#include "cli_run.h"
#include "week_images.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltra;

namespace {

struct Ran {
    int status = -1;
    QString out, err;
};

Ran run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Ran r;
    if (p.waitForFinished(120000)) {
        r.status = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Ran tool(const QStringList& args) {
    return run(QStringLiteral(VELTRA_CLI_BINARY), args);
}

// "2026-03-05T08:00:00" as the report writes it: "05.03.2026 08:00:00".
QString shown(const QString& iso) {
    return QStringLiteral("%1.%2.%3 %4")
        .arg(iso.mid(8, 2), iso.mid(5, 2), iso.left(4), iso.mid(11));
}

// A value as the report writes it: four significant digits, here with a point.
QString four(double v) {
    return QString::number(v, 'g', 4);
}

QList<QJsonObject> jsonLines(const QString& out) {
    QList<QJsonObject> lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    }
    return lines;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"pdftotext", "pdffonts", "pdfinfo"}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                GTEST_SKIP() << "no " << program << " (Debian: poppler-utils)";
            }
        }
        ASSERT_TRUE(e2e::localHistory(history, "pc1", {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
    QTemporaryDir dir;
    QString history = dir.filePath("history.sqlite");
};

} // namespace

TEST_F(ReportTest, AReportReadsBackAsTheToolsOwnFiguresInBothLanguages) {
    const QStringList period = {"--from", "2026-01-20", "--to", "2026-02-20"};
    const QStringList base = QStringList{"--history", history} + period;
    const auto sessions =
        jsonLines(e2e::runCli(base + QStringList{"history", "sessions", "--json"}).out);
    const auto stats = jsonLines(e2e::runCli(base + QStringList{"history", "stats", "--json"}).out);
    const auto downloads =
        jsonLines(e2e::runCli(base + QStringList{"history", "downloads", "--json"}).out);
    ASSERT_FALSE(downloads.isEmpty());
    ASSERT_FALSE(sessions.isEmpty());
    ASSERT_FALSE(stats.isEmpty());
    const QString csv = dir.filePath("same.csv");
    ASSERT_EQ(e2e::runCli(base + QStringList{"history", "export", "--csv", csv}).status,
              cli::exitOk);
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QString csvSha =
        QCryptographicHash::hash(csvFile.readAll(), QCryptographicHash::Sha256).toHex();

    for (const char* language : {"ru", "en"}) {
        const QString pdf = dir.filePath(QStringLiteral("report-%1.pdf").arg(language));
        const Ran made =
            tool(base + QStringList{"history", "report", "--pdf", pdf, "--language", language});
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
        const Ran info = run("pdfinfo", {pdf});
        EXPECT_TRUE(info.out.contains(QRegularExpression("Page size:.*\\(A4\\)")))
            << info.out.toStdString();
        const QString pages = QRegularExpression("Pages:\\s+(\\d+)").match(info.out).captured(1);
        EXPECT_TRUE(made.out.contains(": " + pages + " pages")) << made.out.toStdString();
        const Ran fonts = run("pdffonts", {pdf});
        const QStringList fontLines = fonts.out.split('\n', Qt::SkipEmptyParts).mid(2);
        ASSERT_FALSE(fontLines.isEmpty());
        for (const QString& line : fontLines) {
            // name type encoding emb sub uni: embedded, with a Unicode map.
            EXPECT_TRUE(line.contains(QRegularExpression("\\byes\\s+(yes|no)\\s+yes\\b")))
                << line.toStdString();
        }
        const QString text = run("pdftotext", {"-layout", pdf, "-"}).out;
        EXPECT_TRUE(text.contains(QLatin1String(language) == QLatin1String("ru")
                                      ? QStringLiteral("Отчёт об измерениях")
                                      : QStringLiteral("Measurement report")));
        EXPECT_TRUE(text.contains("ТР-403 5A5A"));
        EXPECT_TRUE(text.contains("20.01.2026 — 20.02.2026"));
        const QStringList lines = text.split('\n');
        const auto lineWith = [&](const QStringList& parts) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return std::all_of(parts.begin(), parts.end(),
                                   [&](const QString& p) { return line.contains(p); });
            });
        };
        for (const QJsonObject& s : sessions) {
            EXPECT_TRUE(lineWith({shown(s["first"].toString()), shown(s["last"].toString()),
                                  " " + QString::number(s["records"].toInt()) + " "}))
                << s["first"].toString().toStdString();
        }
        for (const QJsonObject& s : stats) {
            const QString day = s["period"].toString();
            EXPECT_TRUE(lineWith({day.mid(8, 2) + '.' + day.mid(5, 2) + '.' + day.left(4),
                                  " " + QString::number(s["count"].toInt()) + " ",
                                  four(s["minimum"].toDouble()), four(s["maximum"].toDouble()),
                                  four(s["mean"].toDouble())}))
                << day.toStdString();
        }
        for (const QJsonObject& d : downloads) {
            EXPECT_TRUE(text.contains(d["sha256"].toString())) << d["download"].toInt();
        }
        EXPECT_TRUE(text.contains(csvSha));
    }
}

TEST_F(ReportTest, AnEmptyPeriodSaysSoAndAnUnwritableFileLeavesNothing) {
    const QString pdf = dir.filePath("empty.pdf");
    const Ran empty = tool({"--history", history, "history", "report", "--pdf", pdf, "--from",
                            "2030-01-01", "--language", "en"});
    ASSERT_EQ(empty.status, 0) << empty.err.toStdString();
    EXPECT_TRUE(
        run("pdftotext", {pdf, "-"})
            .out.contains("The history holds no records of this instrument in this period"));
    const Ran refused = tool({"--history", history, "history", "report", "--pdf",
                              dir.filePath("no/such/folder/report.pdf")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("cannot write")) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/report.pdf")));
}
