#pragma once

#include "gui/platform/global_hotkey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QTimer>
#include <QVariantMap>

// Alt+key through the desktop portal's GlobalShortcuts interface, the one way to a global
// shortcut on a Wayland desktop (KDE Plasma 5.27 and later offer it; the desktop may ask
// the user once to confirm or change the key). Nothing is waited for: the claim returns 0
// at once, and the portal's answers come as signals (claimed, claimFailed). A portal that
// refuses, is missing or does not answer within AnswerLimitMs leaves the key unclaimed.
class PortalHotkey final : public GlobalHotkey
{
    Q_OBJECT
public:
    static constexpr int AnswerLimitMs = 30000;

    explicit PortalHotkey(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~PortalHotkey() override;
    int claimAltKey(char letter) override;
    void release(int id) override;
    bool claimPending() const override
    {
        return m_pending;
    }
    // How long the portal may take to answer each step (tests shorten it).
    void setAnswerLimitMs(int ms)
    {
        m_answerLimit.setInterval(ms);
    }

    // The portal's signals, connected by name over the bus.
public slots:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void onActivated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
        const QVariantMap& options, const QDBusMessage& message);
    void onSessionClosed(const QVariantMap& details, const QDBusMessage& message);

private:
    enum class Step { None, CreatingSession, Binding, Held };

    QString newToken();
    QString requestPath(const QString& token) const;
    void watchRequest(const QString& token);
    void bind();
    void callPortal(const QDBusMessage& call);
    void fail();

    QDBusConnection m_bus;
    Step m_step = Step::None;
    bool m_pending = false;
    char m_letter = 'A';
    QString m_session;
    QString m_awaitedRequest;
    QTimer m_answerLimit;
    int m_tokens = 0;
    static constexpr int HeldId = 1;
};
