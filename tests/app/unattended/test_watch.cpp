/*
 * Drives the application's unattended features through test fixtures that have a settable clock
 * and recording fakes for notices, message boxes and power-off. It covers when the shutdown
 * warnings fire, and what the tray, window title and notices show as a run starts, ends or loses
 * its sign-in. It also covers how the tray reacts while the interface is locked, and what the
 * refresh history window counts from the plan store and from per-day log files. Most tests start
 * the application, act through widgets or the watch object, and then compare the fakes' records or
 * widget text. A clock hook set with setOnWait runs whenever the code under test waits, so a test
 * can step in mid-run; each hook is cleared before the checks.
 */
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"
#include "core/unattended/shutdown_warnings.h"
#include "gui/interface_lock.h"
#include "gui/lock_window.h"
#include "gui/main_window.h"
#include "gui/unattended/app_icon.h"
#include "gui/unattended/refresh_history_window.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "gui/unlock_password.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/portal_app.h"
#include "support/run_wait.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Fixed day from which every clock setting and expected date in this file is built, so bar
// positions and log file names do not follow the real date.
const QDate Today(2026, 3, 5);

// Only nick and id differ between plans built here; times and both sort fields are the same for
// every plan.
RefreshPlan plan(const QString& nick, const QString& ids)
{
    RefreshPlan p;
    p.nick = nick;
    p.id = ids;
    p.times = QStringLiteral("08:00");
    p.sort = QStringLiteral("1");
    p.sort1 = QStringLiteral("1");
    return p;
}

// The runs below read the tray's state, tooltip and icon through this, reaching it via the
// application's watch object.
TrayStatus& trayOf(const PortalApp& app)
{
    return app.fixture.app->watch()->tray();
}

// Gives the interface lock a password hash and locks it; tests call this after start to see what
// the tray and the history window do while locked.
void lock(AppFixture& fixture)
{
    fixture.app->interfaceLock()->setUnlockPassword(HashUnlockPassword(QStringLiteral("pw"), 1000));
    fixture.app->interfaceLock()->Lock();
}

} // namespace

class TestUnattended : public QObject
{
    Q_OBJECT
private slots:
    // Rows for ShutdownWarningDue: previous is the seconds left at the last tick, left is the
    // seconds left now, and mark is the warning due (300, 60, or 0 for none). A mark is due when
    // this tick crosses it since the previous one. On the first tick only a left equal to the mark
    // counts, so 61 gives nothing, 60 gives 60, and 200 misses the five-minute mark.
    void warningMarks_data()
    {
        QTest::addColumn<qint64>("previous"); // -1: the first tick after arming
        QTest::addColumn<qint64>("left");
        QTest::addColumn<int>("mark");
        QTest::newRow("armed 61 s ahead") << qint64(-1) << qint64(61) << 0;
        QTest::newRow("one minute reached") << qint64(61) << qint64(60) << 60;
        QTest::newRow("past the minute") << qint64(60) << qint64(59) << 0;
        QTest::newRow("armed exactly a minute ahead") << qint64(-1) << qint64(60) << 60;
        QTest::newRow("five minutes reached") << qint64(301) << qint64(300) << 300;
        QTest::newRow("five minutes skipped by a busy tick") << qint64(302) << qint64(298) << 300;
        QTest::newRow("armed inside the five minutes") << qint64(-1) << qint64(200) << 0;
        // Going from 400 to 30 crosses both marks, but one call yields only the 60 one.
        QTest::newRow("stall over both: the nearer") << qint64(400) << qint64(30) << 60;
        QTest::newRow("far ahead") << qint64(-1) << qint64(3600) << 0;
        // With zero or fewer seconds left no warning is due, whatever the last tick was.
        QTest::newRow("the power-off second") << qint64(1) << qint64(0) << 0;
        QTest::newRow("past") << qint64(5) << qint64(-3) << 0;
    }
    void warningMarks()
    {
        QFETCH(qint64, previous);
        QFETCH(qint64, left);
        QFETCH(int, mark);
        // A negative previous stands for the first tick after arming and is passed as nullopt.
        QCOMPARE(ShutdownWarningDue(previous < 0 ? std::nullopt : std::optional<qint64>(previous), left), mark);
    }

    // Five minutes and one minute before, once each; moving the moment starts over.
    void powerOffWarnings()
    {
        AppFixture f;
        f.clock.set(QDateTime(Today, QTime(21, 0, 0)));
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        // Power-off is set six minutes after 21:00, so both marks lie ahead. The test expects one
        // power-off call and exactly two notices naming that moment, the first at Normal urgency
        // and the second at Critical.
        QVERIFY(TickPowerOff(*w, f.clock, QDateTime(Today, QTime(21, 6, 0)), 360));
        QCOMPARE(f.power.calls, 1);
        QCOMPARE(f.notifier.shown.size(), 2);
        QCOMPARE(f.notifier.shown[0].summary, QStringLiteral("Tavrel：将于 21:06:00 关机"));
        QCOMPARE(f.notifier.shown[0].urgency, DesktopNotifier::Urgency::Normal);
        QCOMPARE(f.notifier.shown[1].summary, QStringLiteral("Tavrel：将于 21:06:00 关机"));
        QCOMPARE(f.notifier.shown[1].urgency, DesktopNotifier::Urgency::Critical);
    }

    // Only a run that ends by itself is told; "停止" and closing are the user's doing.
    void runEndNotice_data()
    {
        // how picks the way the run ends inside the clock hook: 0 clicks the stop button, 1 ends
        // the run from the run loop itself, and 2 closes the main window.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("told");
        QTest::newRow("停止") << 0 << false;
        QTest::newRow("RunFlag dropped elsewhere") << 1 << true;
        QTest::newRow("program closing") << 2 << false;
    }
    void runEndNotice()
    {
        QFETCH(int, how);
        QFETCH(bool, told);
        PortalApp run;
        QVERIFY(run.started);
        QCOMPARE(trayOf(run).state(), TrayStatus::State::Stopped);
        QString tipWhileRunning;
        // The hook does nothing until the clock reaches 08:00:03. It then records the tooltip of a
        // live run and ends the run, which is why the expected notice body carries that time.
        run.fixture.clock.setOnWait([&] {
            if (run.fixture.clock.now() < QDateTime(Today, QTime(8, 0, 3)))
                return;
            tipWhileRunning = trayOf(run).icon().toolTip();
            if (how == 0)
                QTest::mouseClick(run.window()->stopButton(), Qt::LeftButton);
            else if (how == 1)
                run.fixture.app->runLoop()->endRun();
            else
                run.window()->close();
        });
        QTest::mouseClick(run.window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*run.fixture.app->runLoop());
        // Clearing the hook keeps it from firing on waits after this run.
        run.fixture.clock.setOnWait({});

        QCOMPARE(tipWhileRunning, QStringLiteral("Tavrel：任务执行中"));
        QCOMPARE(trayOf(run).state(), TrayStatus::State::Stopped);
        QCOMPARE(trayOf(run).icon().toolTip(), QStringLiteral("Tavrel：任务已经停止"));
        QCOMPARE(run.fixture.notifier.shown.size(), told ? 1 : 0);
        if (told) {
            QCOMPARE(run.fixture.notifier.shown[0].summary, QStringLiteral("Tavrel：刷新已停止"));
            QVERIFY(run.fixture.notifier.shown[0].body.contains(QStringLiteral("08:00:03")));
        }
    }

    // Red until "我已登录" succeeds, also across a new start.
    void signInLossTurnsTrayRed()
    {
        PortalApp run;
        QVERIFY(run.started);
        // With every account signed out, the first refresh finds no sign-in and the run ends on
        // its own.
        run.sim.signOutAll();
        QTest::mouseClick(run.window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*run.fixture.app->runLoop());
        // One run yields two identical messages but only a single Critical notice, which names
        // plan P and the time 08:00:00.
        QCOMPARE(run.fixture.messages.messages, QStringList(2, QStringLiteral("您未登录账号")));
        QCOMPARE(run.fixture.notifier.shown.size(), 1);
        QCOMPARE(run.fixture.notifier.shown[0].summary, QStringLiteral("Tavrel：未登录账号，刷新已停止"));
        QCOMPARE(run.fixture.notifier.shown[0].body, QStringLiteral("方案：P\n时间：08:00:00"));
        QCOMPARE(run.fixture.notifier.shown[0].urgency, DesktopNotifier::Urgency::Critical);
        QCOMPARE(trayOf(run).state(), TrayStatus::State::SignedOut);
        QCOMPARE(trayOf(run).icon().toolTip(), QStringLiteral("Tavrel：未登录账号"));
        // Equal cache keys mean the tray shows the icon chosen for the SignedOut state, not the
        // plain one.
        QCOMPARE(trayOf(run).icon().icon().cacheKey(), trayOf(run).stateIcon().cacheKey());

        // A second start, stopped at its first wait, must leave the red state in place.
        run.fixture.clock.setOnWait([&] { run.fixture.app->runLoop()->Stop(); });
        QTest::mouseClick(run.window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*run.fixture.app->runLoop());
        run.fixture.clock.setOnWait({});
        QCOMPARE(trayOf(run).state(), TrayStatus::State::SignedOut);

        // Setting the agent id back counts as the sign-in succeeding, and the tray returns to
        // Stopped at once.
        run.fixture.app->portal().setAgentId(run.account.agentId);
        QCOMPARE(trayOf(run).state(), TrayStatus::State::Stopped);
    }

    // A desktop without a tray (GNOME without its extension): the window's title says what
    // the tray would, and the tray menu's "退出" is at the end of the plan list's menu.
    void noTrayTitleCarriesTheState()
    {
        AppFixture f;
        f.env.trayAvailable = [] { return false; };
        // The fixture's application is rebuilt after env is changed, so the new one is made seeing
        // no tray.
        f.app = std::make_unique<Application>(f.env);
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrel - 任务已经停止"));
        QString whileRunning;
        // The hook reads the title while the run is live, then stops the run at its first wait.
        f.clock.setOnWait([&] {
            whileRunning = w->windowTitle();
            f.app->runLoop()->Stop();
        });
        QTest::mouseClick(w->startButton(), Qt::LeftButton);
        WaitForRunEnd(*f.app->runLoop());
        f.clock.setOnWait({});
        QCOMPARE(whileRunning, QStringLiteral("Tavrel - 任务执行中"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrel - 任务已经停止"));
        // A sign-in failure reported straight to the watch shows in the title, as it would in the
        // tray.
        f.app->watch()->sessionSignInFailed();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrel - 未登录账号"));
        // Without a tray, the quit action is appended as the last item of the plan menu.
        QAction* quit = w->planMenu()->actions().constLast();
        QCOMPARE(quit->text(), QStringLiteral("退出"));
        // With a tray the title stays the program's name.
        AppFixture withTray;
        QVERIFY(withTray.app->start());
        QCOMPARE(withTray.app->mainWindow()->windowTitle(), QStringLiteral("Tavrel"));
        QVERIFY(withTray.app->mainWindow()->planMenu()->actions().constLast()->text() != QStringLiteral("退出"));
    }

    // The red state is the icon with a red mark at its lower right.
    void alertIconHasRedBadge()
    {
        // Both icons are drawn at 32 pixels. Pixel (29, 24) lies in the lower right, where the
        // alert badge must be strongly red. Pixel (8, 8) lies away from the badge and must match
        // the plain icon, and (16, 12) checks that the plain icon is opaque there.
        const QImage plain = AppIconImage(32);
        const QImage alert = AppIconImage(32, IconBadge::Alert);
        const QColor corner = alert.pixelColor(29, 24);
        QVERIFY(corner.red() > 180 && corner.green() < 90 && corner.blue() < 90);
        QCOMPARE(alert.pixelColor(8, 8), plain.pixelColor(8, 8));
        QVERIFY(plain.pixelColor(16, 12).alpha() == 255);
        QVERIFY(!AppIcon().isNull());
    }

    void windowsCarryTheProgramIcon()
    {
        AppFixture f;
        QVERIFY(f.app->start());
        QVERIFY(!f.app->mainWindow()->windowIcon().availableSizes().isEmpty());
        // Equal cache keys show that the main window carries the application-wide icon.
        QCOMPARE(f.app->mainWindow()->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }

    // A click does what Alt+A does: while locked it flips only the lock window, and
    // "退出" cannot end the program.
    void trayClick()
    {
        AppFixture f;
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        TrayStatus& tray = f.app->watch()->tray();
        // Trigger (a plain click) toggles the main window, which starts shown: the first click
        // hides it and the second shows it. Context leaves the window as it is.
        tray.activate(QSystemTrayIcon::Trigger);
        QVERIFY(!w->isVisible());
        tray.activate(QSystemTrayIcon::Trigger);
        QVERIFY(w->isVisible());
        tray.activate(QSystemTrayIcon::Context);
        QVERIFY(w->isVisible());

        lock(f);
        LockWindow* lockWindow = f.app->interfaceLock()->lockWindow();
        QVERIFY(lockWindow && lockWindow->isVisible());
        // While locked, the click toggles only the lock window, and the main window stays hidden.
        tray.activate(QSystemTrayIcon::Trigger);
        QVERIFY(!lockWindow->isVisible());
        QVERIFY(!w->isVisible());
        // Menu actions are found by object name; the show/hide item acts like the click.
        tray.menu()->findChild<QAction*>(QStringLiteral("显示/隐藏"))->trigger();
        QVERIFY(lockWindow->isVisible());
        QVERIFY(!w->isVisible());
        QAction* quit = tray.menu()->findChild<QAction*>(QStringLiteral("退出"));
        // Quit is disabled while locked, and even a forced trigger asks no question.
        QVERIFY(!quit->isEnabled());
        quit->trigger();
        QVERIFY(f.messages.questions.isEmpty());
    }

    void trayQuitAsks()
    {
        AppFixture f;
        QVERIFY(f.app->start());
        QAction* quit = f.app->watch()->tray().menu()->findChild<QAction*>(QStringLiteral("退出"));
        // Answering no to the quit question must leave the window open and the close unconfirmed.
        f.messages.yesAnswer = false;
        quit->trigger();
        QCOMPARE(f.messages.questions, QStringList { QStringLiteral("确认要关闭软件吗？") });
        QVERIFY(f.app->mainWindow()->isVisible());
        QVERIFY(!f.app->mainWindow()->closeConfirmed());
    }

    // Counts on 3 of the last 30 days, one older day that is out of the window; a success
    // while the window is open raises today's bar and the plan's row.
    void historyWindow()
    {
        AppFixture f;
        {
            // The store is filled in its own scope and closed before start, so the application
            // reads what it wrote.
            PlanStore store(f.clock);
            QVERIFY(store.OpenPlanStore(f.dir.databasePath()));
            store.InsertPlan(plan(QStringLiteral("A"), QStringLiteral("1")));
            store.InsertPlan(plan(QStringLiteral("B"), QStringLiteral("2")));
            store.InsertPlan(plan(QStringLiteral("C"), QStringLiteral("3")));
            // count sets the clock daysBack days before Today. It then adds times to that day's
            // total, and also to nick's count for the day when a nick is given.
            const auto count = [&](int daysBack, int times, const QString& nick = {}) {
                f.clock.set(QDateTime(Today.addDays(-daysBack), QTime(9, 0)));
                for (int i = 0; i < times; ++i) {
                    store.IncrementDailyTotal();
                    if (!nick.isEmpty())
                        store.IncrementPlanToday(nick);
                }
            };
            // Thirty days back falls just outside the 30 bars, so these 9 show nowhere.
            count(30, 9);
            count(29, 4, QStringLiteral("C"));
            count(10, 2);
            count(0, 3, QStringLiteral("B"));
            count(0, 1, QStringLiteral("A"));
            f.clock.set(QDateTime(Today, QTime(10, 0)));
        }
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        const QList<QAction*> items = w->planMenu()->actions();
        // The plan menu holds 10 items, and index 6 opens the history window.
        QCOMPARE(items.size(), 10);
        QCOMPARE(items[4]->text(), QStringLiteral("删除勾选项"));
        QVERIFY(items[5]->isSeparator());
        QCOMPARE(items[6]->text(), QStringLiteral("刷新统计"));
        QCOMPARE(items[7]->text(), QStringLiteral("开机自动运行"));
        QCOMPARE(items[8]->text(), QStringLiteral("通知设置…"));
        QCOMPARE(items[9]->text(), QStringLiteral("掉线自动登录"));
        items[6]->trigger();

        RefreshHistoryWindow* history = f.app->watch()->historyWindow();
        QVERIFY(history && history->isVisible());
        QVERIFY(!history->isModal());
        QCOMPARE(history->windowTitle(), QStringLiteral("刷新统计"));
        // Bars run from oldest to newest, with a day daysBack old at index 29 minus daysBack. So
        // 29 days back is index 0 with 4, 10 days back is index 19 with 2, and today is index 29
        // with B's 3 plus A's 1.
        QList<int> expected(30, 0);
        expected[0] = 4;
        expected[19] = 2;
        expected[29] = 4;
        QCOMPARE(history->barValues(), expected);
        QCOMPARE(history->history().days.constLast(), Today);
        // The chart's accessible description lists each day as a date and a count, empty days
        // included, as yesterday's 0 shows.
        const QString description = history->chartView()->accessibleDescription();
        QVERIFY(description.contains(QStringLiteral("2月4日 4")));
        QVERIFY(description.contains(QStringLiteral("2月23日 2")));
        QVERIFY(description.contains(QStringLiteral("3月5日 4")));
        QVERIFY(description.contains(QStringLiteral("3月4日 0")));
        // Rows read name=count from the first two columns; here they come in falling order of
        // today's count.
        const auto rows = [&] {
            QStringList cells;
            QTableWidget* table = history->planTable();
            for (int r = 0; r < table->rowCount(); ++r)
                cells.append(table->item(r, 0)->text() + u'=' + table->item(r, 1)->text());
            return cells;
        };
        // C counted on another day: 0 today.
        QCOMPARE(rows(), (QStringList { QStringLiteral("B=3"), QStringLiteral("A=1"), QStringLiteral("C=0") }));

        // Three successes for A while the window is open raise today's bar from 4 to 7 and move A,
        // now at 4, above B.
        f.app->refresher()->RecordRefreshSuccess(QStringLiteral("A"));
        f.app->refresher()->RecordRefreshSuccess(QStringLiteral("A"));
        f.app->refresher()->RecordRefreshSuccess(QStringLiteral("A"));
        QCOMPARE(history->barValues().constLast(), 7);
        QCOMPARE(rows(), (QStringList { QStringLiteral("A=4"), QStringLiteral("B=3"), QStringLiteral("C=0") }));
    }

    void logOutcomes_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("outcomes"); // nick=succeeded/failed, in order
        // A line counts only if it has a time, a plan name, a listing number and a result. 成功 is a
        // success, and any other result on such a line is a failure; so the two progress lines
        // without a number add nothing, and P gets 1 success and 2 failures.
        QTest::newRow("none") << QString() << QStringList();
        QTest::newRow("success and failures")
            << QStringLiteral("08:00:00  P 符合时间节点\r\n08:00:00  P 正在刷新\r\n08:00:01  P 101  成功\r\n"
                              "08:00:03  P 102  系统繁忙，刷新失败，请稍后再试！\r\n08:00:05  P 103  （超时）\r\n")
            << QStringList { QStringLiteral("P=1/2") };
        // The nick is everything between the time and the listing number, so blanks and digits
        // inside a plan name stay part of it.
        QTest::newRow("plan names with blanks and digits")
            << QStringLiteral("09:00:01  方案 2 101  成功\n09:00:02  Q 7 102  成功\n09:00:03  方案 2 103  未登录账号\n")
            << QStringList { QStringLiteral("方案 2=1/1"), QStringLiteral("Q 7=1/0") };
        // The escaped \r\n stays literal text within one line. That line yields nothing, and
        // neither does a line with no plan and listing, nor one with no time.
        QTest::newRow("not a listing line") << QStringLiteral(
            "10:00:00  P x\\r\\n1  无效的房源编号\r\n10:00:00  计数无法写入数据库\r\n操作记录....\r\n")
                                            << QStringList();
    }
    void logOutcomes()
    {
        QFETCH(QString, log);
        QFETCH(QStringList, outcomes);
        QStringList got;
        for (const LoggedOutcome& o : CountLoggedOutcomes(log))
            got.append(QStringLiteral("%1=%2/%3").arg(o.nick).arg(o.succeeded).arg(o.failed));
        QCOMPARE(got, outcomes);
    }

    // The chosen day's successes and failures per plan, and its log: today's successes as
    // stored, the rest from the kept log.
    void historyOfAChosenDay()
    {
        AppFixture f;
        // Set before the store is used, so the stored success lands on Today.
        f.clock.set(QDateTime(Today, QTime(10, 0)));
        {
            PlanStore store(f.clock);
            store.OpenPlanStore(f.dir.databasePath());
            store.InsertPlan(plan(QStringLiteral("A"), QStringLiteral("101")));
            store.IncrementDailyTotal();
            store.IncrementPlanToday(QStringLiteral("A"));
        }
        // Kept logs live under the data folder as logs/yyyy-MM-dd.log, and the window reads the
        // chosen day's file.
        QVERIFY(QDir().mkpath(f.dir.dataDir() + QStringLiteral("/logs")));
        const auto write = [&](const QDate& day, const QString& text) {
            QFile file(f.dir.dataDir() + QStringLiteral("/logs/") + day.toString(QStringLiteral("yyyy-MM-dd"))
                + QStringLiteral(".log"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        write(Today.addDays(-3),
            QStringLiteral(
                "08:00:01  旧方案 101  成功\r\n08:00:02  旧方案 102  成功\r\n08:00:04  A 103  （超时）\r\n"));
        // Today's log holds one success and one failure. The row must show 1/1: the success comes
        // from the store, and the log's success line is not added to it.
        write(Today, QStringLiteral("08:00:01  A 101  成功\r\n08:00:03  A 102  系统繁忙\r\n"));
        QVERIFY(f.app->start());
        f.app->watch()->openHistory();
        RefreshHistoryWindow* history = f.app->watch()->historyWindow();
        const auto rows = [&] {
            QStringList cells;
            QTableWidget* table = history->planTable();
            for (int r = 0; r < table->rowCount(); ++r)
                cells.append(
                    table->item(r, 0)->text() + u'=' + table->item(r, 1)->text() + u'/' + table->item(r, 2)->text());
            return cells;
        };
        QCOMPARE(history->chosenDay(), Today);
        QCOMPARE(rows(), QStringList { QStringLiteral("A=1/1") });
        QVERIFY(history->dayLogView()->toPlainText().endsWith(QStringLiteral("08:00:03  A 102  系统繁忙")));
        // The run goes on: what it adds is counted and shown once.
        f.app->runLoop()->AppendLogLine(QStringLiteral("A 104  （超时）"));
        history->reload();
        QCOMPARE(rows(), QStringList { QStringLiteral("A=1/2") });
        QCOMPARE(history->dayLogView()->toPlainText(),
            QStringLiteral("08:00:01  A 101  成功\n08:00:03  A 102  系统繁忙\n10:00:00  A 104  （超时）"));

        // An older day comes wholly from its log: two successes for 旧方案 and one timeout for A, in
        // the order the log gives them.
        history->chooseDay(Today.addDays(-3));
        QCOMPARE(rows(), (QStringList { QStringLiteral("旧方案=2/0"), QStringLiteral("A=0/1") }));
        QCOMPARE(history->dayLogView()->toPlainText(),
            QStringLiteral("08:00:01  旧方案 101  成功\n08:00:02  旧方案 102  成功\n08:00:04  A 103  （超时）"));

        // A day without a log: nothing to count, and the box says so.
        history->dayEdit()->setDate(Today.addDays(-1));
        // Setting the date edit reloads just as chooseDay does. With no file for that day the
        // table is empty and the view shows the placeholder.
        QCOMPARE(history->planTable()->rowCount(), 0);
        QCOMPARE(history->dayLogView()->toPlainText(), QStringLiteral("（这一天没有操作记录）"));
    }

    // A double click on "今日发布:" opens the same window; locking hides it.
    void historyFromStatusPanel()
    {
        AppFixture f;
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        // The "今日发布:" panel is found by its object name.
        auto* panel = w->findChild<QLabel*>(QStringLiteral("状态条1面板2"));
        QVERIFY(panel);
        QTest::mouseDClick(panel, Qt::LeftButton);
        RefreshHistoryWindow* history = f.app->watch()->historyWindow();
        QVERIFY(history && history->isVisible());
        QCOMPARE(history->barValues(), QList<int>(30, 0));
        QCOMPARE(history->planTable()->rowCount(), 0);
        // A second double click reuses the open window rather than making another.
        QTest::mouseDClick(panel, Qt::LeftButton);
        QCOMPARE(f.app->watch()->historyWindow(), history);

        // Locking hides the history window too.
        lock(f);
        QVERIFY(!history->isVisible());
    }
};

QTEST_MAIN(TestUnattended)
#include "test_watch.moc"
