#pragma once

#include "gui/platform/global_hotkey.h"

#include <memory>

// The platform's hot key: X11 grabs, Windows RegisterHotKey, the desktop portal's global
// shortcuts on Wayland, or one that never claims (offscreen), where the program says how to
// bind the desktop's own shortcut instead.
std::unique_ptr<GlobalHotkey> CreatePlatformHotkey();

class NullHotkey final : public GlobalHotkey
{
public:
    using GlobalHotkey::GlobalHotkey;
    int claimAltKey(char) override
    {
        return 0;
    }
    void release(int) override
    { }
};
