#pragma once

#include "core/unattended/platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>

// org.freedesktop.Notifications on the session bus. Every call is asynchronous, so a
// missing or hanging service never holds up the run; without one nothing is shown.
class FreedesktopNotifier final : public QObject, public DesktopNotifier
{
    Q_OBJECT
public:
    // icon: sent with every notification, so no installed icon file is needed.
    explicit FreedesktopNotifier(
        const QImage& icon, const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body, Urgency urgency) override;
    bool isPending() const override;

private:
    struct Notification
    {
        QString summary;
        QString body;
        Urgency urgency;
    };

    void askCapabilities();
    void send(const Notification& notification);

    QDBusConnection m_bus;
    QImage m_icon;
    // Whether the service reads the body as markup (then a plan named "A&B" must be
    // escaped) is asked once; notifications wait for the answer.
    enum class Capabilities { Unknown, Asking, Known };
    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = false;
    QList<Notification> m_waiting;
    int m_inFlight = 0;
};
