#pragma once

// The desktop portal's GlobalShortcuts, as a test plays it on a session bus of its own:
// it makes a session, binds what it is asked to, and answers each request with its
// Response signal, as xdg-desktop-portal does; or refuses, or never answers.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>

inline const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString PortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class FakePortal final : public QDBusVirtualObject
{
public:
    enum class Answer { Grant, Refuse, Never };

    QString introspect(const QString&) const override
    {
        return {};
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != PortalInterface)
            return false;
        const QString member = message.member();
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        calls.append(member);
        if (member == QStringLiteral("BindShortcuts"))
            bindArguments = message.arguments();
        if (answer == Answer::Never)
            return true;
        QVariantMap results;
        if (member == QStringLiteral("CreateSession"))
            results.insert(QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session)));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(answer == Answer::Grant ? 0 : 2) << results;
        connection.send(response);
        return true;
    }

    // The user pressed the shortcut.
    void press(const QDBusConnection& connection) const
    {
        QDBusMessage activated = QDBusMessage::createSignal(PortalPath, PortalInterface, QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("toggle-window") << qulonglong(0)
                  << QVariantMap();
        connection.send(activated);
    }
    // The desktop dropped the session (the user removed the shortcut, say).
    void closeSession(const QDBusConnection& connection) const
    {
        QDBusMessage closed = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        closed << QVariantMap();
        connection.send(closed);
    }

    Answer answer = Answer::Grant;
    QStringList calls;
    QList<QVariant> bindArguments;
    QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/tavrel/s1");
};

// The portal on its own connection to the bus, as another process would be.
struct PortalOnBus
{
    explicit PortalOnBus(FakePortal::Answer answer)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        portal.answer = answer;
        registered = bus.registerVirtualObject(PortalPath, &portal) && bus.registerService(PortalService);
    }
    ~PortalOnBus()
    {
        bus.unregisterService(PortalService);
        bus.unregisterObject(PortalPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    QDBusConnection bus;
    FakePortal portal;
    bool registered = false;
};
