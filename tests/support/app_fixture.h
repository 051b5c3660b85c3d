#pragma once

// The real program built from fakes in a temporary program folder, for tests that
// link tavrel_app.
#include "app/application.h"
#include "gui/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTimer>
#include <memory>

struct AppFixture
{
    explicit AppFixture(bool withDatabase = true, const PortalHosts& hosts = {})
        : dir(withDatabase)
    {
        env.dataDir = dir.dataDir();
        env.hosts = hosts;
        env.clock = &clock;
        env.messages = &messages;
        env.hotkey = &hotkey;
        env.power = &power;
        env.notifier = &notifier;
        env.autostart = &autostart;
        // As on a desktop with a tray; a test of one without sets it.
        env.trayAvailable = [] { return true; };
        app = std::make_unique<Application>(env);
    }

    TempDataDir dir;
    FakeClock clock;
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    FakePowerControl power;
    FakeNotifier notifier;
    FakeAutostart autostart;
    AppEnvironment env;
    std::unique_ptr<Application> app;
};

// Ticks "定时关机" set to moment as the window's clock timer would, one tick a second of
// the fake clock from its time now, for the given number of seconds (the tick at the end
// included). False when a tick could not be delivered.
inline bool TickPowerOff(MainWindow& window, FakeClock& clock, const QDateTime& moment, int seconds)
{
    window.shutdownTimer()->stop();
    window.shutdownDateEdit()->setDateTime(moment);
    window.shutdownCheck()->setChecked(true);
    for (int i = 0; i <= seconds; ++i) {
        if (!QMetaObject::invokeMethod(window.shutdownTimer(), "timeout"))
            return false;
        clock.advance(1000);
    }
    return true;
}
