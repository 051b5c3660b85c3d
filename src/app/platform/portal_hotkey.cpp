/*
 * Claims Alt+letter as a desktop-wide shortcut through the GlobalShortcuts portal over D-Bus, as a
 * chain of asynchronous steps. claimAltKey creates a portal session; the Response to that call
 * leads to bind(), and the Response to BindShortcuts marks the key held and emits claimed. Each
 * step subscribes to its own request's Response and restarts m_answerLimit. An error reply, a
 * refusal, a timeout, or the held session closing all go to fail(), which resets the state and
 * emits claimFailed. Activated signals for the held shortcut become activated(HeldId).
 */
#include "app/platform/portal_hotkey.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kShortcutId = QStringLiteral("toggle-window");

// One shortcut as BindShortcuts takes it: its id and its properties.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

} // namespace

// Registered with D-Bus in the constructor, so a list of these marshals as the portal's array of
// (id, property map) structures.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

PortalHotkey::PortalHotkey(const QDBusConnection& bus, QObject* parent)
    : GlobalHotkey(parent)
    , m_bus(bus)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // One timer serves every step: watchRequest restarts it, onResponse stops it, and its timeout
    // fails the claim.
    m_answerLimit.setSingleShot(true);
    m_answerLimit.setInterval(AnswerLimitMs);
    connect(&m_answerLimit, &QTimer::timeout, this, &PortalHotkey::fail);
}

PortalHotkey::~PortalHotkey()
{
    // Closes the portal session if the key is held; otherwise release does nothing.
    release(HeldId);
}

QString PortalHotkey::newToken()
{
    // A random number plus a running count keeps tokens, and so request paths, distinct within one
    // run and across runs.
    return QStringLiteral("tavrel%1_%2").arg(QRandomGenerator::global()->generate()).arg(++m_tokens);
}

QString PortalHotkey::requestPath(const QString& token) const
{
    // The portal's rule: the sender's unique name without its ":" and with "." as "_".
    QString sender = m_bus.baseService();
    // For the unique name ":1.42" this gives "1_42" and the path ".../request/1_42/" followed by
    // the token.
    sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

void PortalHotkey::watchRequest(const QString& token)
{
    // Subscribed before the call, so an answer that comes at once is not missed.
    m_awaitedRequest = requestPath(token);
    m_bus.connect(kService, m_awaitedRequest, kRequest, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    // Restarted for each request, so each step gets AnswerLimitMs of its own.
    m_answerLimit.start();
}

int PortalHotkey::claimAltKey(char letter)
{
    // A claim already under way or held is not started again, and without a bus connection nothing
    // is tried; both return 0 with no later signal. A started claim also returns 0, and its
    // outcome arrives as claimed or claimFailed.
    if (m_step != Step::None || !m_bus.isConnected())
        return 0;
    m_letter = letter;
    const QString token = newToken();
    watchRequest(token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap { { QStringLiteral("handle_token"), token },
        { QStringLiteral("session_handle_token"), newToken() } };
    m_step = Step::CreatingSession;
    callPortal(call);
    m_pending = true;
    // Subscribed when the claim starts; onActivated ignores everything until the binding is held.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap, QDBusMessage)));
    return 0;
}

void PortalHotkey::bind()
{
    const QString token = newToken();
    watchRequest(token);
    PortalShortcut shortcut;
    shortcut.id = kShortcutId;
    shortcut.properties.insert(QStringLiteral("description"), QStringLiteral("显示/隐藏 Tavrel"));
    shortcut.properties.insert(
        QStringLiteral("preferred_trigger"), QString(QStringLiteral("ALT+") + QChar::fromLatin1(m_letter).toLower()));
    const QList<PortalShortcut> shortcuts { shortcut };
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    // Arguments in BindShortcuts order: the session handle, the shortcut list, an empty parent
    // window identifier, and the options carrying the request token.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap { { QStringLiteral("handle_token"), token } };
    m_step = Step::Binding;
    callPortal(call);
}

void PortalHotkey::callPortal(const QDBusMessage& call)
{
    // The call's own reply only says that the request exists; the answer is the Response.
    // An error reply (no portal, no GlobalShortcuts in it) is the answer at once.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The watcher deletes itself after its one reply; a success reply is ignored here because
        // the Response carries the outcome.
        finished->deleteLater();
        if (finished->isError())
            fail();
    });
}

void PortalHotkey::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    // Only the request currently awaited counts.
    if (message.path() != m_awaitedRequest)
        return;
    // Unsubscribed and cleared before the next step, so that step's watchRequest starts from a
    // clean state.
    m_bus.disconnect(kService, m_awaitedRequest, kRequest, QStringLiteral("Response"), this,
        SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    m_awaitedRequest.clear();
    m_answerLimit.stop();
    // 0: granted; 1: the user said no; 2: anything else.
    if (response != 0) {
        fail();
        return;
    }
    if (m_step == Step::CreatingSession) {
        // An object path by the portal's documentation, a string in older portals.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                                : handle.toString();
        if (m_session.isEmpty()) {
            fail();
            return;
        }
        // If the portal closes the session later while the key is held, onSessionClosed ends the
        // claim.
        m_bus.connect(kService, m_session, kSession, QStringLiteral("Closed"), this,
            SLOT(onSessionClosed(QVariantMap, QDBusMessage)));
        bind();
        return;
    }
    if (m_step == Step::Binding) {
        m_step = Step::Held;
        m_pending = false;
        // The claim's id is always HeldId, because one object holds at most one portal shortcut.
        emit claimed(HeldId);
    }
}

void PortalHotkey::onActivated(
    const QDBusObjectPath& session, const QString& shortcut, qulonglong, const QVariantMap&, const QDBusMessage&)
{
    // Activated signals for other sessions or shortcuts, or any that arrive before binding has
    // finished, are ignored.
    if (m_step == Step::Held && session.path() == m_session && shortcut == kShortcutId)
        emit activated(HeldId);
}

void PortalHotkey::onSessionClosed(const QVariantMap&, const QDBusMessage& message)
{
    // Checked against the held session, so a Closed that follows release(), after m_session has
    // been cleared, is not treated as a failure.
    if (message.path() == m_session && m_step == Step::Held)
        fail();
}

void PortalHotkey::fail()
{
    // A step already at None means the claim never started or has already failed, so claimFailed
    // is emitted at most once per attempt.
    const bool told = m_step == Step::None;
    m_answerLimit.stop();
    m_step = Step::None;
    m_pending = false;
    m_session.clear();
    if (!told)
        emit claimFailed();
}

void PortalHotkey::release(int id)
{
    if (id != HeldId || m_step != Step::Held)
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close"));
    // Sent without waiting for a reply; the state is reset at once.
    m_bus.send(close);
    m_step = Step::None;
    m_session.clear();
}
