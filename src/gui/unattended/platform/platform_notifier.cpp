/*
 * Picks the notifier at compile time: on Windows, balloons of the given tray icon; elsewhere, a
 * freedesktop notifier built with the icon image.
 */
#include "gui/unattended/platform/platform_notifier.h"

#include "gui/unattended/platform/tray_balloon_notifier.h"

#include <QImage>

#if !defined(Q_OS_WIN)
#include "gui/unattended/platform/freedesktop_notifier.h"
#endif

std::unique_ptr<DesktopNotifier> CreatePlatformNotifier(QSystemTrayIcon& tray, const QImage& icon)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(icon)
    return std::make_unique<TrayBalloonNotifier>(tray);
#else
    Q_UNUSED(tray)
    return std::make_unique<FreedesktopNotifier>(icon);
#endif
}
