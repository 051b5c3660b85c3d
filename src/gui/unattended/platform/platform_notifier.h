#pragma once

#include "core/unattended/platform/desktop_notifier.h"

#include <memory>

class QImage;
class QSystemTrayIcon;

// The desktop's own notifications: the freedesktop service on the session bus; on
// Windows the balloons of the program's tray icon.
std::unique_ptr<DesktopNotifier> CreatePlatformNotifier(QSystemTrayIcon& tray, const QImage& icon);
