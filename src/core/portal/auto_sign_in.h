#pragma once

#include "core/portal/portal_urls.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct PortalSession;
class Clock;
class PortalAccess;
class SettingsFile;

// "掉线自动登录": when the portal answers that nobody is signed in, the program signs in
// again by itself with the remembered account, in a view nobody sees, and the run goes
// on under the same agent. Off unless [Domora网] 掉线自动登录=1.
class AutoSignIn
{
public:
    static inline const QString& Section = RememberedAccountSection;
    static inline const QString Key = QStringLiteral("掉线自动登录");
    // The time a sign-in may take, from the lost one to the confirmed new one.
    static constexpr int DefaultLimitMs = 120 * 1000;
    // A portal that ends sign-ins this often within an hour is not to be fought.
    static constexpr int MaxLossesPerHour = 3;

    enum class Result {
        Off, // the setting is off or no account is remembered: the old way
        Renewed, // signed in again under the same agent; AgentId as it was
        Failed, // failure() says why; nothing more is tried until reset()
        Unreachable, // the portal could not be reached: no sign-in was lost, none counted
    };
    using Done = std::function<void(Result)>;

    AutoSignIn(PortalSession& state, PortalAccess& portal, SettingsFile& settings, const Clock& clock);

    // Whether the setting is on (whatever pz.ini holds of the account).
    bool isOn() const;
    // False when pz.ini refused the write.
    bool setOn(bool on);
    // Whether pz.ini holds an account to sign in with.
    bool accountRemembered() const;

    // The portal said nobody is signed in. Logs through log, signs in again in the
    // background and tells done how it went, later or (Off, a failure already told) at
    // once. Asked again while a sign-in is under way, the second caller waits for the
    // same one. Nothing is told once this object has gone. portalAnswered: the back office
    // itself said "请先登录" (a run's request), so a sign-in page that cannot be reached is
    // no passing network fault but a failed renewal, counted and told.
    void renew(Done done, bool portalAnswered = false);
    bool isRenewing() const
    {
        return m_renewing;
    }
    QString failure() const
    {
        return m_failure;
    }
    // The latest failure was the sign-in page asking for a picture code: a person who
    // reads it can still sign in with the remembered account.
    bool failureNeedsCode() const
    {
        return m_failed && m_codeAsked;
    }
    // Counts the failures so far: the rest of a batch meets the same one, told once.
    quint64 failureNumber() const
    {
        return m_failures;
    }
    // A new run, or a person confirmed a sign-in: earlier failures no longer hold.
    void reset();

    void setLog(std::function<void(const QString&)> log)
    {
        m_log = std::move(log);
    }
    void setLimitMs(int ms)
    {
        m_limitMs = ms;
    }

private:
    Result failWith(const QString& why);
    void renewed(const QString& agentId, const QString& failure, bool unreachable);

    PortalSession& m_state;
    PortalAccess& m_portal;
    SettingsFile& m_settings;
    const Clock& m_clock;
    std::function<void(const QString&)> m_log;
    int m_limitMs = DefaultLimitMs;
    quint64 m_failures = 0;
    // Someone waiting for the sign-in under way had the portal's own "请先登录".
    bool m_portalAnswered = false;
    QList<QDateTime> m_losses;
    QString m_failure;
    bool m_failed = false;
    bool m_codeAsked = false;
    bool m_renewing = false;
    QList<Done> m_waiting;
    // Goes with this object: a sign-in that ends after it tells nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
