#include "core/portal/auto_sign_in.h"

#include "core/base/clock.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_session.h"
#include "core/store/settings_file.h"

#include <utility>

AutoSignIn::AutoSignIn(PortalSession& state, PortalAccess& portal, SettingsFile& settings, const Clock& clock)
    : m_state(state)
    , m_portal(portal)
    , m_settings(settings)
    , m_clock(clock)
{ }

bool AutoSignIn::isOn() const
{
    return m_settings.ReadSetting(Section, Key) == u"1";
}

bool AutoSignIn::setOn(bool on)
{
    return m_settings.WriteSetting(Section, Key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AutoSignIn::accountRemembered() const
{
    return m_portal.accountRemembered();
}

void AutoSignIn::reset()
{
    m_failed = false;
    m_failure.clear();
}

AutoSignIn::Result AutoSignIn::failWith(const QString& why)
{
    m_failed = true;
    m_failure = why;
    ++m_failures;
    if (m_log)
        m_log(QStringLiteral("自动登录失败：") + why);
    return Result::Failed;
}

void AutoSignIn::renew(Done done, bool portalAnswered)
{
    if (!isOn() || !accountRemembered()) {
        done(Result::Off);
        return;
    }
    // A sign-in under way (the session start's, or the run's) is the one everybody waits for.
    if (m_renewing) {
        m_portalAnswered = m_portalAnswered || portalAnswered;
        m_waiting.append(std::move(done));
        return;
    }
    // The rest of a batch meets the same answer: one failure is told once.
    if (m_failed) {
        done(Result::Failed);
        return;
    }
    const QDateTime now = m_clock.now();
    while (!m_losses.isEmpty() && (m_losses.first().secsTo(now) >= 3600 || m_losses.first() > now))
        m_losses.removeFirst();
    m_losses.append(now);
    if (m_log)
        m_log(QStringLiteral("网站登录已失效，正在自动登录"));
    if (m_losses.size() > MaxLossesPerHour) {
        done(failWith(QStringLiteral("一小时内第%1次掉线").arg(m_losses.size())));
        return;
    }
    m_renewing = true;
    m_portalAnswered = portalAnswered;
    m_waiting.append(std::move(done));
    const std::weak_ptr<bool> alive = m_alive;
    m_portal.SignInUnseen(m_limitMs, [this, alive](const PortalAccess::Renewal& renewal) {
        if (alive.expired())
            return;
        m_codeAsked = renewal.codeAsked;
        renewed(renewal.agentId, renewal.failure, renewal.unreachable);
    });
}

void AutoSignIn::renewed(const QString& agentId, const QString& failure, bool unreachable)
{
    m_renewing = false;
    const bool portalAnswered = std::exchange(m_portalAnswered, false);
    Result result = Result::Renewed;
    if (unreachable && portalAnswered) {
        // The back office answered a moment ago: the sign-in is lost, and the way back in
        // is shut. Waiting quietly would refresh nothing, node after node.
        result = failWith(QStringLiteral("网站提示请先登录，但登录页面无法打开"));
    } else if (unreachable) {
        // Not a lost sign-in: the portal is not there. Nothing counted, nothing held.
        if (!m_losses.isEmpty())
            m_losses.removeLast();
        if (m_log)
            m_log(QStringLiteral("无法连接网站，未能自动登录"));
        result = Result::Unreachable;
    } else if (agentId.isEmpty()) {
        result = failWith(failure);
    } else if (!m_state.AgentId.isEmpty() && agentId != m_state.AgentId) {
        // Another agent's sign-in would refresh nothing of this one's, and must not be used,
        // nor left in the cookies for the next start to take up.
        m_portal.forgetSignIn();
        result = failWith(QStringLiteral("登录的是另一个经纪人（") + agentId + QStringLiteral("）"));
    } else {
        m_portal.setAgentId(agentId);
        if (m_log)
            m_log(QStringLiteral("自动登录成功，继续刷新"));
    }
    const QList<Done> waiting = std::exchange(m_waiting, {});
    const std::weak_ptr<bool> alive = m_alive;
    for (const Done& done : waiting) {
        if (alive.expired())
            return;
        done(result);
    }
}
