// The program started by the desktop session's autostart entry, with nobody at the
// desk: the kept sign-in is confirmed by itself and the run starts, or the user is told.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "gui/interface_lock.h"
#include "gui/lock_window.h"
#include "gui/main_window.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "gui/unlock_password.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/run_wait.h"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QDate Today(2026, 3, 5);

// The program on the simulated portal, started by the session at 08:00:30 with one plan
// whose nodes are 07:59 (passed at the start) and 08:01.
struct SessionStart
{
    explicit SessionStart(bool keptSignIn)
        : fixture(true, hostsOf(sim))
    {
        account.saleIds = { QStringLiteral("101") };
        sim.setAccounts({ account });
        {
            PlanStore store(fixture.clock);
            store.OpenPlanStore(fixture.dir.databasePath());
            RefreshPlan p;
            p.nick = QStringLiteral("P");
            p.id = QStringLiteral("101");
            p.times = QStringLiteral("07:59,08:01");
            p.sort = QStringLiteral("1");
            p.sort1 = QStringLiteral("1");
            store.InsertPlan(p);
        }
        fixture.clock.set(QDateTime(Today, QTime(8, 0, 30)));
        fixture.env.startedBySession = true;
        fixture.app = std::make_unique<Application>(fixture.env);
        if (keptSignIn) {
            QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            fixture.app->http().cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
        }
        // The run ends a little after the second node, so the test returns.
        fixture.clock.setOnWait([this] {
            if (fixture.clock.now().time() >= QTime(8, 1, 20) && fixture.app->runLoop())
                fixture.app->runLoop()->Stop();
        });
    }
    static PortalHosts hostsOf(PortalSimulator& s)
    {
        s.start();
        return { s.hostPort(), s.hostPort(), s.hostPort() };
    }
    // Waits for the session start to be done, and for the run it started to end.
    void settle()
    {
        if (!m_done) {
            QEventLoop loop;
            QObject::connect(fixture.app.get(), &Application::sessionStartDone, &loop, &QEventLoop::quit);
            loop.exec();
        }
        WaitForRunEnd(*fixture.app->runLoop());
    }
    void watchSessionStart()
    {
        QObject::connect(fixture.app.get(), &Application::sessionStartDone, [this] { m_done = true; });
    }
    bool m_done = false;
    int topFrameRequests() const
    {
        int n = 0;
        for (const PortalRequest& r : sim.requests())
            n += r.path == QStringLiteral("/magent/top.aspx");
        return n;
    }

    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    AppFixture fixture;
};

} // namespace

class TestSessionStart : public QObject
{
    Q_OBJECT
private slots:
    void keptSignInStartsTheRun()
    {
        SessionStart s(true);
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        s.settle();
        Application& app = *s.fixture.app;
        QCOMPARE(app.session().AgentId, s.account.agentId);
        // No window opened and no message box: nobody is there to close them.
        QVERIFY(!app.portal().browserStarted());
        QVERIFY(s.fixture.messages.messages.isEmpty());
        QVERIFY(s.fixture.notifier.shown.isEmpty());
        // Only the 08:01 node: 07:59 had passed when the run started.
        QCOMPARE(s.sim.refreshCount(QStringLiteral("101")), 1);
        bool agentInRequest = false;
        for (const PortalRequest& r : s.sim.requests())
            agentInRequest |= r.path.contains(QStringLiteral("HouseListAction")) && r.query.contains(s.account.agentId);
        QVERIFY(agentInRequest);
        const QString day = app.keptLog()->readDay(Today);
        QVERIFY2(day.contains(QStringLiteral("08:00:30  登录状态 检测正常，自动开始操作\r\n")), qPrintable(day));
        QVERIFY(day.contains(QStringLiteral("08:01:00  P 101  成功\r\n")));
        QVERIFY(app.mainWindow()->logText().contains(QStringLiteral("08:01:00  P 101  成功\r\n")));
    }

    // Not signed in (expired cookies, signed out on the portal): no run, one critical
    // notification, the red mark.
    void signedOutTellsOnce()
    {
        SessionStart s(false);
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        s.settle();
        s.settle();
        Application& app = *s.fixture.app;
        QCOMPARE(s.topFrameRequests(), 1);
        QCOMPARE(s.sim.refreshCount(QStringLiteral("101")), 0);
        QCOMPARE(app.runLoop()->runFlag(), 0);
        QVERIFY(app.session().AgentId.isEmpty());
        QCOMPARE(s.fixture.notifier.shown.size(), 1);
        QCOMPARE(s.fixture.notifier.shown[0].summary, QStringLiteral("Tavrel：未登录账号，请登录后开始"));
        QCOMPARE(s.fixture.notifier.shown[0].urgency, DesktopNotifier::Urgency::Critical);
        QCOMPARE(app.watch()->tray().state(), TrayStatus::State::SignedOut);
        QVERIFY(s.fixture.messages.messages.isEmpty());
        QVERIFY(app.keptLog()->readDay(Today).contains(QStringLiteral("未登录账号，请登录后开始")));
        // "我已登录" later clears the mark as always.
        app.portal().setAgentId(s.account.agentId);
        QCOMPARE(app.watch()->tray().state(), TrayStatus::State::Stopped);
    }

    // An unreachable portal is not a lost sign-in: it is asked once a minute until it
    // answers, and the agent hears once when an hour has gone by without an answer.
    void unreachablePortalIsRetried_data()
    {
        QTest::addColumn<AnswerFault>("fault");
        QTest::addColumn<int>("healedAfterWaits"); // -1: never
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("toldOfTheHour");
        QTest::newRow("reset, back after an hour") << AnswerFault::Reset << 62 << 63 << true;
        QTest::newRow("HTTP 500, back after an hour") << AnswerFault::ServerError << 62 << 63 << true;
        QTest::newRow("reset, back at the third try") << AnswerFault::Reset << 2 << 3 << false;
    }
    void unreachablePortalIsRetried()
    {
        QFETCH(AnswerFault, fault);
        QFETCH(int, healedAfterWaits);
        QFETCH(int, requests);
        QFETCH(bool, toldOfTheHour);
        SessionStart s(true);
        s.sim.setAnswerFault(fault);
        // With 掉线自动登录 on and an account to sign in with: still no sign-in is tried.
        Application& app = *s.fixture.app;
        app.settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), s.account.user);
        app.settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), s.account.password);
        QVERIFY(app.autoSignIn()->setOn(true));
        int minuteWaits = 0;
        FakeClock& clock = s.fixture.clock;
        // The start is put off beyond the plan's nodes; only the attempts are looked at here.
        clock.set(QDateTime(Today, QTime(6, 0)));
        clock.setOnWait([&] {
            if (clock.totalWaitedMs() >= (minuteWaits + 1) * 60000LL) {
                ++minuteWaits;
                if (minuteWaits == healedAfterWaits)
                    s.sim.setAnswerFault(AnswerFault::None);
            }
            if (s.fixture.app->runLoop() && s.fixture.app->runLoop()->runFlag() && clock.totalWaitedMs() > 11 * 60000LL)
                s.fixture.app->runLoop()->Stop();
        });
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        s.settle();
        s.settle();
        QCOMPARE(s.topFrameRequests(), requests);
        QCOMPARE(s.fixture.notifier.shown.size(), toldOfTheHour ? 1 : 0);
        if (toldOfTheHour)
            QCOMPARE(s.fixture.notifier.shown[0].summary, QStringLiteral("Tavrel：无法连接网站"));
        // No unseen sign-in was tried and nothing was taken for a lost sign-in.
        QVERIFY(!s.fixture.app->portal().browserStarted());
        QCOMPARE(s.fixture.app->session().AgentId, s.account.agentId);
        const QString log = s.fixture.app->mainWindow()->logText();
        QCOMPARE(log.count(QStringLiteral("无法连接网站，1分钟后再试")), requests - 1 - (toldOfTheHour ? 1 : 0));
        QCOMPARE(log.count(QStringLiteral("无法连接网站，已持续一小时")), toldOfTheHour ? 1 : 0);
        QVERIFY(log.contains(QStringLiteral("自动开始操作")));
    }

    // Someone at the desk confirms the sign-in while the program waits to ask again: the
    // program stops asking and tells nothing.
    void userAtTheDeskTakesOver()
    {
        SessionStart s(true);
        s.sim.setAnswerFault(AnswerFault::Reset);
        FakeClock& clock = s.fixture.clock;
        clock.set(QDateTime(Today, QTime(6, 0)));
        clock.setOnWait([&] {
            if (clock.totalWaitedMs() >= 60000 && s.fixture.app->session().AgentId.isEmpty())
                s.fixture.app->session().AgentId = QStringLiteral("80001");
        });
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        s.settle();
        s.settle();
        QCOMPARE(s.topFrameRequests(), 1);
        QVERIFY(s.fixture.notifier.shown.isEmpty());
        QCOMPARE(s.fixture.app->runLoop()->runFlag(), 0);
        QCOMPARE(s.fixture.app->session().AgentId, QStringLiteral("80001"));
        QVERIFY(!s.fixture.app->mainWindow()->logText().contains(QStringLiteral("未登录账号")));
    }

    // "开始操作" and then "停止" pressed while the program waits to ask again: the portal
    // answering later starts no run the agent stopped.
    void stoppedRunIsNotRestarted()
    {
        SessionStart s(true);
        s.sim.setAnswerFault(AnswerFault::Reset);
        FakeClock& clock = s.fixture.clock;
        clock.set(QDateTime(Today, QTime(6, 0)));
        bool pressed = false;
        bool stopped = false;
        clock.setOnWait([&] {
            Application& app = *s.fixture.app;
            if (!pressed && clock.totalWaitedMs() >= 30000) {
                pressed = true;
                app.mainWindow()->startButton()->click();
            } else if (pressed && !stopped && app.runLoop()->isRunning()) {
                // Within the run the agent started: "停止", and the portal is back.
                stopped = true;
                app.mainWindow()->stopButton()->click();
                s.sim.setAnswerFault(AnswerFault::None);
            }
        });
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        s.settle();
        s.settle();
        QVERIFY(pressed && stopped);
        QCOMPARE(s.fixture.app->runLoop()->runFlag(), 0);
        QCOMPARE(s.topFrameRequests(), 1);
        QVERIFY(!s.fixture.app->mainWindow()->logText().contains(QStringLiteral("自动开始操作")));
    }

    // "开始操作" and "停止" pressed while the session start's check is with the portal: the
    // check answering "signed in" afterwards starts no run the agent stopped.
    void pressesDuringTheCheckAreTheirs()
    {
        SessionStart s(true);
        s.sim.setResponseDelay(1500);
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        Application& app = *s.fixture.app;
        QTRY_COMPARE_WITH_TIMEOUT(s.sim.requestsInFlight(), 1, 10000);
        app.mainWindow()->startButton()->click();
        app.mainWindow()->stopButton()->click();
        s.settle();
        QVERIFY(!app.runLoop()->isRunning());
        QCOMPARE(app.session().AgentId, s.account.agentId);
        QVERIFY(!app.mainWindow()->logText().contains(QStringLiteral("自动开始操作")));
        QCOMPARE(s.sim.refreshCount(QStringLiteral("101")), 0);
    }

    // With a lock password the interface starts locked; the run starts all the same.
    void startsLockedWithPassword_data()
    {
        QTest::addColumn<bool>("password");
        QTest::newRow("password set") << true;
        QTest::newRow("no password") << false;
    }
    void startsLockedWithPassword()
    {
        QFETCH(bool, password);
        SessionStart s(true);
        if (password)
            WriteUnlockPassword(s.fixture.app->settings(), HashUnlockPassword(QStringLiteral("pw"), 1000));
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        Application& app = *s.fixture.app;
        QCOMPARE(app.interfaceLock()->isLocked(), password);
        QCOMPARE(app.mainWindow()->isVisible(), !password);
        if (password)
            QVERIFY(app.interfaceLock()->lockWindow()->isVisible());
        s.settle();
        QCOMPARE(s.sim.refreshCount(QStringLiteral("101")), 1);
        QVERIFY(s.fixture.messages.messages.isEmpty());
    }

    // Started by the user: nothing is asked of the portal by itself.
    void userStartAsksNothing()
    {
        SessionStart s(true);
        s.fixture.env.startedBySession = false;
        s.fixture.app = std::make_unique<Application>(s.fixture.env);
        s.watchSessionStart();
        QVERIFY(s.fixture.app->start());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(s.topFrameRequests(), 0);
        QCOMPARE(s.fixture.app->runLoop()->runFlag(), 0);
    }
};

QTEST_MAIN(TestSessionStart)
#include "test_session_start.moc"
