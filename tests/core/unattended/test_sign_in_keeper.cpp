// Keeping the sign-in needs no window: the session start and 掉线自动登录 against the
// simulated portal, with the engine, the portal access and a form driver in place of the
// browser engine, in a process with no display at all.
#include "core/engine/run_loop.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/settings_file.h"
#include "core/unattended/sign_in_keeper.h"
#include "support/engine_rig.h"
#include "support/http_form_browser.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>

namespace {

// Records each of the four overridden callbacks as one string in told, in call order, so a row can
// compare the whole sequence in one check; a row that expects silence compares against an empty
// list.
struct FakeWatcher final : SignInWatcher
{
    void signInConfirmed() override
    {
        told.append(QStringLiteral("confirmed"));
    }
    void sessionSignInFailed() override
    {
        told.append(QStringLiteral("session sign-in failed"));
    }
    void autoSignInFailed(const QString& why) override
    {
        // The reason is appended after a fixed prefix, so a data row can name the exact cause text
        // it expects.
        told.append(QStringLiteral("auto sign-in failed: ") + why);
    }
    void sessionPortalUnreachable() override
    {
        told.append(QStringLiteral("unreachable"));
    }
    QStringList told;
};

} // namespace

class TestSignInKeeper : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the start state and the outcome. For example, "signed out, the password
    // refused" sends one form, leaves the loop stopped and tells the watcher one failure. "kept
    // sign-in" sends no form and tells nothing.
    void sessionStart_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("remembered"); // the password in pz.ini; empty: 掉线自动登录 off
        QTest::addColumn<bool>("runs");
        QTest::addColumn<int>("formsSent");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("kept sign-in") << false << QString() << true << 0 << QStringList();
        QTest::newRow("signed out, signs in again")
            << true << QStringLiteral("demo123") << true << 1 << QStringList { QStringLiteral("confirmed") };
        QTest::newRow("signed out, 掉线自动登录 off")
            << true << QString() << false << 0 << QStringList { QStringLiteral("session sign-in failed") };
        QTest::newRow("signed out, the password refused")
            << true << QStringLiteral("wrong") << false << 1
            << QStringList { QStringLiteral("auto sign-in failed: 网站拒绝了记住的账号或密码") };
    }
    void sessionStart()
    {
        QFETCH(bool, signedOut);
        QFETCH(QString, remembered);
        QFETCH(bool, runs);
        QFETCH(int, formsSent);
        QFETCH(QStringList, told);

        EngineRig rig(PortalSimulator::demoAccount(), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
        // A fresh start: nobody confirmed yet.
        rig.state.AgentId.clear();
        // Signing everyone out on the simulator forces the keeper to find the sign-in gone at the
        // session start.
        if (signedOut)
            rig.sim.signOutAll();
        SettingsFile settings(rig.dir.settingsPath());
        // The user, the password and the AutoSignIn::Key flag are written only for rows with a
        // password. Otherwise the section stays unwritten and the keeper must treat the feature as
        // off.
        if (!remembered.isEmpty()) {
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("user"), rig.account.user);
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("pass"), remembered);
            settings.WriteSetting(AutoSignIn::Section, AutoSignIn::Key, QStringLiteral("1"));
        }
        // Sets the static client before PortalAccess is handed &HttpFormBrowser::create, so each
        // form driver it makes goes through the rig's HTTP client.
        HttpFormBrowser::client() = &rig.http;
        PortalAccess portal(
            rig.state, rig.http, rig.messages, settings, rig.hosts, rig.dir.dataDir(), &HttpFormBrowser::create);
        AutoSignIn autoSignIn(rig.state, portal, settings, rig.clock);
        FakeWatcher watcher;
        SignInKeeper keeper(*rig.loop, portal, autoSignIn, rig.state, rig.clock, watcher);
        // formsSent() is read as a static counter that keeps counting across rows, so the check
        // compares the difference from this baseline.
        const int formsBefore = HttpFormSignIn::formsSent();

        // startSession finishes later; the local loop spins until sessionStartDone quits it, and
        // only then are the results read.
        QEventLoop done;
        connect(&keeper, &SignInKeeper::sessionStartDone, &done, &QEventLoop::quit);
        keeper.startSession();
        done.exec();

        QCOMPARE(rig.loop->isRunning(), runs);
        QCOMPARE(HttpFormSignIn::formsSent() - formsBefore, formsSent);
        QCOMPARE(watcher.told, told);
        // The agent is set only when the loop runs. A failed or refused start leaves the cleared
        // value.
        QCOMPARE(rig.state.AgentId, runs ? rig.account.agentId : QString());
        // No row may open a message box; failures reach the watcher instead.
        QCOMPARE(rig.messages.messages, QStringList());
        // Stops the loop and waits for its end so the rig is torn down with no run in progress.
        rig.loop->Stop();
        WaitForRunEnd(*rig.loop);
    }

    // The portal ends the sign-in in the middle of a run: what becomes of the listing, the
    // run and the agent for each way the renewal can go.
    void renewalDuringARun_data()
    {
        QTest::addColumn<QString>("remembered"); // the password in pz.ini; empty: 掉线自动登录 off
        QTest::addColumn<bool>("startPageReachable");
        QTest::addColumn<bool>("runGoesOn");
        QTest::addColumn<QString>("firstLine"); // the log line of the listing first sent
        QTest::addColumn<QStringList>("told");
        QTest::newRow("renewed") << QStringLiteral("demo123") << true << true << QStringLiteral("P 101  成功")
                                 << QStringList { QStringLiteral("confirmed") };
        QTest::newRow("failed") << QStringLiteral("wrong") << true << false << QStringLiteral("P 101  未登录账号")
                                << QStringList { QStringLiteral("auto sign-in failed: 网站拒绝了记住的账号或密码") };
        QTest::newRow("off") << QString() << true << false << QStringLiteral("P 101  未登录账号") << QStringList();
        // The back office said "请先登录" and the public start page is not there: no
        // network fault to wait out, but a renewal that cannot succeed.
        QTest::newRow("start page unreachable after 请先登录")
            << QStringLiteral("demo123") << false << false << QStringLiteral("P 101  未登录账号")
            << QStringList { QStringLiteral("auto sign-in failed: 网站提示请先登录，但登录页面无法打开") };
    }
    void renewalDuringARun()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, startPageReachable);
        QFETCH(bool, runGoesOn);
        QFETCH(QString, firstLine);
        QFETCH(QStringList, told);

        PortalAccount account = PortalSimulator::demoAccount();
        // Two listings at three times (08:00, 08:10 and 08:20): a run that goes on requests
        // listing 102 three times.
        account.saleIds = { QStringLiteral("101"), QStringLiteral("102") };
        EngineRig rig(account, QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
        RefreshPlan plan;
        plan.nick = QStringLiteral("P");
        plan.id = QStringLiteral("101,102");
        plan.times = QStringLiteral("08:00,08:10,08:20");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        rig.addPlan(plan);
        // Signed out before 08:00, so the very first listing meets the lost sign-in and starts the
        // renewal.
        rig.sim.signOutAll();
        SettingsFile settings(rig.dir.settingsPath());
        if (!remembered.isEmpty()) {
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("user"), rig.account.user);
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("pass"), remembered);
            settings.WriteSetting(AutoSignIn::Section, AutoSignIn::Key, QStringLiteral("1"));
        }
        PortalHosts hosts = rig.hosts;
        // Only the "start page unreachable" row changes the public start page host. The other
        // hosts and the rig's own hosts stay as they were.
        if (!startPageReachable)
            hosts.PublicAgentHost = QStringLiteral("127.0.0.1:9");
        HttpFormBrowser::client() = &rig.http;
        PortalAccess portal(
            rig.state, rig.http, rig.messages, settings, hosts, rig.dir.dataDir(), &HttpFormBrowser::create);
        AutoSignIn autoSignIn(rig.state, portal, settings, rig.clock);
        FakeWatcher watcher;
        SignInKeeper keeper(*rig.loop, portal, autoSignIn, rig.state, rig.clock, watcher);
        // The refresher calls this hook when a listing finds the sign-in gone. The lambda holds
        // the keeper by reference; the keeper outlives runUntil because both are in this scope.
        rig.refresher->setSignInRenewal(
            [&keeper](const ListingRefresher::RenewalDone& done) { keeper.renewForRun(done); });
        // The spy keeps each runEnded emission, so the test can count ends and read the RunEnd
        // value.
        QSignalSpy ended(rig.loop.get(), &RunControl::runEnded);

        // Three nodes: a run that goes on without a sign-in would try at each.
        rig.runUntil(QDateTime(QDate(2026, 3, 5), QTime(8, 21)));

        QCOMPARE(ended.size(), 1);
        // StopPressed comes from the test's own stop at the end of the window. Any other end means
        // the run stopped itself after the renewal failed.
        QCOMPARE(ended.first().first().value<RunEnd>() == RunEnd::StopPressed, runGoesOn);
        QVERIFY2(rig.view.log.contains(firstLine), qPrintable(rig.view.log));
        // A failed renewal must not be logged as a connection failure.
        QVERIFY(!rig.view.log.contains(QStringLiteral("连接失败")));
        QCOMPARE(watcher.told, told);
        // Going on, listing 102 is requested once per node, 3 in all. Stopped, the run never
        // reaches the 08:10 node.
        if (runGoesOn)
            QCOMPARE(rig.requests().count(QStringLiteral("102")), 3);
        else
            QVERIFY(!rig.view.log.contains(QStringLiteral("08:10:00")));
    }
};

// No QApplication is created here, so the keeper, the portal access and the form driver are all
// checked without any widget.
QTEST_GUILESS_MAIN(TestSignInKeeper)
#include "test_sign_in_keeper.moc"
