#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "gui/main_window.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/portal_app.h"
#include "support/run_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The program as main() builds it, signed in to the simulated portal, with plan P over
// the given listings.
PortalApp::Setup planOver(const QString& ids)
{
    PortalApp::Setup setup;
    setup.listings = { QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103") };
    setup.planIds = ids;
    return setup;
}

} // namespace

class TestRunControl : public QObject
{
    Q_OBJECT
private slots:
    void startRunsUntilStop();
    void closingDuringRequestEndsProgram();
    void closingDuringSlowRequestEndsAtOnce_data();
    void closingDuringSlowRequestEndsAtOnce();
    void startDuringFillSeesEveryPlan();
};

void TestRunControl::startRunsUntilStop()
{
    PortalApp run(planOver(QStringLiteral("101")));
    QVERIFY(run.started);
    bool disabledWhileRunning = false;
    run.fixture.clock.setOnWait([&] {
        disabledWhileRunning = !run.window()->startButton()->isEnabled();
        if (run.fixture.clock.now() >= QDateTime(QDate(2026, 3, 5), QTime(8, 0, 5)))
            QTest::mouseClick(run.window()->stopButton(), Qt::LeftButton);
    });
    QTest::mouseClick(run.window()->startButton(), Qt::LeftButton);
    WaitForRunEnd(*run.fixture.app->runLoop());
    run.fixture.clock.setOnWait({});

    QVERIFY(disabledWhileRunning);
    QCOMPARE(run.refreshedIds(), QStringList { QStringLiteral("101") });
    QVERIFY(run.window()->logText().endsWith(QStringLiteral("08:00:00  P 正在刷新\r\n08:00:00  P 101  成功\r\n")));
    QCOMPARE(run.window()->statusPanel(1), QStringLiteral("任务已经停止"));
    QCOMPARE(run.window()->statusPanel(2), QStringLiteral("今日发布:1"));
    QCOMPARE(run.window()->planRowCell(0, 3), QStringLiteral("1"));
    QVERIFY(run.window()->startButton()->isEnabled());
    QCOMPARE(run.fixture.app->runLoop()->runFlag(), 0);
}

void TestRunControl::closingDuringRequestEndsProgram()
{
    PortalApp run(planOver(QStringLiteral("101,102,103")));
    QVERIFY(run.started);
    // As main() does: only the confirmed close ends the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(run.fixture.app.get(), &Application::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    run.sim.setResponseDelay(300);
    run.fixture.messages.yesAnswer = true;
    // The answer comes 300 ms after the request, in real time: the close's grace (a
    // second in the program) must not pass on the fake clock before it.
    run.fixture.clock.setRealWaits(true);
    run.fixture.app->runLoop()->setCloseGraceMs(60 * 1000);

    QElapsedTimer safety;
    safety.start();
    run.fixture.clock.setOnWait([&] {
        // Only reached when closing failed to end the loop.
        if (safety.elapsed() > 20000)
            run.fixture.app->runLoop()->Stop();
    });
    QString logAtClose;
    QTimer::singleShot(
        0, run.window()->startButton(), [&] { QTest::mouseClick(run.window()->startButton(), Qt::LeftButton); });
    QTimer::singleShot(100, run.window(), [&] {
        run.window()->close();
        logAtClose = run.window()->logText();
    });
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
    const int exitCode = QCoreApplication::exec();
    run.fixture.clock.setOnWait({});

    QCOMPARE(exitCode, 0);
    QVERIFY(run.fixture.messages.questions.contains(QStringLiteral("确认要关闭软件吗？")));
    QVERIFY(safety.elapsed() < 20000);
    // The window outlived the handler, was left alone after the close, and nothing was
    // sent after the request that was under way.
    QVERIFY(run.window());
    QVERIFY(!logAtClose.isEmpty());
    QCOMPARE(run.window()->logText(), logAtClose);
    QCOMPARE(run.refreshedIds(), QStringList { QStringLiteral("101") });
    QVERIFY(!run.fixture.app->runLoop()->isRunning());
    // The refresh the portal confirmed after the close is counted, and the next start
    // goes on after it.
    QCOMPARE(run.fixture.app->store().ReadDailyTotal(), 1);
    QCOMPARE(run.fixture.app->store().LoadPlan(QStringLiteral("P")).progress, QStringLiteral("101"));
}

// The portal takes its time: closing gives the request up, ends the program at once and
// lets nothing of the closed window come back, neither the window through the hot key
// nor a message about the answer that was under way.
void TestRunControl::closingDuringSlowRequestEndsAtOnce_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("delayMs");
    // The answer comes only long after the close.
    QTest::newRow("answer still under way") << true << 20000;
    // "请先登录" arrives while the closing question is still open.
    QTest::newRow("signed out, answer during the question") << false << 200;
}

void TestRunControl::closingDuringSlowRequestEndsAtOnce()
{
    QFETCH(bool, signedIn);
    QFETCH(int, delayMs);
    PortalApp run(planOver(QStringLiteral("101,102")));
    QVERIFY(run.started);
    QApplication::setQuitOnLastWindowClosed(false);
    connect(run.fixture.app.get(), &Application::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!signedIn)
        run.sim.signOutAll();
    run.sim.setResponseDelay(delayMs);
    run.fixture.messages.yesAnswer = true;

    bool hotkeyHeldAfterClose = true;
    bool shownAgain = false;
    QStringList messagesAtClose;
    QElapsedTimer sinceClose;
    QTimer::singleShot(
        0, run.window()->startButton(), [&] { QTest::mouseClick(run.window()->startButton(), Qt::LeftButton); });
    QTimer::singleShot(100, run.window(), [&] {
        if (!signedIn) {
            // The answer reaches the program while the question is on the screen.
            QTest::qWait(delayMs + 1000);
        }
        messagesAtClose = run.fixture.messages.messages;
        run.window()->close();
        sinceClose.start();
        hotkeyHeldAfterClose = !run.fixture.hotkey.held.isEmpty();
        run.fixture.hotkey.press(7);
        shownAgain = run.window()->isVisible();
    });
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
    const int exitCode = QCoreApplication::exec();

    QCOMPARE(exitCode, 0);
    QVERIFY(sinceClose.isValid());
    // Well before the portal would have answered.
    QVERIFY2(sinceClose.elapsed() < 5000, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(!hotkeyHeldAfterClose);
    QVERIFY(!shownAgain);
    QVERIFY(run.window() && !run.window()->isVisible());
    // An answer that came while the window was still open is told as always (the run no
    // longer waits for the close); nothing comes after the close.
    QCOMPARE(run.fixture.messages.messages, messagesAtClose);
    if (signedIn)
        QCOMPARE(messagesAtClose, QStringList());
    else
        QVERIFY(!messagesAtClose.isEmpty()
            && messagesAtClose.count(QStringLiteral("您未登录账号")) == messagesAtClose.size());
    if (signedIn)
        QCOMPARE(run.refreshedIds(), QStringList { QStringLiteral("101") });
    else
        QCOMPARE(run.refreshedIds().first(), QStringLiteral("101"));
    QCOMPARE(run.fixture.app->store().ReadDailyTotal(), 0);
    QVERIFY(!run.fixture.app->runLoop()->isRunning());
    // The listing that was on its way is not sent again at the next start.
    if (signedIn)
        QCOMPARE(run.fixture.app->store().LoadPlan(QStringLiteral("P")).progress, QStringLiteral("101"));
}

QTEST_MAIN(TestRunControl)
// "开始操作" pressed while a long plan list is still being shown (the window shows it in
// chunks and handles events between them, so the run starts inside the fill): the run
// walks the whole list from its first pass, and serves a plan of the last chunk.
void TestRunControl::startDuringFillSeesEveryPlan()
{
    AppFixture fixture;
    constexpr int plans = 100000;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"filling"_s);
        db.setDatabaseName(fixture.dir.databasePath());
        QVERIFY(db.open());
        db.transaction();
        QSqlQuery q(db);
        q.prepare(u"insert into data (nick, id, times, sort, sort1, numall) values (?, '101', ?, '1', '1', '1')"_s);
        for (int i = 0; i < plans; ++i) {
            q.addBindValue(u"方案%1"_s.arg(i));
            q.addBindValue(i + 1 == plans ? u"08:00"_s : u"09:00"_s);
            QVERIFY(q.exec());
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"filling"_s);
    fixture.clock.set(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    QVERIFY(fixture.app->start());
    MainWindow* window = fixture.app->mainWindow();
    int rowsAtFirstPass = -1;
    fixture.clock.setOnWait([&] {
        if (rowsAtFirstPass < 0)
            rowsAtFirstPass = int(fixture.app->planList().planRowNames().size());
        fixture.app->runLoop()->Stop();
    });
    int rowsAtStart = -1;
    // The press comes with the first events the fill lets through.
    QTimer::singleShot(0, window, [&] {
        rowsAtStart = window->planRowCount();
        window->startButton()->click();
        // A success of a plan whose row is not shown yet: the row shows it once it is.
        window->ShowPlanToday(u"方案%1"_s.arg(plans - 1), 7);
    });
    window->FillPlanList();
    WaitForRunEnd(*fixture.app->runLoop());
    QVERIFY2(rowsAtStart >= 0 && rowsAtStart < plans, qPrintable(QString::number(rowsAtStart)));
    QCOMPARE(rowsAtFirstPass, plans);
    QVERIFY(window->logText().contains(u"方案%1 符合时间节点"_s.arg(plans - 1)));
    QCOMPARE(window->planRowCount(), plans);
    QCOMPARE(window->planRowCell(plans - 1, 3), u"7"_s);
}

#include "test_run_control.moc"
