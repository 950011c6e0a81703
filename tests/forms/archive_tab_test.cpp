// The archive tab in the window against the simulated instrument through a pseudo-terminal, on
// the offscreen platform: the read, the session arrows with wrap-around, "Сохранить в файле",
// the date format, the chart's navigation, and the erase with its question.
#include "text_fit.h"
#include "window_fixture.h"

#include "archive/archive_image.h"
#include "forms/history_chart_view.h"
#include "forms/history_window.h"
#include "forms/text_table.h"
#include "history/history_store.h"
#include "link/codecs.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <set>

using namespace veltra;

class ArchiveTabTest : public QObject, private testing::WindowFixture {
    Q_OBJECT

private:
    QString cell(int row, int column) { return ui().StringGrid8->item(row, column)->text(); }
    QString stat(int row) { return ui().StringGrid3->item(row, 1)->text(); }
    QCPRange timeRange() { return ui().Chart5->xAxis->range(); }

    // Answers the next question box with the button whose text is given.
    void answerQuestion(const QString& buttonText) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        connect(timer, &QTimer::timeout, this, [buttonText] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Отмена"));
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == buttonText) {
                    b->click();
                    return;
                }
            }
            QFAIL("no such button");
        });
        timer->start();
    }

private slots:
    void init() { QVERIFY(enter()); }
    void cleanup() { leave(); }

    // With a team database named and no server there, the read is stored here and succeeds, the
    // window never waiting on the network; the sender says what waits and why.
    void aReadWithoutTheTeamServerIsKeptHereAndWaits() {
        QVERIFY(start(1));
        context->teamConnection =
            QStringLiteral("host=127.0.0.1 port=1 dbname=team user=pc connect_timeout=2");
        form().startTeamSender();
        ui().PageControl1->setCurrentWidget(ui().TabSheet1);
        form().Button1Click();
        QCOMPARE(form().statusLineText(), QStringLiteral("Прочитано"));
        history::HistoryStore store;
        QVERIFY(store.open(
            context->historyPath.isEmpty() ? form().historyPath() : context->historyPath, false));
        history::Result r;
        QCOMPARE(store.downloads({}, r).size(), std::size_t{1});
        QVERIFY(form().teamSender() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(form().teamSender()->state().tried &&
                                     form().teamSender()->state().last.left.downloads == 1,
                                 20000);
        const auto state = form().teamSender()->state();
        QVERIFY(!state.last.result);
        QVERIFY2(state.last.result.error.contains("the server cannot be reached"),
                 qPrintable(state.last.result.error));
        form().ShowHistoryClick();
        QVERIFY2(form().historyWindow()->teamLabel()->text().startsWith(
                     QStringLiteral("Не отправлено: 1 загрузка — сервер недоступен: ")),
                 qPrintable(form().historyWindow()->teamLabel()->text()));
    }

    void readingShowsSessionOne() {
        QVERIFY(start(1));
        ui().PageControl1->setCurrentWidget(ui().TabSheet1);
        form().Button1Click();
        QCOMPARE(form().statusLineText(), QStringLiteral("Прочитано"));
        QVERIFY(!form().timer1().isActive());
        QVERIFY(ui().ReadProgress->isHidden());
        QVERIFY(ui().ProgressBar2->isHidden());
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 1 из 3"));
        QCOMPARE(cell(0, 2), QStringLiteral("МЭД, мкЗв/ч"));
        QCOMPARE(cell(1, 0), QStringLiteral("1"));
        QVERIFY(cell(1, 1).endsWith(QStringLiteral(" 02/11/26")));
        QCOMPARE(stat(1), QStringLiteral("120"));
        QCOMPARE(stat(0), QStringLiteral(" 1 ч 59 мин"));
        QCOMPARE(form().series12()->dataCount(), 120);
        // The time labels land on whole minutes: 09:00 to 11:00 in steps a clock's labels take,
        // not 09:29 for a tick a hair below 09:30.
        ui().Chart5->replot();
        const QVector<QString> labels = ui().Chart5->xAxis->tickVectorLabels();
        QVERIFY(labels.size() >= 3);
        for (const QString& label : labels) {
            QVERIFY2(label.endsWith(u'0') || label.endsWith(u'5'), qPrintable(label));
        }
        QVERIFY(QFile::exists(QStringLiteral("archive.txt")));
        // 120 samples: 121 rows shown.
        QVERIFY(!ui().StringGrid8->isRowHidden(120));
        QVERIFY(ui().StringGrid8->isRowHidden(121));
    }

    void theArrowsWrapAroundAndWriteTheFileWhenTicked() {
        QVERIFY(start(2));
        form().Button1Click();
        form().BitBtn5Click(); // previous from 1: the last
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 3 of 3"));
        QCOMPARE(cell(0, 2), QStringLiteral("Alpha, 1/(min*cm2)"));
        QVERIFY(!QFile::exists(QStringLiteral("сеанс3.txt")));
        form().BitBtn11Click(); // next from 3: the first
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 1 of 3"));

        ui().CheckBox1->setChecked(true); // writes nothing by itself
        QVERIFY(!QFile::exists(QStringLiteral("сеанс1.txt")));
        form().BitBtn11Click();
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 2 of 3"));
        QFile file(QStringLiteral("сеанс2.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("122 14:00:00 03/11/26 "));
    }

    void theDateFormatIsAppliedOnStepsOnly() {
        QVERIFY(start(1));
        form().Button1Click();
        auto ticker = ui().Chart5->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
        QVERIFY(ticker);
        QCOMPARE(ticker->dateTimeFormat(), QStringLiteral("hh:mm"));
        ui().ComboBox9->setCurrentIndex(2);
        QCOMPARE(ticker->dateTimeFormat(), QStringLiteral("hh:mm")); // not yet
        form().BitBtn11Click();
        QCOMPARE(ticker->dateTimeFormat(), QStringLiteral("hh:mm dd.MM.yy"));
    }

    void zoomAndScrollSurviveStepsUntilTheResetButton() {
        QVERIFY(start(1));
        form().Button1Click();
        const QCPRange whole = timeRange();
        form().BitBtn1Click(); // zoom in on time
        const QCPRange zoomed = timeRange();
        QCOMPARE(zoomed.lower, whole.lower);
        QVERIFY(zoomed.upper < whole.upper);
        form().BitBtn11Click(); // session 2 lies elsewhere in time: the zoom stays
        QCOMPARE(timeRange().lower, zoomed.lower);
        QCOMPARE(timeRange().upper, zoomed.upper);
        form().BitBtn6Click(); // value axis zoom in
        const double top = ui().Chart5->yAxis->range().upper;
        form().Button1Click(); // a new read keeps it too
        QCOMPARE(ui().Chart5->yAxis->range().upper, top);
        form().BitBtn10Click();
        QVERIFY(timeRange().lower != zoomed.lower || timeRange().upper != zoomed.upper);
        QCOMPARE(ui().Chart5->yAxis->range().lower, 0.0);
        // Scrolling the value axis down once is allowed, twice not (the minimum went below 0).
        form().BitBtn9Click();
        const QCPRange once = ui().Chart5->yAxis->range();
        QVERIFY(once.lower < 0.0);
        form().BitBtn9Click();
        QCOMPARE(ui().Chart5->yAxis->range().lower, once.lower);
    }

    void eraseAsksFirstThenClearsTheTab() {
        QVERIFY(start(1));
        form().Button1Click();
        answerQuestion(QStringLiteral("Отмена"));
        form().Button7Click();
        QCOMPARE(simulator->server().stats().writes, 0U);
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 1 из 3"));

        answerQuestion(QStringLiteral("Стереть"));
        form().Button7Click();
        QVERIFY(sim::Simulator::waitFor([&] { return simulator->server().stats().writes == 1; },
                                        std::chrono::seconds(5)));
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" "));
        QVERIFY(cell(1, 0).isEmpty());
        QVERIFY(stat(1).isEmpty());
        QCOMPARE(ui().StringGrid3->item(1, 0)->text(), QStringLiteral("Измерений"));
        QCOMPARE(ui().Label21->text(), QStringLiteral("0%"));
        QCOMPARE(ui().ProgressBar1->value(), 0);
        QCOMPARE(form().series12()->dataCount(), 0);
        form().BitBtn11Click(); // nothing while nothing is loaded
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" "));
    }

    void eraseWithoutAPortTellsAndClearsNothing() {
        QVERIFY(start(1));
        form().Button1Click();
        context->state.portNumber = 9;
        answerQuestion(QStringLiteral("Стереть"));
        form().Button7Click();
        QCOMPARE(form().statusLineText(), QStringLiteral("Невозможно открыть порт"));
        QCOMPARE(ui().Edit2->text(), QStringLiteral(" 1 из 3"));
        QCOMPARE(form().series12()->dataCount(), 120);
    }
    // Two reads of one archive: one download, each record once; the history window shows them
    // all, in both languages, with every text fitting; a file that is not a history is named
    // with its reason and left as it was.
    void eachReadIsKeptInTheHistoryOnceAndTheHistoryWindowShowsIt() {
        QVERIFY(start(1));
        context->historyPath = QDir::current().filePath(QStringLiteral("window-history.sqlite"));
        form().Button1Click();
        form().Button1Click();
        QCOMPARE(form().statusLineText(), QStringLiteral("Прочитано"));
        history::HistoryStore store;
        QVERIFY(store.open(context->historyPath, false).ok());
        history::Result r;
        const auto records = store.records({}, r);
        QCOMPARE(store.downloads({}, r).size(), std::size_t{1});
        // Every sample once, and a session for each session number the walk gives samples (the
        // tab's count can stop below it: trailing blank records take numbers back).
        std::size_t samples = 0;
        std::set<int> sessions;
        archive::walkSessions(context->archive,
                              [&](const archive::ArchiveRecord& record, int session) {
                                  if (record.isSample) {
                                      ++samples;
                                      sessions.insert(session);
                                  }
                              });
        QCOMPARE(records.size(), samples);
        const auto instruments = store.instruments(r);
        QCOMPARE(instruments.size(), std::size_t{1});
        QCOMPARE(instruments[0].deviceType, 4);

        form().ShowHistoryClick();
        forms::HistoryWindow* window = form().historyWindow();
        QVERIFY(window != nullptr && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("История"));
        QCOMPARE(window->view().records, static_cast<int>(records.size()));
        int points = 0;
        for (const app::HistorySeries& s : window->chart()->series()) {
            points += static_cast<int>(s.keys.size());
        }
        QCOMPARE(points, static_cast<int>(records.size()));
        QCOMPARE(window->sessionsRows().rowCount(), static_cast<int>(sessions.size()));
        QVERIFY(window->statsRows().rowCount() > 0);
        QCOMPARE(window->statsRows().text(0, 2), QStringLiteral("МЭД, мкЗв/ч"));
        QCOMPARE(window->fromEdit()->date(),
                 QDate::fromString(records.front().time().left(10), Qt::ISODate));
        for (const app::Language language : {app::Language::russian, app::Language::english}) {
            if (language == app::Language::english) {
                form().English1Click();
                QCOMPARE(window->windowTitle(), QStringLiteral("History"));
                QCOMPARE(window->sessionsRows().headerData(1, Qt::Horizontal, Qt::DisplayRole),
                         QStringLiteral("First record"));
                QCOMPARE(window->statsRows().text(0, 2), QStringLiteral("Dose rate, uSv/h"));
            }
            // Every text of the window exists in the language.
            for (int key = 0; key < app::historyTextCount; ++key) {
                QVERIFY(!app::historyText(static_cast<app::HistoryText>(key), language)
                             .trimmed()
                             .isEmpty());
            }
            testing::TextFit fit(language == app::Language::english ? "[history en]"
                                                                    : "[history ru]");
            fit.check(window);
            QVERIFY2(fit.offences().isEmpty(), qPrintable(testing::describe(fit.offences())));
        }
        const QString csv = QDir::current().filePath(QStringLiteral("history.csv"));
        QVERIFY(window->exportCsv(csv));
        QFile exported(csv);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll().count('\n'), static_cast<qsizetype>(records.size() + 1));

        const QString foreign = QDir::current().filePath(QStringLiteral("not-a-history.sqlite"));
        QFile other(foreign);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("a spreadsheet, not a history\n");
        other.close();
        forms::HistoryWindow refused(foreign, app::Language::english);
        refused.refresh();
        QVERIFY2(
            refused.messageLabel()->text().startsWith(QStringLiteral("Cannot open the history %1: ")
                                                          .arg(QDir::toNativeSeparators(foreign))),
            qPrintable(refused.messageLabel()->text()));
        QVERIFY(!refused.exportCsv(csv));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("a spreadsheet, not a history\n"));
    }
    // The history's chart: a strip per mode present in the range, one above the other on one
    // time axis that every strip follows; a lone high reading among thousands is drawn; a mode
    // with no records in the range has no strip.
    void historyChartHasAStripPerModeAndKeepsEveryPeak() {
        const QString path = QDir::current().filePath(QStringLiteral("strips.sqlite"));
        history::HistoryStore store;
        QVERIFY(store.open(path, true).ok());
        history::Result r;
        const auto instrument = store.instrumentFor(4, QByteArray(20, '\x44'), "strips", r);
        QVERIFY(instrument);
        // Three weeks of one mode each, a record every 4 minutes; one high dose rate.
        for (const auto& [week, mode] : {std::pair{0, 0x00}, {1, 0x80}, {2, 0x40}}) {
            std::vector<std::uint8_t> image(history::imageSize, 0);
            for (int i = 0; i < 799; ++i) {
                const QDateTime t =
                    QDateTime(QDate(2026, 3, 2 + 7 * week), QTime(0, 0), Qt::UTC).addSecs(240 * i);
                std::array<std::uint8_t, 10> b{};
                link::encodeFloat32(b, 0, week == 0 && i == 400 ? 9.0 : 0.1 + 0.001 * (i % 7));
                b[4] = link::encodeBcd(t.time().second());
                b[5] = link::encodeBcd(t.time().minute());
                b[6] = link::encodeBcd(t.time().hour());
                b[7] = static_cast<std::uint8_t>(link::encodeBcd(t.date().day()) | mode);
                b[8] = link::encodeBcd(t.date().month());
                b[9] = link::encodeBcd(t.date().year() - 2000);
                std::copy(b.begin(), b.end(), image.begin() + 10 * i);
            }
            history::Download d;
            d.image = image;
            d.pcTimeUtc = QDateTime(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC);
            QVERIFY(store.store(*instrument, d, r));
        }
        forms::HistoryWindow window(path, app::Language::english);
        window.resize(900, 600);
        window.show();
        window.refresh();
        forms::HistoryChartView* chart = window.chart();
        QCOMPARE(chart->series().size(), std::size_t{3});
        const auto plots = chart->plots();
        QCOMPARE(plots.size(), std::size_t{3});
        for (std::size_t i = 1; i < plots.size(); ++i) {
            QVERIFY(plots[i].top() > plots[i - 1].bottom());
            QCOMPARE(plots[i].left(), plots[0].left());
            QCOMPARE(plots[i].width(), plots[0].width());
        }
        // The peak, nearly 90 times the rest, reaches the top tenth of the dose rate's strip.
        QImage image(chart->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        chart->render(&image);
        const QRectF& doseRate = plots[0];
        bool peak = false;
        for (int x = static_cast<int>(doseRate.left()) + 1; x < doseRate.right() && !peak; ++x) {
            for (int y = static_cast<int>(doseRate.top()) + 2;
                 y < doseRate.top() + doseRate.height() / 10; ++y) {
                const QColor c = image.pixelColor(x, y);
                peak = peak || (c.red() > 200 && c.green() < 80 && c.blue() < 80);
            }
        }
        QVERIFY(peak);
        // Zoom and drag move the one time axis.
        const app::TimeSpan whole = chart->shown();
        QWheelEvent wheel(doseRate.center(), chart->mapToGlobal(doseRate.center()), {}, {0, 120},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QVERIFY(chart->shown().length() < whole.length());
        // The second week holds only beta: one strip.
        window.fromEdit()->setDate(QDate(2026, 3, 9));
        window.toEdit()->setDate(QDate(2026, 3, 10));
        window.refresh();
        QCOMPARE(chart->series().size(), std::size_t{1});
        QCOMPARE(chart->series().front().mode, history::Mode::betaFlux);
        QCOMPARE(chart->plots().size(), std::size_t{1});
    }

    // During a long operation no control of the main window that is still enabled starts device
    // work: every button on every tab is clicked and every menu command that can be reached is
    // triggered, and none of them asks for a group beside the read. A control wired to device
    // work without the registry fails here.
    void noEnabledControlStartsDeviceWorkDuringARead() {
        Options slow;
        slow.turnaround = std::chrono::milliseconds(20);
        QVERIFY(start(1, 4, slow));
        form().show();
        ui().PageControl1->setCurrentWidget(ui().TabSheet1);
        QStringList clicked;
        QTimer during;
        during.setSingleShot(true);
        during.setInterval(300);
        connect(&during, &QTimer::timeout, this, [&] {
            QVERIFY(form().deviceBusy());
            // A question a control asks is answered no.
            QTimer closer;
            connect(&closer, &QTimer::timeout, [] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    modal->close();
                }
            });
            closer.start(10);
            for (QAbstractButton* b : form().findChildren<QAbstractButton*>()) {
                if (b->isEnabled() && b != ui().CancelRead) {
                    clicked << b->objectName();
                    b->click();
                }
            }
            for (QAction* a : form().findChildren<QAction*>()) {
                const bool reachable = ui().MainMenu1->isEnabled() || !a->shortcut().isEmpty();
                if (a->isEnabled() && reachable && !a->menu() && a != ui().N8) {
                    clicked << a->objectName();
                    a->trigger();
                }
            }
            ui().CancelRead->click();
        });
        during.start();
        form().Button1Click();
        QVERIFY2(!clicked.isEmpty(), "nothing was clicked");
        QVERIFY2(form().refusedDeviceWork() == 0, qPrintable(clicked.join(u' ')));
        // The registry gave every control its state back.
        QVERIFY(ui().Button1->isEnabled());
        QVERIFY(ui().N13->isEnabled());
    }

    // A read from an instrument that takes 100 ms before each answer (about 80 s for the
    // archive): the window keeps taking its events, nothing that starts another operation can
    // be reached, and "Отмена", then Esc, end it as a failed read, told in black.
    void cancelEndsASlowReadAndTheWindowKeepsItsEvents() {
        Options slow;
        slow.turnaround = std::chrono::milliseconds(100);
        QVERIFY(start(1, 4, slow));
        form().show();
        ui().PageControl1->setCurrentWidget(ui().TabSheet1);
        const bool active = QTest::qWaitForWindowActive(&form());
        enum class By { button, key, closing };
        for (const By by : {By::button, By::key, By::closing}) {
            if (by == By::key && !active) {
                continue; // no active window on this platform: Esc has nowhere to go
            }
            int ticks = 0;
            bool blocked = false;
            std::size_t requestsAtCancel = 0;
            QTimer alive; // a timer of the interface thread, firing throughout the read
            alive.setInterval(100);
            connect(&alive, &QTimer::timeout, this, [&] {
                if (++ticks == 10) {
                    blocked = ui().CancelRead->isVisible() && !ui().Button1->isEnabled() &&
                              !ui().MainMenu1->isEnabled() &&
                              !ui().PageControl1->tabBar()->isEnabled() && form().deviceBusy();
                    requestsAtCancel = simulator->server().requestLog().size();
                    if (by == By::key) {
                        QTest::keyClick(&form(), Qt::Key_Escape);
                    } else if (by == By::button) {
                        ui().CancelRead->click();
                    } else {
                        form().close(); // cancels first, closes once the read has ended
                    }
                }
            });
            alive.start();
            simulator->server().clearRequestLog();
            form().Button1Click();
            alive.stop();
            QVERIFY(ticks >= 10);
            QVERIFY(blocked);
            QCOMPARE(form().statusLineText(), QStringLiteral("Чтение прервано"));
            QCOMPARE(form().statusLineColour(), QColor(0, 0, 0));
            // Ended at once: at most the request under way and one more went out.
            QVERIFY2(simulator->server().requestLog().size() <= requestsAtCancel + 2,
                     qPrintable(QString::number(simulator->server().requestLog().size())));
            QVERIFY(ui().CancelRead->isHidden());
            QVERIFY(!ui().Button7->isHidden());
            QVERIFY(ui().MainMenu1->isEnabled());
            QVERIFY(ui().ReadProgress->isHidden());
            QCOMPARE(form().series12()->dataCount(), 0);
            QVERIFY(!form().timer1().isActive());
            QVERIFY(!context->archive.loaded);
            QTRY_COMPARE(form().isVisible(), by != By::closing);
        }
    }
};

QTEST_MAIN(ArchiveTabTest)
#include "archive_tab_test.moc"
