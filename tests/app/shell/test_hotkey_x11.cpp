// Alt+A from another X client hides and shows the main window. Runs under Xvfb; skipped
// where there is no X server.
#include "app/application.h"
#include "app/platform/platform_hotkey.h"
#include "core/base/clock.h"
#include "gui/main_window.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

// Runs xdotool as a separate X client, so the keys reach the program through the server and not
// through Qt's own events; --clearmodifiers releases held modifiers first. Returns true only when
// xdotool exits with 0.
bool sendKeys(const QStringList& keys)
{
    QStringList args { QStringLiteral("key"), QStringLiteral("--clearmodifiers") };
    args += keys;
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace

class TestHotkeyX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void altAFromAnotherClientFlipsTheWindow();
    void keyHeldByAnotherClientIsNotClaimed();
};

void TestHotkeyX11::initTestCase()
{
    // Both skips come before any window is made, so every later slot may assume an X server and
    // xdotool.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool to press keys from another client");
}

void TestHotkeyX11::altAFromAnotherClientFlipsTheWindow()
{
    TempDataDir dir;
    SystemClock clock;
    FakeMessagePresenter messages;
    FakePowerControl power;
    std::unique_ptr<GlobalHotkey> hotkey = CreatePlatformHotkey();
    FakeNotifier notifier;
    FakeAutostart autostart;
    // Aggregate order: data folder, an empty second field, clock, messages, hot key, power,
    // notifier, autostart; the real platform hot key is used so the grab happens on the server.
    AppEnvironment env { dir.dataDir(), {}, &clock, &messages, hotkey.get(), &power, &notifier, &autostart };
    Application app(env);
    QVERIFY(app.start());
    MainWindow* w = app.mainWindow();
    // A nonzero id shows that start() claimed Alt+A.
    QVERIFY(app.mainWindow()->hideHotkeyId() != 0);
    QVERIFY(QTest::qWaitForWindowExposed(w));

    QVERIFY(sendKeys({ QStringLiteral("alt+a") }));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(sendKeys({ QStringLiteral("alt+a") }));
    QTRY_VERIFY(w->isVisible());

    // Still works with NumLock on.
    QVERIFY(sendKeys({ QStringLiteral("Num_Lock") }));
    QVERIFY(sendKeys({ QStringLiteral("alt+a") }));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(sendKeys({ QStringLiteral("alt+a") }));
    QTRY_VERIFY(w->isVisible());
    // Turns NumLock off again, so the server's state is as it was before.
    QVERIFY(sendKeys({ QStringLiteral("Num_Lock") }));
}

void TestHotkeyX11::keyHeldByAnotherClientIsNotClaimed()
{
    // A second connection is another client as far as the X server is concerned.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(other && !xcb_connection_has_error(other));
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    // XKeysymToKeycode needs an Xlib display; it is opened only for this lookup and closed at
    // once.
    const xcb_keycode_t keycode = XKeysymToKeycode(display, XK_a);
    XCloseDisplay(display);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Grabs Alt (Mod1) with the keycode for A on the root window from the other connection;
    // xcb_request_check waits for the server's answer, so a failed grab shows as an error here.
    xcb_generic_error_t* error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    QVERIFY(!error);

    std::unique_ptr<GlobalHotkey> hotkey = CreatePlatformHotkey();
    // 0 is the refusal: the key is already held by another client.
    QCOMPARE(hotkey->claimAltKey('A'), 0);

    xcb_disconnect(other);
    // Disconnecting releases the other client's grabs; QTRY keeps retrying while the server
    // processes the disconnect.
    QTRY_VERIFY(hotkey->claimAltKey('A') != 0);
}

QTEST_MAIN(TestHotkeyX11)
#include "test_hotkey_x11.moc"
