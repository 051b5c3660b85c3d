// "掉线自动登录" on the portal simulator, plain (GBK) and as real sites serve it (UTF-8,
// pages that never finish loading, a sign-in through another host name): the portal ends
// the sign-in during a run, the program signs in again in a view nobody sees and goes on
// under the same agent; when it cannot, the run stops with no box left waiting.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/browser_test_main.h"
#include "support/run_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QDate Today(2026, 3, 5);
const QStringList Ids = { QStringLiteral("1020301"), QStringLiteral("1020302"), QStringLiteral("1020303") };

// How the portal ends the sign-in.
enum class Loss {
    BetweenNodes, // after the 08:00 node, before the 08:01 one
    MidNode, // after the first listing of the 08:00 node
};

// The program on the simulator with one plan of three listings at 08:00 and 08:01, the
// agent signed in and the account remembered.
struct Rig
{
    explicit Rig(bool realSite)
        : fixture(true, hostsOf(sim))
    {
        sim.setRealSite(realSite);
        // Slow enough to keep the never-finishing frames in play, quick enough for a test.
        sim.setResponseDelay(realSite ? 200 : 0);
        account = realSite ? PortalSimulator::phoneDemoAccount() : PortalSimulator::demoAccount();
        account.saleIds = Ids;
        other = account;
        other.user = QStringLiteral("other");
        other.password = QStringLiteral("other123");
        other.agentId = QStringLiteral("80002");
        sim.setAccounts({ account, other });
        {
            PlanStore store(fixture.clock);
            store.OpenPlanStore(fixture.dir.databasePath());
            RefreshPlan p;
            p.nick = QStringLiteral("P");
            p.id = Ids.join(u',');
            p.times = QStringLiteral("08:00,08:01");
            p.sort = QStringLiteral("1");
            p.sort1 = QStringLiteral("1");
            store.InsertPlan(p);
        }
        fixture.clock.set(QDateTime(Today, QTime(8, 0)));
        fixture.app = std::make_unique<Application>(fixture.env);
        remember(account.user, account.password);
        QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        fixture.app->http().cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
        fixture.app->session().AgentId = account.agentId;
    }
    static PortalHosts hostsOf(PortalSimulator& s)
    {
        s.start();
        return { s.hostPort(), s.hostPort(), s.hostPort() };
    }
    // The program as the desktop session's autostart entry starts it, nobody signed in.
    void startedBySession()
    {
        fixture.env.startedBySession = true;
        fixture.app = std::make_unique<Application>(fixture.env);
        remember(account.user, account.password);
    }
    void remember(const QString& user, const QString& password)
    {
        fixture.app->settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), user);
        fixture.app->settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), password);
    }
    // Runs from 08:00 to 08:02 with the sign-in lost as said; returns when the run ended.
    void run(Loss loss)
    {
        QVERIFY(fixture.app->start());
        auto* log = fixture.app->mainWindow()->findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录"));
        QVERIFY(log);
        // From the lost sign-in's log line to the next confirmed refresh, in real time.
        QObject::connect(log, &QPlainTextEdit::textChanged, log, [this, log] {
            const QString text = log->toPlainText();
            if (!lostAt.isValid() && text.contains(QStringLiteral("网站登录已失效，正在自动登录")))
                lostAt.start();
            if (lostAt.isValid() && recoveryMs < 0
                && text.mid(text.indexOf(QStringLiteral("网站登录已失效"))).contains(QStringLiteral("  成功")))
                recoveryMs = lostAt.elapsed();
        });
        if (loss == Loss::MidNode)
            sim.endSignInsAfterRefreshes(1);
        bool signedOut = false;
        fixture.clock.setOnWait([this, loss, &signedOut] {
            const QTime t = fixture.clock.now().time();
            if (loss == Loss::BetweenNodes && !signedOut && t >= QTime(8, 0, 30)) {
                signedOut = true;
                sim.signOutAll();
            }
            if (t >= QTime(8, 2))
                fixture.app->runLoop()->Stop();
        });
        QTest::mouseClick(fixture.app->mainWindow()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*fixture.app->runLoop());
    }
    int counted()
    {
        PlanStore store(fixture.clock);
        store.OpenPlanStore(fixture.dir.databasePath());
        return store.ReadDailyTotal();
    }
    int confirmed() const
    {
        int n = 0;
        for (const QString& id : Ids)
            n += sim.refreshCount(id);
        return n;
    }
    QString log() const
    {
        return fixture.app->mainWindow()->logText();
    }

    PortalSimulator sim;
    PortalAccount account;
    PortalAccount other;
    AppFixture fixture;
    QElapsedTimer lostAt;
    qint64 recoveryMs = -1;
};

} // namespace

Q_DECLARE_METATYPE(Loss)

class TestAutoSignIn : public QObject
{
    Q_OBJECT
private slots:
    void signsInAgainAndGoesOn_data()
    {
        QTest::addColumn<bool>("realSite");
        QTest::addColumn<Loss>("loss");
        QTest::newRow("GBK portal, between nodes") << false << Loss::BetweenNodes;
        QTest::newRow("GBK portal, within a node") << false << Loss::MidNode;
        QTest::newRow("UTF-8 real site, between nodes") << true << Loss::BetweenNodes;
        QTest::newRow("UTF-8 real site, within a node") << true << Loss::MidNode;
        // A search box in the site's header, a newsletter box and a hidden box: only the
        // sign-in form's own two boxes are filled, and it is no picture-code form.
        QTest::newRow("GBK portal, sign-in page with other boxes") << false << Loss::BetweenNodes;
    }
    void signsInAgainAndGoesOn()
    {
        QFETCH(bool, realSite);
        QFETCH(Loss, loss);
        Rig r(realSite);
        r.sim.setSignInPageExtras(QByteArray(QTest::currentDataTag()).contains("other boxes"));
        QVERIFY(r.fixture.app->autoSignIn());
        QVERIFY(r.fixture.app->autoSignIn()->setOn(true));
        r.fixture.app->autoSignIn()->setLimitMs(20000);
        r.run(loss);
        // Every listing at both nodes, each counted once, under the same agent.
        QVERIFY2(r.confirmed() == 6, qPrintable(r.log()));
        QCOMPARE(r.counted(), 6);
        QCOMPARE(r.fixture.app->session().AgentId, r.account.agentId);
        QVERIFY2(r.fixture.messages.messages.isEmpty(), qPrintable(r.fixture.messages.messages.join(u'|')));
        const QString log = r.log();
        QCOMPARE(log.count(QStringLiteral("网站登录已失效，正在自动登录")), 1);
        QCOMPARE(log.count(QStringLiteral("自动登录成功，继续刷新")), 1);
        QVERIFY(!r.fixture.app->watch()->tray().isSignedOut());
        QVERIFY(r.recoveryMs >= 0);
        QVERIFY2(r.recoveryMs < 60000, qPrintable(QString::number(r.recoveryMs)));
        qInfo("from the lost sign-in to the next refresh: %lld ms", r.recoveryMs);
    }

    // Off, a lost sign-in is told in a box and the run stops, as it always did; a UTF-8
    // "请先登录" is noticed like a GBK one.
    void offStopsWithTheBox_data()
    {
        QTest::addColumn<bool>("realSite");
        QTest::newRow("GBK") << false;
        QTest::newRow("UTF-8") << true;
    }
    void offStopsWithTheBox()
    {
        QFETCH(bool, realSite);
        Rig r(realSite);
        r.run(Loss::BetweenNodes);
        QCOMPARE(r.confirmed(), 3);
        QCOMPARE(r.counted(), 3);
        QVERIFY(r.fixture.messages.messages.contains(QStringLiteral("您未登录账号")));
        QVERIFY(!r.log().contains(QStringLiteral("自动登录")));
    }

    // Each way a new sign-in fails stops the run: no box, the red mark, one critical
    // notification, the cause in the log.
    void failuresStopTheRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("refused password") << QStringLiteral("password") << QStringLiteral("拒绝");
        QTest::newRow("picture code") << QStringLiteral("code") << QStringLiteral("验证码");
        QTest::newRow("another agent") << QStringLiteral("agent") << QStringLiteral("另一个经纪人");
        QTest::newRow("every sign-in ends at once") << QStringLiteral("ends") << QStringLiteral("未能确认登录");
        // An old portal's refusal: an alert and history.back(). Nobody sees the view, so
        // nobody would close the alert: it is answered, and its text is the cause.
        QTest::newRow("refused by an alert") << QStringLiteral("alert") << QStringLiteral("网站提示：密码错误");
    }
    void failuresStopTheRun()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        Rig r(true);
        QVERIFY(r.fixture.app->autoSignIn()->setOn(true));
        r.fixture.app->autoSignIn()->setLimitMs(20000);
        if (how == u"password")
            r.remember(r.account.user, QStringLiteral("wrong"));
        else if (how == u"code")
            r.sim.setSignInCheckCode(true);
        else if (how == u"agent")
            r.remember(r.other.user, r.other.password);
        else if (how == u"alert") {
            r.remember(r.account.user, QStringLiteral("wrong"));
            r.sim.setSignInRefusedByAlert(true);
        } else
            r.sim.setSignInsEndAtOnce(true);
        r.run(Loss::BetweenNodes);
        QCOMPARE(r.counted(), 3);
        QVERIFY2(r.fixture.messages.messages.isEmpty(), qPrintable(r.fixture.messages.messages.join(u'|')));
        QVERIFY(r.fixture.app->watch()->tray().isSignedOut());
        int critical = 0;
        for (const FakeNotifier::Shown& shown : r.fixture.notifier.shown)
            critical += shown.urgency == DesktopNotifier::Urgency::Critical
                && shown.summary.contains(QStringLiteral("自动登录失败，请人工登录"));
        QCOMPARE(critical, 1);
        const QString log = r.log();
        QVERIFY2(log.contains(QStringLiteral("自动登录失败：")) && log.contains(cause), qPrintable(log));
        QVERIFY(
            log.contains(QStringLiteral("任务已经停止")) || r.fixture.app->mainWindow()->startButton()->isEnabled());
        // Another agent's sign-in is never used, nor kept for the next start.
        QCOMPARE(r.fixture.app->session().AgentId, r.account.agentId);
        if (how == u"agent") {
            const QList<QNetworkCookie> left
                = r.fixture.app->http().cookieJar().cookiesForUrl(QUrl(r.sim.baseUrl() + QStringLiteral("/magent/")));
            QVERIFY2(left.isEmpty(), qPrintable(QString::number(left.size())));
            bool checked = false;
            r.fixture.app->portal().CheckSignIn([&](PortalAccess::SignInCheck check) {
                QCOMPARE(check, PortalAccess::SignInCheck::SignedOut);
                checked = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
            QCOMPARE(r.fixture.app->session().AgentId, r.account.agentId);
        }
    }

    // "开始操作" pressed while the session start is signing in again (a slow sign-in page):
    // the run waits for that same sign-in and serves its nodes under the agent.
    void startPressedDuringTheSessionsSignIn()
    {
        Rig r(false);
        r.startedBySession();
        QVERIFY(r.fixture.app->autoSignIn()->setOn(true));
        r.fixture.app->autoSignIn()->setLimitMs(30000);
        r.sim.setSignInPageDelay(2000);
        r.sim.signOutAll();
        r.fixture.clock.setOnWait([&r] {
            if (r.fixture.clock.now().time() >= QTime(8, 2))
                r.fixture.app->runLoop()->Stop();
        });
        QVERIFY(r.fixture.app->start());
        QTRY_VERIFY_WITH_TIMEOUT(r.fixture.app->autoSignIn()->isRenewing(), 20000);
        QTest::mouseClick(r.fixture.app->mainWindow()->startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!r.fixture.app->autoSignIn()->isRenewing(), 40000);
        WaitForRunEnd(*r.fixture.app->runLoop());
        const QString log = r.log();
        QVERIFY2(r.confirmed() == 6, qPrintable(log));
        QCOMPARE(r.counted(), 6);
        QCOMPARE(r.fixture.app->session().AgentId, r.account.agentId);
        QVERIFY2(!log.contains(QStringLiteral("自动登录失败")), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("网站登录已失效，正在自动登录")), 1);
        // The session start left the run to the person who started it.
        QVERIFY(!log.contains(QStringLiteral("自动开始操作")));
        QVERIFY(r.fixture.notifier.shown.isEmpty());
    }

    // The plan editor or the login window opened while the run's sign-in is renewed, and
    // left open over the next node: the sign-in goes through and the node is served.
    void windowsOpenDuringTheSignIn_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("plan editor") << QStringLiteral("刷新方案设置");
        QTest::newRow("login window") << QStringLiteral("登录提取");
    }
    void windowsOpenDuringTheSignIn()
    {
        QFETCH(QString, window);
        Rig r(false);
        QVERIFY(r.fixture.app->autoSignIn()->setOn(true));
        r.fixture.app->autoSignIn()->setLimitMs(30000);
        r.sim.setSignInPageDelay(1000);
        MainWindow* main = nullptr;
        bool opened = false;
        bool openedOverTheRun = false;
        QElapsedTimer open;
        QTimer closer;
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->windowTitle() != window)
                return;
            opened = true;
            // Closed once the run is over, or after a long while when it is stuck.
            if (!r.fixture.app->runLoop()->isRunning() || open.elapsed() > 60000) {
                // The login window closes only through its buttons.
                if (auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("按钮取消提取")))
                    cancel->click();
                else
                    modal->close();
            }
        });
        r.fixture.clock.setOnWait([&] {
            const QTime t = r.fixture.clock.now().time();
            if (t >= QTime(8, 0, 30) && !openedOverTheRun) {
                openedOverTheRun = true;
                r.sim.signOutAll();
            }
            if (t >= QTime(8, 2))
                r.fixture.app->runLoop()->Stop();
        });
        QVERIFY(r.fixture.app->start());
        main = r.fixture.app->mainWindow();
        QObject::connect(
            main->findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录")), &QPlainTextEdit::textChanged, main, [&] {
                if (open.isValid() || !main->logText().contains(QStringLiteral("网站登录已失效，正在自动登录")))
                    return;
                open.start();
                closer.start();
                QTimer::singleShot(0, main, [&] {
                    if (window == u"刷新方案设置")
                        main->planSettingsButton()->click();
                    else
                        main->loginButton()->click();
                });
            });
        QTest::mouseClick(main->startButton(), Qt::LeftButton);
        WaitForRunEnd(*r.fixture.app->runLoop());
        QTRY_VERIFY_WITH_TIMEOUT(opened && !QApplication::activeModalWidget(), 70000);
        const QString log = r.log();
        QVERIFY2(r.confirmed() == 6, qPrintable(log));
        QCOMPARE(r.counted(), 6);
        QVERIFY2(log.contains(QStringLiteral("自动登录成功，继续刷新")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("自动登录失败")));
    }

    // Quitting while the program signs in again tells nobody anything.
    void quittingDuringTheSignInTellsNothing()
    {
        Rig r(false);
        QVERIFY(r.fixture.app->autoSignIn()->setOn(true));
        r.fixture.app->autoSignIn()->setLimitMs(30000);
        r.sim.setSignInPageDelay(1500);
        r.fixture.messages.yesAnswer = true;
        QVERIFY(r.fixture.app->start());
        MainWindow* main = r.fixture.app->mainWindow();
        r.fixture.clock.setOnWait([&] {
            if (r.fixture.clock.now().time() >= QTime(8, 0, 30) && !r.sim.requests().isEmpty())
                r.sim.signOutAll();
        });
        bool closed = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!closed && r.fixture.app->autoSignIn()->isRenewing()) {
                closed = true;
                main->close();
            }
        });
        watch.start();
        QTest::mouseClick(main->startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
        QVERIFY(!r.fixture.app->runLoop()->isRunning());
        // The sign-in under way ends by itself; whatever it comes to, nobody hears of it.
        QTRY_VERIFY_WITH_TIMEOUT(!r.fixture.app->autoSignIn()->isRenewing(), 40000);
        for (const FakeNotifier::Shown& shown : r.fixture.notifier.shown)
            QVERIFY2(!shown.summary.contains(QStringLiteral("自动登录失败")), qPrintable(shown.summary));
        QVERIFY(!QFile::exists(r.fixture.dir.dataDir() + QStringLiteral("/robot-unsent.json")));
        QVERIFY(r.fixture.messages.messages.isEmpty());
    }

    // Without a remembered account the item is greyed; it writes the setting.
    void menuItem()
    {
        Rig r(false);
        r.remember(QString(), QString());
        QVERIFY(r.fixture.app->start());
        QMenu* menu = r.fixture.app->mainWindow()->planMenu();
        QAction* item = menu->findChild<QAction*>(QStringLiteral("掉线自动登录"));
        QVERIFY(item);
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(!item->isEnabled());
        r.remember(r.account.user, r.account.password);
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(item->isEnabled() && !item->isChecked());
        item->trigger();
        QCOMPARE(r.fixture.app->settings().ReadSetting(QStringLiteral("Domora网"), QStringLiteral("掉线自动登录")),
            QStringLiteral("1"));
        QVERIFY(r.fixture.app->autoSignIn()->isOn());
    }
};

TAVREL_BROWSER_TEST_MAIN(TestAutoSignIn)
#include "test_auto_sign_in.moc"
