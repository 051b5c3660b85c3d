/*
 * Turns notifications into balloons of the tray icon, and drops them while the icon is hidden.
 */
#include "gui/unattended/platform/tray_balloon_notifier.h"

#include <QSystemTrayIcon>

TrayBalloonNotifier::TrayBalloonNotifier(QSystemTrayIcon& tray)
    : m_tray(tray)
{ }

void TrayBalloonNotifier::notify(const QString& summary, const QString& body, Urgency urgency)
{
    if (!m_tray.isVisible())
        return;
    // Critical messages get the warning icon for 60000 ms; the others get the information icon for
    // 10000 ms.
    m_tray.showMessage(summary, body,
        urgency == Urgency::Critical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
        urgency == Urgency::Critical ? 60000 : 10000);
}
