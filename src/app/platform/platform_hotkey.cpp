#include "app/platform/platform_hotkey.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include "app/platform/win_hotkey.h"
#else
#include "app/platform/portal_hotkey.h"
#if defined(TAVREL_HAVE_X11)
#include "app/platform/x11_hotkey.h"
#endif
#endif

std::unique_ptr<GlobalHotkey> CreatePlatformHotkey()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WinHotkey>();
#else
    // In a Wayland session no program can grab a key for the whole desktop, and through
    // XWayland a grab sees keys only while an X11 window has the focus: a window hidden by
    // Alt+A could not be brought back. There the desktop's portal is asked.
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland")
        || (QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    if (wayland)
        return std::make_unique<PortalHotkey>();
#if defined(TAVREL_HAVE_X11)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11Hotkey>();
#endif
    return std::make_unique<NullHotkey>();
#endif
}
