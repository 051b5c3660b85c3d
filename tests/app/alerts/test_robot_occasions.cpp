/*
 * Drives the whole program against a simulated portal and a local FakeRobot HTTP endpoint, and
 * checks which moments produce a group-robot message and what each one says: a lost sign-in, a
 * failed start from the desktop session, a run stopped by something other than a person, a coming
 * power-off and the daily summary. RobotApp writes the robot's address, secret and summary time
 * into the settings as its program is set up, so tests built on it begin signed in with the robot
 * on. Tests then trigger the moment, wait for the run or the robot queue to settle with
 * robotSettled, and compare what the robot took through texts(), which replaces the host-and-agent
 * sender prefix with a fixed one. Further tests check that a failing or silent robot leaves
 * refreshes untouched, and that the notification settings dialog validates, stores and test-sends
 * as expected.
 */
#include "core/alerts/robot_alerts.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "gui/notification_settings_dialog.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/fake_robot.h"
#include "support/portal_app.h"
#include "support/run_wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkCookie>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

// Lets FakeRobot::Reply be a column type in the data-driven tests below, so addColumn and QFETCH
// can carry it.
Q_DECLARE_METATYPE(FakeRobot::Reply)

namespace {

// Fixed date the clock is set to or moved from; the summaries' "3月5日" and, one day later, "3月6日"
// follow from it.
const QDate Today(2026, 3, 5);

// The texts the robot took, in order, each checked to say where it comes from
// ("Tavrel·<host>·<agent ID>：", with the ID of the agent signed in, none before a sign-in)
// and given back with "Tavrel：" in its place; one that does not say so starts with "?".
QStringList texts(const FakeRobot& robot, const QString& agentId)
{
    QStringList out;
    const QList<FakeRobot::Received> received = robot.received();
    // Anchored at the start, with host and ID escaped so characters such as dots match literally;
    // for an empty agentId the two separators sit side by side, so a message that does name an
    // agent fails the match and comes back with "?".
    const QRegularExpression sender(QStringLiteral("^Tavrel·") + QRegularExpression::escape(QSysInfo::machineHostName())
        + u'·' + QRegularExpression::escape(agentId) + u'：');
    for (const FakeRobot::Received& got : received) {
        // Reads body.text.content; a body that is not such a JSON object gives an empty string,
        // which then comes out as "?".
        QString text = QJsonDocument::fromJson(got.body)
                           .object()
                           .value(QStringLiteral("text"))
                           .toObject()
                           .value(QStringLiteral("content"))
                           .toString();
        const QRegularExpressionMatch from = sender.match(text);
        // mid() drops the whole match including the full-width colon, so "Tavrel·pc·A1：刷新已停止"
        // becomes "Tavrel：刷新已停止".
        out.append(from.hasMatch() ? QString(QStringLiteral("Tavrel：") + text.mid(from.capturedLength()))
                                   : QString(u'?' + text));
    }
    return out;
}

// The program on the simulated portal, signed in, with plan P due at 08:00 and the
// office group's robot set in pz.ini.
struct RobotApp
{
    // Defaults: plan on listing 101 only, empty summary time and secret. app is built by a lambda
    // run once inside the initializer list; it reads robot.url(), which works only because robot
    // is declared before app and so is constructed first.
    explicit RobotApp(
        const QString& ids = QStringLiteral("101"), const QString& summaryTime = {}, const QString& secret = {})
        : app([&] {
            PortalApp::Setup setup;
            // Two listings exist on the portal; ids picks which ones plan P covers, e.g. "101,102"
            // for both.
            setup.listings = { QStringLiteral("101"), QStringLiteral("102") };
            setup.planIds = ids;
            // Writes the three robot keys into the 通知 section of pz.ini, empty values included.
            setup.settings = [&](SettingsFile& settings) {
                settings.WriteSetting(QStringLiteral("通知"), QStringLiteral("机器人地址"), robot.url());
                settings.WriteSetting(QStringLiteral("通知"), QStringLiteral("机器人密钥"), secret);
                settings.WriteSetting(QStringLiteral("通知"), QStringLiteral("日报时间"), summaryTime);
            };
            return setup;
        }())
    { }
    // Both accessors look up fixture.app each time instead of keeping a pointer, so after a test
    // replaces the Application they reach the new one.
    MainWindow* window() const
    {
        return fixture.app->mainWindow();
    }
    RobotAlerts& alerts() const
    {
        return *fixture.app->robotAlerts();
    }
    // Runs from 08:00 until the clock passes stopAt, then presses "停止".
    void runUntil(const QTime& stopAt)
    {
        app.runUntil(stopAt);
    }
    // Waits until the program has nothing queued for the robot and nothing on the wire:
    // every message it sent has arrived then, and one sent twice would be counted.
    bool robotSettled(int expected)
    {
        // The wait ends once nothing is queued or in flight and at least expected messages
        // arrived, or after 5000 ms; the exact count is then required, so one extra or missing
        // message fails. With expected 0 a queued message is still waited out and then caught by
        // the count.
        const ChatRobot& queue = alerts().robot();
        const bool idle = QTest::qWaitFor(
            [&] { return queue.queuedCount() == 0 && !queue.isSending() && robot.count() >= expected; }, 5000);
        return idle && robot.count() == expected;
    }

    FakeRobot robot;
    PortalApp app;
    // These references alias PortalApp's parts and are bound after app, since they are declared
    // after it.
    PortalSimulator& sim = app.sim;
    PortalAccount& account = app.account;
    AppFixture& fixture = app.fixture;
    // True when the program came up; each test checks it before anything else.
    bool& started = app.started;
};

} // namespace

// Each moment that needs a person reaches the office group's robot exactly once, and the
// robot never stands in the run's way.
class TestRobotOccasions : public QObject
{
    Q_OBJECT
private slots:
    void signInLostIsSentOnce()
    {
        // Plan P covers both listings, so two refreshes meet the lost sign-in in the same run.
        RobotApp app(QStringLiteral("101,102"));
        QVERIFY(app.started);
        // Signing out after start-up lets the program start normally and meet the lost sign-in
        // during the run.
        app.sim.signOutAll();
        QTest::mouseClick(app.window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*app.fixture.app->runLoop());
        // Both listings met the lost sign-in; the group hears it once, and not again as a stop.
        QVERIFY(app.robotSettled(1));
        QCOMPARE(texts(app.robot, app.account.agentId),
            QStringList { QStringLiteral("Tavrel：未登录账号，刷新已停止\n方案：P\n时间：08:00:00") });
    }

    // Started by the desktop session without a kept sign-in: no run, and the group hears it.
    void sessionSignInFailureIsSentOnce()
    {
        // Built by hand rather than through RobotApp because startedBySession has to be in env
        // before the Application is constructed from it.
        FakeRobot robot;
        PortalSimulator sim;
        QVERIFY(sim.start());
        AppFixture fixture(true, { sim.hostPort(), sim.hostPort(), sim.hostPort() });
        // Thirty seconds past eight, which the message's "时间：08:00:30" reports.
        fixture.clock.set(QDateTime(Today, QTime(8, 0, 30)));
        fixture.env.startedBySession = true;
        fixture.app = std::make_unique<Application>(fixture.env);
        // Written before start(), so the failure found during start-up already has an address to
        // go to.
        fixture.app->settings().WriteSetting(QStringLiteral("通知"), QStringLiteral("机器人地址"), robot.url());
        QVERIFY(fixture.app->start());
        const ChatRobot& queue = fixture.app->robotAlerts()->robot();
        QVERIFY(QTest::qWaitFor(
            [&] { return robot.count() >= 1 && queue.queuedCount() == 0 && !queue.isSending(); }, 5000));
        // Empty agent ID: nobody signed in, so the sender names no agent.
        QCOMPARE(texts(robot, QString()),
            QStringList { QStringLiteral("Tavrel：未登录账号，请登录后开始\n时间：08:00:30") });
        // A zero run flag: the failed sign-in left no run going.
        QCOMPARE(fixture.app->runLoop()->runFlag(), 0);
    }

    void runStopIsSentOnlyWhenNobodyStoppedIt_data()
    {
        // how 0 presses 停止, 1 ends the run through the run loop with no button, 2 closes the main
        // window; only the second kind is reported.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("told");
        QTest::newRow("停止") << 0 << false;
        QTest::newRow("RunFlag dropped elsewhere") << 1 << true;
        QTest::newRow("program closing") << 2 << false;
    }
    void runStopIsSentOnlyWhenNobodyStoppedIt()
    {
        QFETCH(int, how);
        QFETCH(bool, told);
        RobotApp app;
        QVERIFY(app.started);
        // The hook runs at the run's clock waits and acts only from 08:00:03 on, which is why the
        // reported stop time is 08:00:03.
        app.fixture.clock.setOnWait([&] {
            if (app.fixture.clock.now() < QDateTime(Today, QTime(8, 0, 3)))
                return;
            if (how == 0)
                QTest::mouseClick(app.window()->stopButton(), Qt::LeftButton);
            else if (how == 1)
                app.fixture.app->runLoop()->endRun();
            else
                app.window()->close();
        });
        QTest::mouseClick(app.window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*app.fixture.app->runLoop());
        // Cleared before waiting on the robot so it can no longer click or close anything.
        app.fixture.clock.setOnWait({});
        // Zero expected for rows 0 and 2: a person or the program closing ended the run, so
        // nothing goes out.
        QVERIFY(app.robotSettled(told ? 1 : 0));
        if (told)
            QCOMPARE(texts(app.robot, app.account.agentId),
                QStringList { QStringLiteral("Tavrel：刷新已停止\n停止时间：08:00:03") });
    }

    // Five minutes ahead someone can still come and untick it; the one-minute warning
    // stays on the desktop.
    void powerOffIsSentFiveMinutesAhead()
    {
        RobotApp app;
        QVERIFY(app.started);
        // The clock moves to 21:00 so the power-off set for 21:06:00 is six minutes ahead.
        app.fixture.clock.set(QDateTime(Today, QTime(21, 0, 0)));
        MainWindow* w = app.window();
        QVERIFY(TickPowerOff(*w, app.fixture.clock, QDateTime(Today, QTime(21, 6, 0)), 360));
        // Two desktop notices against a single robot message.
        QCOMPARE(app.fixture.notifier.shown.size(), 2);
        QVERIFY(app.robotSettled(1));
        QCOMPARE(texts(app.robot, app.account.agentId), QStringList { QStringLiteral("Tavrel：将于 21:06:00 关机") });
    }

    // At its time, once a day: the day's counts in total and per plan and the first failures.
    void dailySummaryAtItsTime()
    {
        RobotApp app(QStringLiteral("101,102"), QStringLiteral("18:00"));
        QVERIFY(app.started);
        // Listing 102's first two refreshes fail with a two-line portal message.
        app.sim.failFirstRefreshes(QStringLiteral("102"), 2, QStringLiteral("系统繁忙\n请稍后"));
        app.runUntil(QTime(8, 0, 5));
        const QString log = app.window()->logText();
        // The failure line must be in the kept log, from which the summary's failures are read.
        QVERIFY2(log.contains(QStringLiteral("P 102  ")), qPrintable(log));

        // One second before 18:00 nothing is due.
        app.fixture.clock.set(QDateTime(Today, QTime(17, 59, 59)));
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(0));
        app.fixture.clock.set(QDateTime(Today, QTime(18, 0, 0)));
        app.alerts().checkDailySummary();
        // Checked again later the same day: the count stays 1, so the summary goes once per day.
        app.fixture.clock.set(QDateTime(Today, QTime(21, 0, 0)));
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(1));
        // The portal message's line break appears as a literal \n, keeping each failure on one
        // line; day totals come first, then one line per plan.
        QCOMPARE(texts(app.robot, app.account.agentId).first(),
            QStringLiteral("Tavrel：3月5日 刷新日报\n成功 1 次，失败 1 次\nP：成功 1，失败 1\n当天最早的失败：\n"
                           "08:00:01  P 102  系统繁忙\\n请稍后"));

        // The next day starts from nothing.
        app.fixture.clock.set(QDateTime(Today.addDays(1), QTime(18, 0, 30)));
        // 18:00:30 on the next day is past the time, so it goes out; with nothing counted there
        // are no plan or failure lines.
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(2));
        QCOMPARE(texts(app.robot, app.account.agentId).last(),
            QStringLiteral("Tavrel：3月6日 刷新日报\n成功 0 次，失败 0 次"));
    }

    // The program restarted during the day: the morning's failures are in the summary all
    // the same, read from the kept log.
    void summaryAfterRestartKeepsTheFailures()
    {
        RobotApp app(QStringLiteral("101,102"), QStringLiteral("18:00"));
        QVERIFY(app.started);
        app.sim.failFirstRefreshes(QStringLiteral("102"), 2, QStringLiteral("系统繁忙"));
        app.runUntil(QTime(8, 0, 5));
        // The old Application is destroyed before a new one is built on the same env, so it starts
        // from the files the first one left.
        app.fixture.app.reset();
        app.fixture.app = std::make_unique<Application>(app.fixture.env);
        QVERIFY(app.fixture.app->start());
        app.fixture.clock.set(QDateTime(Today, QTime(18, 0, 0)));
        // Same day at 18:00; the counts and failure come only from what was kept, the new program
        // having run nothing.
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(1));
        // Started again, nobody has confirmed a sign-in yet: the message names no agent.
        QCOMPARE(texts(app.robot, QString()).first(),
            QStringLiteral("Tavrel：3月5日 刷新日报\n成功 1 次，失败 1 次\nP：成功 1，失败 1\n当天最早的失败：\n"
                           "08:00:01  P 102  系统繁忙"));
    }

    // A time set when it has already passed today counts from tomorrow.
    void summaryTimeAlreadyPassedWaitsForTomorrow()
    {
        RobotApp app(QStringLiteral("101"), QStringLiteral("07:30"));
        QVERIFY(app.started);
        // At the fixture's start time 07:30 has passed today, so nothing is sent now.
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(0));
        // Exactly 07:30 the next day triggers it.
        app.fixture.clock.set(QDateTime(Today.addDays(1), QTime(7, 30)));
        app.alerts().checkDailySummary();
        QVERIFY(app.robotSettled(1));
    }

    // A robot that fails or never answers: the run is served as without it, the log says
    // so once, and the secret is never in it.
    void failingRobotChangesNothingForTheRun_data()
    {
        QTest::addColumn<FakeRobot::Reply>("reply");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("error code") << FakeRobot::Reply::ErrorCode
                                    << QStringLiteral("通知发送失败：错误 310000：sign not match");
        QTest::newRow("HTTP 500") << FakeRobot::Reply::Http500 << QStringLiteral("通知发送失败：HTTP 500");
        // Never gets no log line; the test instead checks that no failure line appears.
        QTest::newRow("never answers") << FakeRobot::Reply::Never << QString();
    }
    void failingRobotChangesNothingForTheRun()
    {
        QFETCH(FakeRobot::Reply, reply);
        QFETCH(QString, logLine);
        // Written to pz.ini as the signing secret; the log is checked never to contain it.
        const QString secret = QStringLiteral("SEF7t8x1d0n0s8l95817308l9q7b2i5d1x5");
        RobotApp app(QStringLiteral("101,102"), {}, secret);
        QVERIFY(app.started);
        // Set before any message so the first attempt already gets this reply.
        app.robot.setReply(reply);
        // A message is on its way to the robot when the node comes.
        app.alerts().tell(QStringLiteral("Tavrel：刷新已停止"));
        QVERIFY(QTest::qWaitFor([&] { return app.robot.count() == 1; }, 5000));
        // A robot that answers finishes the attempt; one that never answers keeps it in flight
        // through the run.
        if (reply != FakeRobot::Reply::Never)
            QVERIFY(QTest::qWaitFor([&] { return !app.alerts().robot().isSending(); }, 5000));

        // The run starts with a failed or hanging robot request outstanding.
        app.runUntil(QTime(8, 0, 2));
        // Both listings went out in the node's first second, as without a robot.
        const QStringList lines = app.window()->logText().split(QStringLiteral("\r\n"));
        QVERIFY(lines.contains(QStringLiteral("08:00:00  P 101  成功")));
        QVERIFY(lines.contains(QStringLiteral("08:00:00  P 102  成功")));
        // Exactly two portal requests: the robot trouble added no extra refresh.
        QCOMPARE(app.sim.requests().size(), 2);
        // The hanging request is still open after the run, so it did not hold the refreshes back.
        if (reply == FakeRobot::Reply::Never)
            QVERIFY(app.alerts().robot().isSending());
        // The retries come at their minutes, told once in the log.
        const bool answers = reply != FakeRobot::Reply::Never;
        int attempts = 1;
        // The clock advances cumulatively, so retries fall at 1, 6 and 21 minutes after the first
        // attempt; pump() drives the queue at each new time without waiting for a timer.
        for (const int minutes : { 1, 5, 15 }) {
            app.fixture.clock.advance(minutes * 60000LL);
            app.alerts().robot().pump();
            // For an answering robot each pump sends one more attempt: 2, 3, then 4 in all.
            if (answers) {
                ++attempts;
                QVERIFY(QTest::qWaitFor(
                    [&] { return app.robot.count() == attempts && !app.alerts().robot().isSending(); }, 5000));
            }
        }
        const QString log = app.window()->logText();
        QVERIFY(!log.contains(secret));
        if (answers) {
            QCOMPARE(app.robot.count(), 4);
            // Four failed attempts, one log line.
            QCOMPARE(log.count(logLine), 1);
        } else {
            QVERIFY(!log.contains(QStringLiteral("通知发送失败")));
        }
    }

    void settingsAreOpenedFromBothMenus()
    {
        RobotApp app;
        QVERIFY(app.started);
        QMenu* planMenu = app.window()->planMenu();
        // Found by object name in each menu; both must exist.
        QAction* fromList = planMenu->findChild<QAction*>(QStringLiteral("通知设置…"));
        QAction* fromTray = app.fixture.app->watch()->tray().menu()->findChild<QAction*>(QStringLiteral("通知设置…"));
        QVERIFY(fromList && fromTray);
        // Below "开机自动运行" in both.
        const QList<QAction*> listItems = planMenu->actions();
        // The settings item sits directly below 开机自动运行: its index is one more.
        QCOMPARE(listItems.indexOf(fromList) - 1,
            listItems.indexOf(planMenu->findChild<QAction*>(QStringLiteral("开机自动运行"))));
        QMenu* trayMenu = app.fixture.app->watch()->tray().menu();
        const QList<QAction*> trayItems = trayMenu->actions();
        QCOMPARE(trayItems.indexOf(fromTray) - 1,
            trayItems.indexOf(trayMenu->findChild<QAction*>(QStringLiteral("开机自动运行"))));
        for (QAction* action : { fromList, fromTray }) {
            QString title;
            // trigger() opens a modal dialog and blocks in its event loop; this zero-delay timer
            // runs inside that loop, reads the dialog and presses cancel so trigger() returns.
            QTimer::singleShot(0, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                QVERIFY(modal);
                title = modal->windowTitle();
                // The dialog opens with the stored robot address filled in.
                QCOMPARE(modal->findChild<QLineEdit*>(QStringLiteral("编辑框机器人地址"))->text(), app.robot.url());
                modal->findChild<QPushButton*>(QStringLiteral("按钮取消"))->click();
            });
            action->trigger();
            // title stays empty if the timer never found a modal dialog.
            QCOMPARE(title, QStringLiteral("通知设置"));
        }
        // The settings stay behind the lock with the main window.
        app.fixture.app->watch()->setLocked(true);
        // Locking the watch disables the tray item; unlocking enables it again.
        QVERIFY(!fromTray->isEnabled());
        app.fixture.app->watch()->setLocked(false);
        QVERIFY(fromTray->isEnabled());
    }

    void badSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("message");
        // A valid address, so the rows using it fail on the secret or the time alone.
        const QString good = QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=t");
        QTest::newRow("not http") << QStringLiteral("ftp://x/y") << QString() << QString()
                                  << QStringLiteral("请填写正确的机器人地址");
        // 3000 characters after the scheme, too long to be accepted.
        QTest::newRow("huge") << QStringLiteral("https://x/") + QString(3000, u'a') << QString() << QString()
                              << QStringLiteral("请填写正确的机器人地址");
        QTest::newRow("blank inside") << QStringLiteral("https://x/a b") << QString() << QString()
                                      << QStringLiteral("请填写正确的机器人地址");
        // A line break followed by a bracketed name would otherwise start a new section in the ini
        // file.
        QTest::newRow("secret with a line break")
            << good << QStringLiteral("SEC1\n[界面]") << QString() << QStringLiteral("请填写正确的加签密钥");
        // Hours run 00 to 23, so 24:00 is out of range.
        QTest::newRow("time 24:00") << good << QString() << QStringLiteral("24:00")
                                    << QStringLiteral("请填写正确的日报时间");
        QTest::newRow("time text") << good << QString() << QStringLiteral("晚上")
                                   << QStringLiteral("请填写正确的日报时间");
    }
    void badSettingsAreRefused()
    {
        QFETCH(QString, url);
        QFETCH(QString, secret);
        QFETCH(QString, time);
        QFETCH(QString, message);
        RobotApp app;
        QVERIFY(app.started);
        QFile ini(app.fixture.dir.settingsPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // pz.ini's bytes before the attempt, to show a refused save writes nothing.
        const QByteArray before = ini.readAll();
        ini.close();
        NotificationSettingsDialog dialog(app.alerts(), app.fixture.messages, app.window());
        dialog.show();
        dialog.urlEdit()->setText(url);
        dialog.secretEdit()->setText(secret);
        dialog.summaryTimeEdit()->setText(time);
        dialog.findChild<QPushButton*>(QStringLiteral("按钮确定"))->click();
        // Exactly the row's message, shown once.
        QCOMPARE(app.fixture.messages.messages, QStringList { message });
        // The dialog stays open so the entry can be corrected.
        QVERIFY(dialog.isVisible());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), before);
        // The running settings still hold the robot address RobotApp wrote.
        QCOMPARE(app.alerts().settings().url, app.robot.url());
    }

    void settingsAreStoredInPzIni()
    {
        RobotApp app;
        QVERIFY(app.started);
        NotificationSettingsDialog dialog(app.alerts(), app.fixture.messages, app.window());
        dialog.show();
        const QString url = QStringLiteral("https://open.feishu.cn/open-apis/bot/v2/hook/abc");
        // Leading spaces are trimmed: the stored address is url without them.
        dialog.urlEdit()->setText(QStringLiteral("  ") + url);
        dialog.secretEdit()->setText(QStringLiteral("s3cret"));
        // Stored as "08:05", with the hour padded to two digits.
        dialog.summaryTimeEdit()->setText(QStringLiteral("8:05"));
        // The secret is masked while typed.
        QCOMPARE(dialog.secretEdit()->echoMode(), QLineEdit::Password);
        dialog.findChild<QPushButton*>(QStringLiteral("按钮确定"))->click();
        QVERIFY(app.fixture.messages.messages.isEmpty());
        QVERIFY(!dialog.isVisible());
        SettingsFile file(app.fixture.dir.settingsPath());
        QCOMPARE(file.ReadSetting(QStringLiteral("通知"), QStringLiteral("机器人地址")), url);
        QCOMPARE(file.ReadSetting(QStringLiteral("通知"), QStringLiteral("机器人密钥")), QStringLiteral("s3cret"));
        QCOMPARE(file.ReadSetting(QStringLiteral("通知"), QStringLiteral("日报时间")), QStringLiteral("08:05"));
        // Only owner read and write, no group or other bits, as the file now holds a secret.
        QCOMPARE(QFile::permissions(app.fixture.dir.settingsPath()),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The running alerts take the new address at once.
        QCOMPARE(app.alerts().settings().url, url);

        // An empty address turns the robot off.
        NotificationSettingsDialog off(app.alerts(), app.fixture.messages, app.window());
        off.show();
        off.urlEdit()->clear();
        off.findChild<QPushButton*>(QStringLiteral("按钮确定"))->click();
        QVERIFY(!app.alerts().robot().isOn());
        // With the robot off, tell() leads to nothing being received.
        app.alerts().tell(QStringLiteral("x"));
        QVERIFY(app.robotSettled(0));
    }

    void testButtonShowsTheAnswer_data()
    {
        QTest::addColumn<FakeRobot::Reply>("reply");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ok") << FakeRobot::Reply::Ok << true << QStringLiteral("发送成功");
        QTest::newRow("error code") << FakeRobot::Reply::ErrorCode << true
                                    << QStringLiteral("错误 310000：sign not match");
        QTest::newRow("500") << FakeRobot::Reply::Http500 << true << QStringLiteral("HTTP 500");
        // Reply Ok, but the address is changed to one nobody listens on.
        QTest::newRow("nobody there") << FakeRobot::Reply::Ok << false << QStringLiteral("连接失败");
    }
    void testButtonShowsTheAnswer()
    {
        QFETCH(FakeRobot::Reply, reply);
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        RobotApp app;
        QVERIFY(app.started);
        app.robot.setReply(reply);
        NotificationSettingsDialog dialog(app.alerts(), app.fixture.messages, app.window());
        dialog.show();
        // Port 9 (discard) on loopback has nobody listening.
        if (!reachable)
            dialog.urlEdit()->setText(QStringLiteral("http://127.0.0.1:9/robot"));
        // The secret is typed in the dialog only, never saved.
        dialog.secretEdit()->setText(QStringLiteral("SECabc"));
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        // The button is disabled while the test message is on its way and enabled again when the
        // answer arrives.
        QVERIFY(!dialog.testButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return dialog.testButton()->isEnabled(); }, 5000));
        // The label shows the robot's own answer or the connection failure.
        QCOMPARE(dialog.answerLabel()->text(), shown);
        // An unreachable address means the robot took nothing.
        QCOMPARE(texts(app.robot, app.account.agentId),
            reachable ? QStringList { QStringLiteral("Tavrel：测试通知") } : QStringList());
        QVERIFY(!dialog.answerLabel()->text().contains(QStringLiteral("SECabc")));
        // Testing stores nothing.
        QCOMPARE(app.alerts().settings().secret, QString());
        // The answer belongs to the address it came from.
        QTest::keyClick(dialog.urlEdit(), Qt::Key_Backspace);
        // Any edit to the address clears the answer shown.
        QCOMPARE(dialog.answerLabel()->text(), QString());
    }

    // The demo's portal simulator plays a group robot too.
    void simulatorTakesRobotMessages()
    {
        RobotApp app;
        QVERIFY(app.started);
        NotificationSettingsDialog dialog(app.alerts(), app.fixture.messages, app.window());
        dialog.show();
        // The address points at the simulator's own robot path.
        dialog.urlEdit()->setText(app.sim.baseUrl() + QStringLiteral("/robot/send?access_token=demo"));
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dialog.testButton()->isEnabled(); }, 5000));
        QCOMPARE(dialog.answerLabel()->text(), QStringLiteral("发送成功"));
        // The simulator keeps each robot text it takes, one here.
        QCOMPARE(app.sim.robotMessages().size(), 1);
        QVERIFY(
            app.sim.robotMessages().constFirst().startsWith(QStringLiteral("Tavrel·") + QSysInfo::machineHostName()));
        // The text carries the same sender prefix as messages to FakeRobot.
        QVERIFY(app.sim.robotMessages().constFirst().endsWith(QStringLiteral("：测试通知")));
    }

    void testWithoutAddressIsRefused()
    {
        RobotApp app;
        QVERIFY(app.started);
        NotificationSettingsDialog dialog(app.alerts(), app.fixture.messages, app.window());
        dialog.show();
        // With no address the test must not start.
        dialog.urlEdit()->clear();
        QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
        QCOMPARE(app.fixture.messages.messages, QStringList { QStringLiteral("请填写正确的机器人地址") });
        // Nothing is in flight after the refusal.
        QVERIFY(!dialog.isTesting());
    }
};

// Supplies main() with an application object, which the widgets in these tests need.
QTEST_MAIN(TestRobotOccasions)
#include "test_robot_occasions.moc"
