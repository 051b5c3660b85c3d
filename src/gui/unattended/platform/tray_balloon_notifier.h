#pragma once

#include "core/unattended/platform/desktop_notifier.h"

class QSystemTrayIcon;

// Notifications as balloons of the program's tray icon, where the desktop has no
// notification service of its own (Windows).
class TrayBalloonNotifier final : public DesktopNotifier
{
public:
    explicit TrayBalloonNotifier(QSystemTrayIcon& tray);
    void notify(const QString& summary, const QString& body, Urgency urgency) override;

private:
    QSystemTrayIcon& m_tray;
};
