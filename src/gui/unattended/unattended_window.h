#pragma once

#include <functional>

class ShutdownSchedule;
class QMenu;
class QTimer;
class QWidget;

// What the features of an unattended day need of the program's main window. The shell
// fills it in, so this library never depends on the window class itself.
struct UnattendedWindow
{
    // Parent of the history window; "退出" closes it, through its own confirmation.
    QWidget* window = nullptr;
    // Shows or hides the program as the show/hide hot key does (only the lock window
    // while the interface is locked).
    std::function<void()> toggle;
    // "定时关机" and its moment, and the clock timer that ticks the power-off.
    ShutdownSchedule* shutdownSchedule = nullptr;
    QTimer* shutdownTimer = nullptr;
    // The plan list's menu; "开机自动运行" goes at its end.
    QMenu* planMenu = nullptr;
    // Whether the desktop has a tray (a StatusNotifierItem host or an X11 tray); null
    // asks Qt. Without one the window's title carries the tray's state.
    std::function<bool()> trayAvailable;
};
