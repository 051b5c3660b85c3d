// The program as a client of a Wayland compositor (a headless weston of the test's own),
// where no program can grab a key: Alt+A comes through the desktop portal's global
// shortcuts (a portal of the test's own on a private session bus), and without one the
// program says how to bind the desktop's own shortcut and hides nothing.
#include "app/platform/platform_hotkey.h"
#include "gui/interface_lock.h"
#include "gui/lock_window.h"
#include "gui/main_window.h"
#include "gui/unlock_password.h"
#include "support/app_fixture.h"
#include "support/fake_portal.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTest>

class TestHotkeyWayland : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"wayland" || qEnvironmentVariable("TAVREL_PRIVATE_SESSION_BUS") != u"1")
            QSKIP("needs a Wayland compositor and a session bus of its own (tests/support/run-under-weston)");
    }

    void portalShortcutFlipsTheWindow()
    {
        PortalOnBus portal(FakePortal::Answer::Grant);
        QVERIFY(portal.registered);
        // The program's own choice of hot key on this platform: the portal's.
        std::unique_ptr<GlobalHotkey> hotkey = CreatePlatformHotkey();
        AppFixture f;
        f.env.hotkey = hotkey.get();
        f.app = std::make_unique<Application>(f.env);
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(f.app->mainWindow()->hideHotkeyId() != 0, 10000);
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 10000);

        f.app->interfaceLock()->setUnlockPassword(HashUnlockPassword(QStringLiteral("pw"), 1000));
        f.app->interfaceLock()->Lock();
        QPointer<QWidget> lockWindow = f.app->interfaceLock()->lockWindow();
        QVERIFY(lockWindow && lockWindow->isVisible());
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(!lockWindow->isVisible(), 10000);
        portal.portal.press(portal.bus);
        QTRY_VERIFY_WITH_TIMEOUT(lockWindow->isVisible(), 10000);
        QVERIFY(!w->isVisible());
        f.app.reset();
    }

    void withoutPortalTheHintIsGivenOnce()
    {
        std::unique_ptr<GlobalHotkey> hotkey = CreatePlatformHotkey();
        AppFixture f;
        f.env.hotkey = hotkey.get();
        f.app = std::make_unique<Application>(f.env);
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        const QString hint = QStringLiteral("当前桌面不支持全局热键 Alt+A，可在系统的键盘快捷键设置中绑定：");
        QTRY_VERIFY_WITH_TIMEOUT(w->logText().contains(hint), 10000);
        QCOMPARE(w->logText().count(hint), 1);
        QCOMPARE(f.app->mainWindow()->hideHotkeyId(), 0);
        QVERIFY(w->isVisible());
        f.app.reset();
    }
};

QTEST_MAIN(TestHotkeyWayland)
#include "test_hotkey_wayland.moc"
