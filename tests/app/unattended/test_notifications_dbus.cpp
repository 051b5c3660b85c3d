// Desktop notifications through org.freedesktop.Notifications, received by a fake service
// on the private session bus that CTest starts for this test (dbus-run-session).
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/plan_store.h"
#include "gui/main_window.h"
#include "gui/unattended/app_icon.h"
#include "gui/unattended/platform/freedesktop_notifier.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/run_wait.h"

#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDateTimeEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Summary of the last notification sent by receivedBefore; seeing it arrive shows that everything
// sent earlier has arrived.
const QString Marker = QStringLiteral("marker");

// Exported with the notification interface name. Its slots are named as the D-Bus methods, so
// ExportAllSlots makes them callable over the bus.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received
    {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        // Stays -1 when the sender gives no urgency hint; imageWidth stays 0 when no image-data
        // hint is given.
        int urgency = -1;
        int imageWidth = 0;
    };

    QList<Received> received;
    // By default only "body" is offered, without "body-markup"; bodyMarkup replaces this list per
    // row.
    QStringList capabilities { QStringLiteral("body") };

public slots:
    QStringList GetCapabilities()
    {
        return capabilities;
    }
    // Arguments follow the notification method's order: app name, replaced id, icon, summary,
    // body, actions, hints, timeout. Replaced id, actions and timeout are ignored.
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary, const QString& body,
        const QStringList&, const QVariantMap& hints, int)
    {
        Received r { appName, appIcon, summary, body, hints.value(QStringLiteral("urgency"), -1).toInt(), 0 };
        const QVariant image = hints.value(QStringLiteral("image-data"));
        // image-data arrives as a D-Bus structure. Only its first member, the width, is read into
        // imageWidth; the rest is left unread.
        if (image.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = image.value<QDBusArgument>();
            argument.beginStructure();
            argument >> r.imageWidth;
            argument.endStructure();
        }
        received.append(r);
        // Returns 1, 2, 3… as ids, one per received call, never 0.
        return uint(received.size());
    }
};

// The service on a connection of its own, as a real notification daemon would be.
struct ServiceOnBus
{
    // A connection of its own, under its own name, so the notifier's calls pass through the bus
    // daemon rather than being delivered inside one connection.
    ServiceOnBus()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots);
        // False when the name cannot be taken, for example when no bus is connected; every test
        // checks this first.
        registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Releases the name and the object path so the next test's ServiceOnBus can register them
    // again.
    ~ServiceOnBus()
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    // Everything sent before the marker has arrived once the marker has: one sender's
    // messages keep their order.
    QList<FakeNotificationService::Received> receivedBefore(DesktopNotifier& notifier)
    {
        // Sent through the same notifier, so it travels behind that sender's earlier messages.
        notifier.notify(Marker, QString(), DesktopNotifier::Urgency::Low);
        // QTRY_VERIFY returns from the function it sits in when it fails. The lambda keeps that
        // return out of this list-returning method.
        [&] { QTRY_VERIFY(!service.received.isEmpty() && service.received.constLast().summary == Marker); }();
        // Drops the marker itself.
        return service.received.mid(0, service.received.size() - 1);
    }

    FakeNotificationService service;
    QDBusConnection bus;
    bool registered = false;
};

// The program with the real notifier on the session bus.
struct NotifyingApp
{
    // The real notifier is put into env before Application is constructed, replacing the fixture's
    // one, so the program sends through D-Bus.
    explicit NotifyingApp(const PortalHosts& hosts = {})
        : fixture(true, hosts)
        , notifier(AppIconImage(64))
    {
        fixture.env.notifier = &notifier;
        fixture.app = std::make_unique<Application>(fixture.env);
    }
    AppFixture fixture;
    FreedesktopNotifier notifier;
};

} // namespace

class TestNotificationsDbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QSKIP in initTestCase skips every test in the class when the private bus is not flagged.
        if (qEnvironmentVariable("TAVREL_PRIVATE_SESSION_BUS") != u"1")
            QSKIP("needs the private session bus that ctest starts (dbus-run-session)");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // Every listing of the batch meets "请先登录" twice; the user is told once, critically,
    // with the plan and the time, and the tray turns red.
    void lostSignInNotifiesOnce()
    {
        ServiceOnBus bus;
        QVERIFY(bus.registered);
        PortalSimulator sim;
        PortalAccount account = PortalSimulator::demoAccount();
        // Two listings, each meeting "请先登录" twice, give four message boxes below but only one
        // notification.
        account.saleIds = { QStringLiteral("101"), QStringLiteral("102") };
        sim.setAccounts({ account });
        QVERIFY(sim.start());
        // All three portal hosts point at the simulator.
        NotifyingApp run({ sim.hostPort(), sim.hostPort(), sim.hostPort() });
        {
            PlanStore store(run.fixture.clock);
            QVERIFY(store.OpenPlanStore(run.fixture.dir.databasePath()));
            RefreshPlan p;
            p.nick = QStringLiteral("P");
            p.id = QStringLiteral("101,102");
            p.times = QStringLiteral("08:00");
            p.sort = QStringLiteral("1");
            p.sort1 = QStringLiteral("1");
            QVERIFY(store.InsertPlan(p));
        }
        QVERIFY(run.fixture.app->start());
        // The agent id is set directly, as if signed in, so the run starts and the simulator
        // answers "请先登录".
        run.fixture.app->session().AgentId = account.agentId;

        QTest::mouseClick(run.fixture.app->mainWindow()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*run.fixture.app->runLoop());

        QCOMPARE(run.fixture.messages.messages, QStringList(4, QStringLiteral("您未登录账号")));
        const auto received = bus.receivedBefore(run.notifier);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].summary, QStringLiteral("Tavrel：未登录账号，刷新已停止"));
        QCOMPARE(received[0].body, QStringLiteral("方案：P\n时间：08:00:00"));
        // Urgency 2 is the spec's critical level.
        QCOMPARE(received[0].urgency, 2);
        QCOMPARE(received[0].appName, QStringLiteral("Tavrel"));
        // Both the icon name and the image data are sent.
        QCOMPARE(received[0].appIcon, QStringLiteral("tavrel"));
        QCOMPARE(received[0].imageWidth, 64);
        QCOMPARE(run.fixture.app->watch()->tray().state(), TrayStatus::State::SignedOut);
    }

    // Armed 61 s ahead: the one-minute notice once, then the (fake) power-off.
    void powerOffNoticeOnce()
    {
        ServiceOnBus bus;
        QVERIFY(bus.registered);
        NotifyingApp app;
        const QDateTime start(QDate(2026, 3, 5), QTime(21, 0, 0));
        app.fixture.clock.set(start);
        QVERIFY(app.fixture.app->start());
        MainWindow* w = app.fixture.app->mainWindow();
        // Armed 61 s after 21:00:00, which gives the 21:01:01 in the summary below.
        QVERIFY(TickPowerOff(*w, app.fixture.clock, start.addSecs(61), 61));
        QCOMPARE(app.fixture.power.calls, 1);
        const auto received = bus.receivedBefore(app.notifier);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].summary, QStringLiteral("Tavrel：将于 21:01:01 关机"));
        QCOMPARE(received[0].urgency, 2);
    }

    // No service on the bus, or no bus: nothing breaks; a service that comes later is used.
    void withoutService()
    {
        // Built before any service owns the name; the 200 ms wait lets the unanswered call end
        // without any effect on the test.
        FreedesktopNotifier notifier(AppIconImage(64));
        notifier.notify(QStringLiteral("nobody listens"), QString(), DesktopNotifier::Urgency::Normal);
        QTest::qWait(200);

        // A connection name that was never opened gives a disconnected QDBusConnection; notify
        // must simply return.
        FreedesktopNotifier offBus(QImage(), QDBusConnection(QStringLiteral("no such connection")));
        offBus.notify(QStringLiteral("no bus"), QString(), DesktopNotifier::Urgency::Critical);

        ServiceOnBus bus;
        QVERIFY(bus.registered);
        // The notifier made before the service existed reaches it now.
        notifier.notify(QStringLiteral("later"), QString(), DesktopNotifier::Urgency::Normal);
        QTRY_VERIFY(
            !bus.service.received.isEmpty() && bus.service.received.constLast().summary == QStringLiteral("later"));
    }

    // A service that reads markup gets "A&B" escaped; others get it as it is.
    void bodyMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << QStringList { QStringLiteral("body") } << QStringLiteral("方案：A&B <1>");
        // With "body-markup" offered, '&', '<' and '>' become entities; without it the body is
        // sent unchanged.
        QTest::newRow("markup") << QStringList { QStringLiteral("body"), QStringLiteral("body-markup") }
                                << QStringLiteral("方案：A&amp;B &lt;1&gt;");
    }
    void bodyMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        ServiceOnBus bus;
        QVERIFY(bus.registered);
        bus.service.capabilities = capabilities;
        // A null image means no image-data hint, so imageWidth stays 0.
        FreedesktopNotifier notifier { QImage() };
        notifier.notify(QStringLiteral("s"), QStringLiteral("方案：A&B <1>"), DesktopNotifier::Urgency::Normal);
        const auto received = bus.receivedBefore(notifier);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].body, body);
        QCOMPARE(received[0].imageWidth, 0);
    }
};

QTEST_MAIN(TestNotificationsDbus)
#include "test_notifications_dbus.moc"
