/*
 * Sends a desktop notification when an armed shutdown's remaining time first falls to five minutes
 * or to one minute. tick reads the schedule and the clock, passes the previous tick's remaining
 * seconds to ShutdownWarningDue, and stores the new count. Disarming or a new moment forgets that
 * count, so each moment warns afresh.
 */
#include "core/unattended/shutdown_warnings.h"

#include "core/base/clock.h"
#include "core/unattended/platform/desktop_notifier.h"
#include "core/unattended/shutdown_schedule.h"

namespace {

constexpr qint64 kMarks[] = { 60, 300 };

} // namespace

int ShutdownWarningDue(std::optional<qint64> previousLeft, qint64 secondsLeft)
{
    if (secondsLeft <= 0)
        return 0;
    // The nearest mark first: after a long stall only the one that still matters is told.
    for (qint64 mark : kMarks) {
        if (secondsLeft > mark)
            continue;
        // With a previous tick, a mark counts when it is crossed: 302 then 298 gives 300. On the
        // first tick only an exact landing counts, so arming at 200 seconds tells nothing for 300.
        if (previousLeft ? *previousLeft > mark : secondsLeft == mark)
            return int(mark);
    }
    return 0;
}

ShutdownWarnings::ShutdownWarnings(
    const ShutdownSchedule& schedule, const Clock& clock, DesktopNotifier& notifier, QObject* parent)
    : QObject(parent)
    , m_schedule(schedule)
    , m_clock(clock)
    , m_notifier(notifier)
{ }

void ShutdownWarnings::tick()
{
    if (!m_schedule.isArmed()) {
        m_previousLeft.reset();
        return;
    }
    const QDateTime moment = m_schedule.moment();
    if (moment != m_moment) {
        m_moment = moment;
        m_previousLeft.reset();
    }
    const qint64 left = moment.toSecsSinceEpoch() - m_clock.now().toSecsSinceEpoch();
    const int mark = ShutdownWarningDue(m_previousLeft, left);
    m_previousLeft = left;
    if (mark == 0)
        return;
    const QString summary
        = QStringLiteral("Tavrel：将于 ") + moment.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 关机");
    m_notifier.notify(summary, QStringLiteral("取消勾选“定时关机”即可取消这次关机。"),
        mark == 60 ? DesktopNotifier::Urgency::Critical : DesktopNotifier::Urgency::Normal);
    if (m_onWarning)
        m_onWarning(mark, summary);
}
