// Keeping the sign-in needs no window: the session start and 掉线自动登录 against the
// simulated portal, with the engine, the portal access and a form driver in place of the
// browser engine, in a process with no display at all.
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/settings_file.h"
#include "core/unattended/sign_in_keeper.h"
#include "support/engine_rig.h"
#include "support/http_form_browser.h"

#include <QEventLoop>
#include <QTest>

namespace {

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
        if (signedOut)
            rig.sim.signOutAll();
        SettingsFile settings(rig.dir.settingsPath());
        if (!remembered.isEmpty()) {
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("user"), rig.account.user);
            settings.WriteSetting(AutoSignIn::Section, QStringLiteral("pass"), remembered);
            settings.WriteSetting(AutoSignIn::Section, AutoSignIn::Key, QStringLiteral("1"));
        }
        HttpFormBrowser::client() = &rig.http;
        PortalAccess portal(
            rig.state, rig.http, rig.messages, settings, rig.hosts, rig.dir.dataDir(), &HttpFormBrowser::create);
        AutoSignIn autoSignIn(rig.state, portal, settings, rig.clock);
        FakeWatcher watcher;
        SignInKeeper keeper(*rig.loop, portal, autoSignIn, rig.state, rig.clock, watcher);
        const int formsBefore = HttpFormSignIn::formsSent();

        QEventLoop done;
        connect(&keeper, &SignInKeeper::sessionStartDone, &done, &QEventLoop::quit);
        keeper.startSession();
        done.exec();

        QCOMPARE(rig.loop->isRunning(), runs);
        QCOMPARE(HttpFormSignIn::formsSent() - formsBefore, formsSent);
        QCOMPARE(watcher.told, told);
        QCOMPARE(rig.state.AgentId, runs ? rig.account.agentId : QString());
        QCOMPARE(rig.messages.messages, QStringList());
        rig.loop->Stop();
        WaitForRunEnd(*rig.loop);
    }
};

QTEST_GUILESS_MAIN(TestSignInKeeper)
#include "test_sign_in_keeper.moc"
