#include "core/portal/auto_sign_in.h"

#include "core/base/app_state.h"
#include "core/base/clock.h"
#include "core/store/settings_file.h"
#include "core/portal/portal_access.h"

AutoSignIn::AutoSignIn(AppState& state, PortalAccess& portal, SettingsFile& settings, const Clock& clock)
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
    if (m_log)
        m_log(QStringLiteral("自动登录失败：") + why);
    return Result::Failed;
}

AutoSignIn::Result AutoSignIn::renew()
{
    if (!isOn() || !accountRemembered())
        return Result::Off;
    // The rest of a batch meets the same answer: one failure is told once, and a sign-in
    // under way is not started again from a handler inside its own wait.
    if (m_failed || m_renewing)
        return Result::Failed;
    const QDateTime now = m_clock.now();
    while (!m_losses.isEmpty() && (m_losses.first().secsTo(now) >= 3600 || m_losses.first() > now))
        m_losses.removeFirst();
    m_losses.append(now);
    if (m_log)
        m_log(QStringLiteral("网站登录已失效，正在自动登录"));
    if (m_losses.size() > MaxLossesPerHour)
        return failWith(QStringLiteral("一小时内第%1次掉线").arg(m_losses.size()));

    m_renewing = true;
    const PortalAccess::Renewal renewal = m_portal.SignInUnseen(m_limitMs);
    m_renewing = false;
    if (renewal.abandoned) {
        m_failed = true;
        m_failure = renewal.failure;
        return Result::Failed;
    }
    if (renewal.agentId.isEmpty())
        return failWith(renewal.failure);
    // Another agent's sign-in would refresh nothing of this one's, and must not be used.
    if (!m_state.AgentId.isEmpty() && renewal.agentId != m_state.AgentId)
        return failWith(QStringLiteral("登录的是另一个经纪人（") + renewal.agentId + QStringLiteral("）"));
    m_state.AgentId = renewal.agentId;
    if (m_log)
        m_log(QStringLiteral("自动登录成功，继续刷新"));
    return Result::Renewed;
}
