#include "core/unattended/platform/logind_power_control.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

namespace {

// logind's Manager object as the power-off sees it; it takes the call and leaves the
// answer for later, as a busy logind or a slow polkit would.
class SlowLogind final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override
    {
        return {};
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != u"org.freedesktop.login1.Manager" || message.member() != u"PowerOff")
            return false;
        message.setDelayedReply(true);
        calls.append(message);
        return true;
    }

    QList<QDBusMessage> calls;
};

} // namespace

// Everything runs on a private bus of the test's own: the machine's logind is never asked.
class TestLogindPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void powerOffDoesNotWaitForTheAnswer()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("logind"));
        QVERIFY(service.isConnected());
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));
        SlowLogind logind;
        QVERIFY(service.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));

        const std::unique_ptr<PowerControl> power
            = CreateLogindPowerControl(QDBusConnection::connectToBus(m_address, QStringLiteral("program")));
        // logind answers on this thread: a call that waited for it could not return
        // before logind had even seen the request.
        QVERIFY(power->PowerOff());
        QVERIFY(logind.calls.isEmpty());
        QTRY_COMPARE(logind.calls.size(), 1);
        QCOMPARE(logind.calls.first().arguments(), QVariantList { false });
        service.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    }

    void withoutBusNothingIsSent()
    {
        const std::unique_ptr<PowerControl> power = CreateLogindPowerControl(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
        QVERIFY(!power->PowerOff());
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

private:
    QProcess m_daemon;
    QString m_address;
};

QTEST_GUILESS_MAIN(TestLogindPower)
#include "test_logind_power.moc"
