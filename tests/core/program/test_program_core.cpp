// The whole program without a window: the core made as a front end makes it, started by
// the session on the simulated portal, serving a node, counting it in data.mdb and
// keeping the log, in a process with no display at all.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "core/program/program_core.h"
#include "core/unattended/sign_in_keeper.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/http_form_browser.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QTest>
#include <QTimer>

namespace {

struct QuietWatcher final : SignInWatcher
{
    void signInConfirmed() override
    { }
    void sessionSignInFailed() override
    {
        told.append(QStringLiteral("session sign-in failed"));
    }
    void autoSignInFailed(const QString& why) override
    {
        told.append(why);
    }
    void sessionPortalUnreachable() override
    {
        told.append(QStringLiteral("unreachable"));
    }
    QStringList told;
};

// The core on the simulated portal, made as a front end makes it, with plan P due at
// 08:00 of the clock's day.
struct Rig
{
    Rig()
    {
        started = sim.start();
        account.saleIds = { QStringLiteral("101") };
        sim.setAccounts({ account });
        core = std::make_unique<ProgramCore>(ProgramCore::Setup { dir.dataDir(),
            { sim.hostPort(), sim.hostPort(), sim.hostPort() }, &clock, &messages, &HttpFormBrowser::create });
        RefreshPlan plan;
        plan.nick = QStringLiteral("P");
        plan.id = QStringLiteral("101");
        plan.times = QStringLiteral("08:00");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        started = started && core->openStore() && core->store().ReplacePlan(plan);
    }

    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    TempDataDir dir;
    FakeClock clock { QDateTime(QDate(2026, 3, 5), QTime(8, 0)) };
    FakeMessagePresenter messages;
    std::unique_ptr<ProgramCore> core;
    bool started = false;
};

} // namespace

class TestProgramCore : public QObject
{
    Q_OBJECT
private slots:
    void runsWithoutAWindow()
    {
        Rig rig;
        QVERIFY(rig.started);
        PortalSimulator& sim = rig.sim;
        const PortalAccount& account = rig.account;
        FakeClock& clock = rig.clock;
        FakeMessagePresenter& messages = rig.messages;
        ProgramCore& core = *rig.core;
        // Signed in on the desktop before: the kept cookie.
        core.http().cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
        HttpFormBrowser::client() = &core.http();

        // The front end fills the list the run walks, as the window does when it shows it.
        core.planList().reload();
        FakeEngineView view;
        core.startRun(view, messages);
        QuietWatcher watcher;
        core.keepSignIn(watcher);
        clock.setOnWait([&] {
            if (clock.now() >= QDateTime(QDate(2026, 3, 5), QTime(8, 1)))
                core.runLoop()->stop();
        });
        QEventLoop started;
        connect(core.keeper(), &SignInKeeper::sessionStartDone, &started, &QEventLoop::quit);
        core.keeper()->startSession();
        started.exec();
        QVERIFY(core.runLoop()->isRunning());
        WaitForRunEnd(*core.runLoop());
        clock.setOnWait({});

        QCOMPARE(sim.refreshCount(QStringLiteral("101")), 1);
        QCOMPARE(core.store().ReadDailyTotal(), 1);
        QCOMPARE(core.session().AgentId, account.agentId);
        QVERIFY(core.keptLog()->readDay(QDate(2026, 3, 5)).contains(QStringLiteral("08:00:00  P 101  成功\r\n")));
        QCOMPARE(watcher.told, QStringList());
        QCOMPARE(messages.messages, QStringList());
        core.endRun();
        QCOMPARE(core.runLoop(), nullptr);
    }

    // The person has the login window open to sign in again when the run's request meets
    // "请先登录": the run waits for that sign-in, with no box over the window and no
    // unseen sign-in beside it; closed without a sign-in, the run goes on as without it.
    void renewalJoinsThePersonsSignIn_data()
    {
        QTest::addColumn<bool>("personSignsIn");
        QTest::newRow("signed in in the window") << true;
        QTest::newRow("window closed without a sign-in") << false;
    }
    void renewalJoinsThePersonsSignIn()
    {
        QFETCH(bool, personSignsIn);
        Rig rig;
        QVERIFY(rig.started);
        PortalSimulator& sim = rig.sim;
        const PortalAccount& account = rig.account;
        FakeClock& clock = rig.clock;
        FakeMessagePresenter& messages = rig.messages;
        ProgramCore& core = *rig.core;
        // 掉线自动登录 is on: without the window it would sign in unseen.
        core.settings().WriteSetting(AutoSignIn::Section, QStringLiteral("user"), account.user);
        core.settings().WriteSetting(AutoSignIn::Section, QStringLiteral("pass"), account.password);
        core.settings().WriteSetting(AutoSignIn::Section, AutoSignIn::Key, QStringLiteral("1"));
        core.session().AgentId = account.agentId;
        HttpFormBrowser::client() = &core.http();
        core.planList().reload();
        FakeEngineView view;
        core.startRun(view, messages);
        QuietWatcher watcher;
        core.keepSignIn(watcher);
        const int formsBefore = HttpFormSignIn::formsSent();

        // The window: open until the run has asked for a renewal and waits for it.
        HttpFormBrowser::loginWindow() = [&](const std::function<void(QObject*)>& opened) {
            QObject window;
            opened(&window);
            QEventLoop open;
            // The person acts once the run waits for the window (its log line says so).
            QTimer person;
            connect(&person, &QTimer::timeout, &open, [&] {
                if (!view.log.contains(QStringLiteral("等待登录窗口中的登录")))
                    return;
                if (personSignsIn) {
                    core.http().cookieJar().setCookiesFromUrl(
                        QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()),
                        QUrl(sim.baseUrl() + u'/'));
                    core.portal().setAgentId(account.agentId);
                }
                open.quit();
            });
            person.start(5);
            open.exec();
            return QString();
        };
        core.runLoop()->start();
        QTimer::singleShot(0, &core, [&core] { core.portal().OpenLoginExtractWindow(QString()); });
        clock.setOnWait({});
        QTRY_VERIFY_WITH_TIMEOUT(view.log.contains(QStringLiteral("P 101  ")), 20000);
        HttpFormBrowser::loginWindow() = {};
        core.runLoop()->stop();
        WaitForRunEnd(*core.runLoop());

        QVERIFY(!messages.messages.contains(QStringLiteral("您未登录账号")));
        if (personSignsIn) {
            QVERIFY2(view.log.contains(QStringLiteral("P 101  成功")), qPrintable(view.log));
            QCOMPARE(HttpFormSignIn::formsSent(), formsBefore);
        } else {
            // As without the window: 掉线自动登录 signs in, once the window is closed.
            QCOMPARE(HttpFormSignIn::formsSent(), formsBefore + 1);
            QVERIFY2(view.log.contains(QStringLiteral("P 101  成功")), qPrintable(view.log));
        }
        core.endRun();
    }
};

QTEST_GUILESS_MAIN(TestProgramCore)
#include "test_program_core.moc"
