// Alt+A through the desktop portal's GlobalShortcuts interface, as Wayland desktops offer
// it: a small portal of the test's own on a session bus of its own. The program never
// waits for it; its answers come as signals.
#include "app/platform/portal_hotkey.h"
#include "core/program/single_instance.h"
#include "gui/interface_lock.h"
#include "gui/lock_window.h"
#include "gui/main_window.h"
#include "gui/unlock_password.h"
#include "support/app_fixture.h"
#include "support/fake_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPortalHotkey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("TAVREL_PRIVATE_SESSION_BUS") != u"1")
            QSKIP("needs a session bus of its own (dbus-run-session)");
    }

    // Granted: claimed later, Alt+A ("ALT+a" asked for) comes as activated.
    void grantedShortcutIsHeldAndPressed()
    {
        PortalOnBus portal(FakePortal::Answer::Grant);
        QVERIFY(portal.registered);
        PortalHotkey hotkey;
        QSignalSpy claimed(&hotkey, &GlobalHotkey::claimed);
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        QCOMPARE(hotkey.claimAltKey('A'), 0);
        QVERIFY(hotkey.claimPending());
        QTRY_COMPARE_WITH_TIMEOUT(claimed.count(), 1, 10000);
        QVERIFY(!hotkey.claimPending());
        QCOMPARE(portal.portal.calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s }));
        const QString bind = portal.portal.bindArguments.value(1).value<QDBusArgument>().currentSignature();
        QCOMPARE(bind, u"a(sa{sv})"_s);
        portal.portal.press(portal.bus);
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 10000);
        QCOMPARE(activated.first().first().toInt(), claimed.first().first().toInt());
        // Dropped by the desktop later: the key is no longer held.
        QSignalSpy failed(&hotkey, &GlobalHotkey::claimFailed);
        portal.portal.closeSession(portal.bus);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    }

    // Refused, never answered, or no portal at all: the key stays unclaimed, said once.
    void noShortcutWithoutAPortalThatAnswers_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("refused") << 0;
        QTest::newRow("never answers") << 1;
        QTest::newRow("no portal") << 2;
    }
    void noShortcutWithoutAPortalThatAnswers()
    {
        QFETCH(int, how);
        std::unique_ptr<PortalOnBus> portal;
        if (how < 2) {
            portal = std::make_unique<PortalOnBus>(how == 0 ? FakePortal::Answer::Refuse : FakePortal::Answer::Never);
            QVERIFY(portal->registered);
        }
        PortalHotkey hotkey;
        hotkey.setAnswerLimitMs(1000);
        QSignalSpy failed(&hotkey, &GlobalHotkey::claimFailed);
        QSignalSpy claimed(&hotkey, &GlobalHotkey::claimed);
        QCOMPARE(hotkey.claimAltKey('A'), 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY(!hotkey.claimPending());
        QCOMPARE(claimed.count(), 0);
    }

    // The whole program on the portal: Alt+A hides the window and shows it again, flips
    // the lock window while locked; without a portal the log gives the hint once and the
    // window stays shown.
    void programOnThePortal()
    {
        PortalOnBus portal(FakePortal::Answer::Grant);
        QVERIFY(portal.registered);
        // Made before the program, which lets go of the key when it ends.
        PortalHotkey hotkey;
        AppFixture f;
        f.env.hotkey = &hotkey;
        f.app = std::make_unique<Application>(f.env);
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(f.app->mainWindow()->hideHotkeyId() != 0, 10000);
        QVERIFY(w->isVisible());
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 10000);
        QVERIFY(!w->logText().contains(u"当前桌面不支持全局热键"_s));

        // Locked: the lock window is what Alt+A hides and shows.
        f.app->interfaceLock()->setUnlockPassword(HashUnlockPassword(u"pw"_s, 1000));
        f.app->interfaceLock()->Lock();
        QPointer<QWidget> lockWindow = f.app->interfaceLock()->lockWindow();
        QVERIFY(lockWindow && lockWindow->isVisible());
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(!lockWindow->isVisible(), 10000);
        QVERIFY(!w->isVisible());
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(lockWindow->isVisible(), 10000);
        QVERIFY(!w->isVisible());
    }

    void programWithoutAPortal()
    {
        // Made before the program, which lets go of the key when it ends.
        PortalHotkey hotkey;
        AppFixture f;
        f.env.hotkey = &hotkey;
        f.app = std::make_unique<Application>(f.env);
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        const QString hint = u"当前桌面不支持全局热键 Alt+A，可在系统的键盘快捷键设置中绑定："_s;
        QTRY_VERIFY_WITH_TIMEOUT(w->logText().contains(hint), 10000);
        QCOMPARE(w->logText().count(hint), 1);
        QCOMPARE(f.app->mainWindow()->hideHotkeyId(), 0);
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(TestPortalHotkey)
#include "test_portal_hotkey_dbus.moc"
