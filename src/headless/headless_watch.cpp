/*
 * Turns run and sign-in events into chat robot messages, each a summary line and a body joined by
 * a newline and stamped with the clock's time. The plan in hand and a lost-sign-in flag live for
 * one run: runStarted clears both, and once signInLost or autoSignInFailed has spoken, the other
 * stays quiet and runEnded adds no stop message.
 */
#include "headless/headless_watch.h"

#include "core/alerts/robot_alerts.h"
#include "core/base/clock.h"

HeadlessWatch::HeadlessWatch(RobotAlerts& robot, const Clock& clock, std::function<void(const QString&)> log)
    : m_robot(robot)
    , m_clock(clock)
    , m_log(std::move(log))
{ }

QString HeadlessWatch::timeText() const
{
    return m_clock.now().toString(QStringLiteral("HH:mm:ss"));
}

void HeadlessWatch::tell(const QString& summary, const QString& body)
{
    m_robot.tell(summary + u'\n' + body);
}

void HeadlessWatch::runStarted()
{
    m_planInHand.clear();
    m_signInLostThisRun = false;
}

void HeadlessWatch::planDue(const QString& nick)
{
    m_planInHand = nick;
}

void HeadlessWatch::signInLost()
{
    // One report per run; autoSignInFailed shares the flag.
    if (m_signInLostThisRun)
        return;
    m_signInLostThisRun = true;
    tell(QStringLiteral("Tavrel：未登录账号，刷新已停止"),
        QStringLiteral("方案：") + m_planInHand + QStringLiteral("\n时间：") + timeText());
}

void HeadlessWatch::refreshFailed(const QString& nick, const QString& id, const QString& result)
{
    // Failures go to the robot's own refresh report, not through tell.
    m_robot.refreshFailed(nick, id, result);
}

void HeadlessWatch::runEnded(RunEnd end)
{
    // A lost sign-in has been told already; "停止" and ending the program are the user's own doing.
    if (end != RunEnd::Other || m_signInLostThisRun)
        return;
    tell(QStringLiteral("Tavrel：刷新已停止"), QStringLiteral("停止时间：") + timeText());
}

void HeadlessWatch::signInConfirmed()
{
    // The sign-in keeper logs it itself.
}

void HeadlessWatch::sessionSignInFailed()
{
    tell(QStringLiteral("Tavrel：未登录账号，请登录后开始"), QStringLiteral("时间：") + timeText());
}

void HeadlessWatch::autoSignInFailed(const QString& why)
{
    if (m_signInLostThisRun)
        return;
    m_signInLostThisRun = true;
    // The plan is empty when none has come due yet this run.
    m_robot.tell(QStringLiteral("自动登录失败，请人工登录\n原因：") + why + QStringLiteral("\n方案：") + m_planInHand
        + QStringLiteral("\n时间：") + timeText());
}

void HeadlessWatch::sessionPortalUnreachable()
{
    tell(QStringLiteral("Tavrel：无法连接网站"),
        QStringLiteral("开机后一小时内始终无法连接网站，程序仍每分钟再试\n时间：") + timeText());
}
