/*
 * Turns run and sign-in events into messages and passes each one to every added channel, in the
 * order the channels were added. The desktop channel uses the summary, body and urgency; the chat
 * channel uses only the chat text. Two pieces of state are shared: the plan named by the latest
 * planDue, and a flag that runStarted clears. The flag lets a lost sign-in or a failed automatic
 * sign-in be told once per run, and it keeps runEnded quiet afterwards.
 */
#include "core/unattended/watch_policy.h"

#include "core/base/clock.h"
#include "core/unattended/office_chat.h"

void NotifierChannel::tell(const WatchMessage& message)
{
    m_notifier.notify(message.summary, message.body, message.urgency);
}

void ChatChannel::tell(const WatchMessage& message)
{
    m_chat.tell(message.chatText);
}

void ChatChannel::refreshFailed(const QString& nick, const QString& id, const QString& result)
{
    m_chat.refreshFailed(nick, id, result);
}

WatchPolicy::WatchPolicy(const Clock& clock)
    : m_clock(clock)
{ }

void WatchPolicy::addChannel(WatchChannel* channel)
{
    // A null pointer or a channel already present is ignored, so a channel added twice is told
    // only once.
    if (channel && !m_channels.contains(channel))
        m_channels.append(channel);
}

void WatchPolicy::removeChannel(WatchChannel* channel)
{
    m_channels.removeAll(channel);
}

QString WatchPolicy::timeText() const
{
    return m_clock.now().toString(QStringLiteral("HH:mm:ss"));
}

void WatchPolicy::tell(
    const QString& summary, const QString& body, DesktopNotifier::Urgency urgency, const QString& chatText)
{
    // An empty chatText becomes the summary, a newline, then the body; autoSignInFailed passes its
    // own text so the chat gets the head without the summary's prefix.
    const WatchMessage message { summary, body, urgency, chatText.isEmpty() ? summary + u'\n' + body : chatText };
    for (WatchChannel* channel : std::as_const(m_channels))
        channel->tell(message);
}

void WatchPolicy::runStarted()
{
    // Cleared so that a sign-in lost before any plan is due reports an empty plan rather than the
    // previous run's.
    m_planInHand.clear();
    m_signInLostThisRun = false;
}

void WatchPolicy::planDue(const QString& nick)
{
    m_planInHand = nick;
}

void WatchPolicy::signInLost()
{
    if (m_signInLostThisRun)
        return;
    m_signInLostThisRun = true;
    tell(QStringLiteral("Tavrel：未登录账号，刷新已停止"),
        QStringLiteral("方案：") + m_planInHand + QStringLiteral("\n时间：") + timeText(),
        DesktopNotifier::Urgency::Critical);
}

// Failed listings skip tell, so channels that keep the base refreshFailed hear nothing of them.
void WatchPolicy::refreshFailed(const QString& nick, const QString& id, const QString& result)
{
    for (WatchChannel* channel : std::as_const(m_channels))
        channel->refreshFailed(nick, id, result);
}

void WatchPolicy::runEnded(RunEnd end)
{
    // A lost sign-in has been told already; "停止" and closing are the user's own doing.
    if (end != RunEnd::Other || m_signInLostThisRun)
        return;
    tell(QStringLiteral("Tavrel：刷新已停止"), QStringLiteral("停止时间：") + timeText(),
        DesktopNotifier::Urgency::Normal);
}

void WatchPolicy::sessionSignInFailed()
{
    tell(QStringLiteral("Tavrel：未登录账号，请登录后开始"), QStringLiteral("时间：") + timeText(),
        DesktopNotifier::Urgency::Critical);
}

void WatchPolicy::sessionPortalUnreachable()
{
    tell(QStringLiteral("Tavrel：无法连接网站"),
        QStringLiteral("开机后一小时内始终无法连接网站，程序仍每分钟再试\n时间：") + timeText(),
        DesktopNotifier::Urgency::Critical);
}

void WatchPolicy::autoSignInFailed(const QString& why)
{
    // Once per run: the rest of the batch meets the same failure.
    if (m_signInLostThisRun)
        return;
    // Sets the same flag as signInLost, so after either one, neither tells again this run and
    // runEnded stays quiet.
    m_signInLostThisRun = true;
    const QString head = QStringLiteral("自动登录失败，请人工登录");
    const QString body = QStringLiteral("原因：") + why + QStringLiteral("\n方案：") + m_planInHand
        + QStringLiteral("\n时间：") + timeText();
    tell(QStringLiteral("Tavrel：") + head, body, DesktopNotifier::Urgency::Critical, head + u'\n' + body);
}
