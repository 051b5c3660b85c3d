// The real program started the way its autostart entry says, against the portal
// simulator, with the sign-in kept in data/cookies.txt: nobody opens a window, yet the
// run starts and its lines are kept in data/logs. Runs on a session bus of its own, where
// the test plays the desktop's notification service.
#include "core/http/http_client.h"
#include "core/http/persistent_cookie_jar.h"
#include "core/store/plan_store.h"
#include "core/unattended/platform/xdg_autostart.h"
#include "portal_simulator.h"
#include "support/desktop_exec.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QList<int> urgencies;

public slots:
    QStringList GetCapabilities()
    {
        return { QStringLiteral("body") };
    }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
        const QVariantMap& hints, int)
    {
        summaries.append(summary);
        urgencies.append(hints.value(QStringLiteral("urgency"), -1).toInt());
        return uint(summaries.size());
    }
};

QString everyMinuteOfTheDay()
{
    QStringList nodes;
    for (int m = 0; m < 24 * 60; ++m)
        nodes.append(QTime(m / 60, m % 60).toString(QStringLiteral("HH:mm")));
    return nodes.join(u',');
}

// All the kept log files of the folder, oldest first (a start just before midnight
// writes two).
QString keptLog(const QString& dataDir)
{
    QString text;
    const QDir logs(dataDir + QStringLiteral("/logs"));
    for (const QString& name : logs.entryList({ QStringLiteral("*.log") }, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A user's home for the program: its data folder (the installed layout, under
// XDG_DATA_HOME) with a plan due every minute and the kept cookies, and the session's
// autostart folder (XDG_CONFIG_HOME).
struct SessionHome
{
    explicit SessionHome(PortalSimulator& sim, const PortalAccount& account, bool keptSignIn)
    {
        dataDir = home.filePath(QStringLiteral("share/Tavrel/tavrel-session-test/data"));
        QDir().mkpath(dataDir);
        TempDataDir fresh;
        QFile::copy(fresh.databasePath(), dataDir + QStringLiteral("/data.mdb"));
        FakeClock clock;
        {
            PlanStore store(clock);
            store.OpenPlanStore(dataDir + QStringLiteral("/data.mdb"));
            RefreshPlan p;
            p.nick = QStringLiteral("P");
            p.id = account.saleIds.value(0);
            p.times = everyMinuteOfTheDay();
            p.sort = QStringLiteral("1");
            p.sort1 = QStringLiteral("1");
            store.InsertPlan(p);
        }
        {
            // The portal's persistent sign-in cookie, as the browser keeps it after a sign-in.
            HttpClient http(dataDir + QStringLiteral("/cookies.txt"));
            QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            http.cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
            http.saveCookies();
        }
        // Expired on the portal's side: the cookie is kept, the sign-in is not.
        if (!keptSignIn)
            sim.signOutAll();
    }

    // Writes the autostart entry for the program and starts what its Exec line says.
    bool startAsTheSessionWould(QProcess& process)
    {
        const QString config = home.filePath(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        XdgAutostart entry(QStringLiteral(TAVREL_SESSION_PROGRAM), QStringLiteral("tavrel-session-test"),
            QStringLiteral("Tavrel (tavrel-session-test)"));
        if (!entry.enable())
            return false;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QStringList args
            = DesktopExecArguments(DesktopEntryValue(QString::fromUtf8(file.readAll()), QStringLiteral("Exec")));
        if (args.size() != 2)
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(args.at(0), args.mid(1));
        return process.waitForStarted(10000);
    }

    QTemporaryDir home;
    QString dataDir;
};

struct Child
{
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

} // namespace

class TestSessionStartProgram : public QObject
{
    Q_OBJECT
private:
    PortalSimulator m_sim;
    PortalAccount m_account = PortalSimulator::demoAccount();
    NotificationService m_notifications;
    bool m_serviceRegistered = false;

    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const PortalRequest& r : m_sim.requests())
            n += r.path.compare(path, Qt::CaseInsensitive) == 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("TAVREL_PRIVATE_SESSION_BUS") != u"1")
            QSKIP("needs a session bus of its own (dbus-run-session)");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &m_notifications, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // The program's portal hosts name this port.
        QVERIFY2(m_sim.start(TAVREL_SESSION_PORT), "the simulator's port is taken");
        m_account.saleIds = { QStringLiteral("101") };
        m_sim.setAccounts({ m_account });
    }
    void init()
    {
        m_sim.clearRequests();
        m_notifications.summaries.clear();
        m_notifications.urgencies.clear();
    }

    void keptSignInRunsByItself()
    {
        SessionHome home(m_sim, m_account, true);
        Child child;
        QVERIFY(home.startAsTheSessionWould(child.process));
        // The plan is due every minute: the current or the next one is served.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.refreshCount(QStringLiteral("101")) >= 1, 90000);
        bool withAgent = false;
        for (const PortalRequest& r : m_sim.requests())
            withAgent |= r.path.contains(QStringLiteral("HouseListAction")) && r.query.contains(m_account.agentId);
        QVERIFY(withAgent);
        QCOMPARE(requestsTo(QStringLiteral("/magent/top.aspx")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(keptLog(home.dataDir).contains(QStringLiteral("  P 101  成功\r\n")), 10000);
        const QString log = keptLog(home.dataDir);
        QVERIFY2(log.contains(QStringLiteral("  登录状态 检测正常，自动开始操作\r\n")), qPrintable(log));
        QVERIFY(m_notifications.summaries.isEmpty());
    }

    void expiredSignInTellsOnce()
    {
        SessionHome home(m_sim, m_account, false);
        const int refreshedBefore = m_sim.refreshCount(QStringLiteral("101"));
        Child child;
        QVERIFY(home.startAsTheSessionWould(child.process));
        QTRY_VERIFY_WITH_TIMEOUT(!m_notifications.summaries.isEmpty(), 30000);
        QCOMPARE(m_notifications.summaries.constFirst(), QStringLiteral("Tavrel：未登录账号，请登录后开始"));
        QCOMPARE(m_notifications.urgencies.constFirst(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            keptLog(home.dataDir).contains(QStringLiteral("  未登录账号，请登录后开始\r\n")), 10000);
        // A while later: still once, and no run.
        QTest::qWait(2000);
        QCOMPARE(m_notifications.summaries.size(), 1);
        QCOMPARE(m_sim.refreshCount(QStringLiteral("101")), refreshedBefore);
        QCOMPARE(requestsTo(QStringLiteral("/magent/top.aspx")), 1);
        QVERIFY(child.process.state() == QProcess::Running);
    }

    // "--toggle-window" reaches the running program (which answers that it did), and with
    // none running it says so by its exit code and makes nothing.
    void toggleWindowSwitch()
    {
        SessionHome home(m_sim, m_account, true);
        Child running;
        QVERIFY(home.startAsTheSessionWould(running.process));
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/magent/top.aspx")) == 1, 30000);
        const auto toggle = [&](const QString& dataHome) {
            QProcess process;
            QProcessEnvironment env = running.process.processEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(TAVREL_SESSION_PROGRAM), { QStringLiteral("--toggle-window") });
            // The running program answers from its event loop while this one waits here.
            if (!process.waitForFinished(30000))
                return -1;
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        QCOMPARE(toggle(home.home.filePath(QStringLiteral("share"))), 0);
        QCOMPARE(toggle(home.home.filePath(QStringLiteral("share"))), 0);
        QTemporaryDir nobody;
        QCOMPARE(toggle(nobody.path()), 1);
        QVERIFY(QDir(nobody.path()).isEmpty());
        QVERIFY(running.process.state() == QProcess::Running);
    }

    // What would be a box at a start by hand is a notification at the session's start,
    // and the program ends instead of waiting for somebody to close it.
    void startupFailuresAreNotifications_data()
    {
        QTest::addColumn<bool>("secondInstance");
        QTest::addColumn<QString>("summary");
        QTest::newRow("already running") << true << QStringLiteral("Tavrel 已在运行");
        QTest::newRow("data.mdb unreadable") << false << QStringLiteral("Tavrel：数据库连接失败");
    }
    void startupFailuresAreNotifications()
    {
        QFETCH(bool, secondInstance);
        QFETCH(QString, summary);
        SessionHome home(m_sim, m_account, true);
        Child first;
        if (secondInstance) {
            QVERIFY(home.startAsTheSessionWould(first.process));
            QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/magent/top.aspx")) == 1, 30000);
        } else {
            QFile db(home.dataDir + QStringLiteral("/data.mdb"));
            QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            db.write("not a database");
        }
        Child child;
        QVERIFY(home.startAsTheSessionWould(child.process));
        // The test's own event loop answers the program's notifications meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.process.state() == QProcess::NotRunning, 30000);
        QCOMPARE(child.process.exitCode(), secondInstance ? 0 : 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_notifications.summaries.contains(summary), 10000);
    }
};

QTEST_MAIN(TestSessionStartProgram)
#include "test_session_start_dbus.moc"
