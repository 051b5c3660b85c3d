#pragma once

// Fakes of the platform services, for tests that link tavrel_app. Nothing here can
// reach the real hot key or power-off.
#include "core/unattended/platform/autostart_entry.h"
#include "core/unattended/platform/desktop_notifier.h"
#include "core/unattended/platform/power_control.h"
#include "gui/platform/global_hotkey.h"

#include <QList>
#include <QSet>

class FakeHotkey final : public GlobalHotkey
{
public:
    using GlobalHotkey::GlobalHotkey;
    int claimAltKey(char letter) override
    {
        if (refuse)
            return 0;
        claimedLetter = letter;
        const int id = 7;
        held.insert(id);
        return id;
    }
    void release(int id) override
    {
        held.remove(id);
    }
    // Delivers a key press as the platform would.
    void press(int id)
    {
        emit activated(id);
    }

    bool refuse = false;
    char claimedLetter = 0;
    QSet<int> held;
};

class FakePowerControl final : public PowerControl
{
public:
    bool PowerOff() override
    {
        ++calls;
        return result;
    }
    int calls = 0;
    bool result = true;
};

// Keeps every notification instead of showing it, so no test reaches the desktop.
class FakeNotifier final : public DesktopNotifier
{
public:
    struct Shown
    {
        QString summary;
        QString body;
        Urgency urgency;
    };
    void notify(const QString& summary, const QString& body, Urgency urgency) override
    {
        shown.append({ summary, body, urgency });
    }
    QList<Shown> shown;
};

// An autostart entry in memory, so no test writes the desktop session's own.
class FakeAutostart final : public AutostartEntry
{
public:
    bool isEnabled() const override
    {
        return enabled;
    }
    bool enable() override
    {
        if (refuse)
            return false;
        enabled = true;
        return true;
    }
    bool disable() override
    {
        if (refuse)
            return false;
        enabled = false;
        return true;
    }
    bool enabled = false;
    bool refuse = false;
};
