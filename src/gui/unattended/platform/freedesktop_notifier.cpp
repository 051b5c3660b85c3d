/*
 * Sends desktop notifications over D-Bus and asks the notification service for its capabilities
 * before the first one is sent. notify queues notifications while that query is outstanding. The
 * reply either sends the queue through send or, on an error, drops it and resets the state so that
 * the next notify asks again. isPending reports a query still outstanding or any Notify call not
 * yet finished; send counts calls up and each watcher's finish counts them down. The icon travels
 * as the image-data hint, which NotificationImage marshals.
 */
#include "gui/unattended/platform/freedesktop_notifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
struct NotificationImage
{
    // A distinct type, so that it can carry its own marshalling operators for the image-data
    // structure.
    QImage image;
};

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& value)
{
    // Converted to RGBA8888 so that the bytes match the alpha flag, 8 bits per sample and 4
    // channels written next to them; the stride is the converted image's own bytes per line.
    const QImage rgba = value.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return argument;
}

// Only sent, never received; QtDBus wants both directions registered.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& value)
{
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
    int bits = 0;
    int channels = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    argument.endStructure();
    // An owned copy is made only when the layout is one this can read; otherwise the value keeps
    // the image it already held.
    if (bits == 8 && channels == 4 && stride >= width * 4 && bytes.size() >= qsizetype(stride) * height)
        value.image
            = QImage(reinterpret_cast<const uchar*>(bytes.constData()), width, height, stride, QImage::Format_RGBA8888)
                  .copy();
    return argument;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QImage& icon, const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_icon(icon)
{
    // Must be registered before send puts a NotificationImage into a QVariant.
    qDBusRegisterMetaType<NotificationImage>();
}

void FreedesktopNotifier::notify(const QString& summary, const QString& body, Urgency urgency)
{
    // Without a bus connection the notification is dropped, not queued.
    if (!m_bus.isConnected())
        return;
    const Notification notification { summary, body, urgency };
    if (m_capabilities == Capabilities::Known) {
        send(notification);
        return;
    }
    m_waiting.append(notification);
    askCapabilities();
}

void FreedesktopNotifier::askCapabilities()
{
    // Only one query runs at a time; while it is Asking, further notifications just join the
    // queue.
    if (m_capabilities != Capabilities::Unknown)
        return;
    m_capabilities = Capabilities::Asking;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        // The queue is taken before the error branch, so a failed query discards everything that
        // waited on it.
        const QList<Notification> waiting = std::exchange(m_waiting, {});
        if (reply.isError()) {
            // No service (yet): these are dropped, and the next notification asks again.
            m_capabilities = Capabilities::Unknown;
            return;
        }
        // A service that does not list body-markup gets the body as plain text.
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        m_capabilities = Capabilities::Known;
        for (const Notification& notification : waiting)
            send(notification);
    });
}

void FreedesktopNotifier::send(const Notification& notification)
{
    QVariantMap hints;
    // The urgency is sent as a byte holding the enum's value.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notification.urgency)));
    // The menu entry of the program (tavrel-primary.desktop ...), where the desktop groups by it.
    hints.insert(QStringLiteral("desktop-entry"), QCoreApplication::applicationName());
    if (!m_icon.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage { m_icon }));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Arguments in Notify's order: application name, replaces-id 0 for a new notification, icon
    // name, summary, body, no actions, hints, and -1 for the server's default timeout. With
    // markup, a body "A&B" is sent as "A&amp;B".
    call << QStringLiteral("Tavrel") << uint(0) << QStringLiteral("tavrel") << notification.summary
         << (m_bodyMarkup ? notification.body.toHtmlEscaped() : notification.body) << QStringList() << hints << int(-1);
    ++m_inFlight;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // The reply's content and any error are ignored; only the count of calls in flight is
        // kept.
        --m_inFlight;
    });
}

bool FreedesktopNotifier::isPending() const
{
    return m_inFlight > 0 || m_capabilities == Capabilities::Asking;
}
