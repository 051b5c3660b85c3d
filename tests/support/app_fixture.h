#pragma once

// The real program built from fakes in a temporary program folder, for tests that
// link tavrel_shell.
#include "shell/application.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"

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
