/*
 * Ties the settings, the clock and the robot together: the settings choose the robot's target and
 * the summary time, and a 15-second timer checks whether the day's summary is due.
 */
#include "core/alerts/robot_alerts.h"

#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"

RobotAlerts::RobotAlerts(SettingsFile& settings, PlanStore& store, HttpClient& http, const Clock& clock,
    std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent)
    , m_file(settings)
    , m_store(store)
    , m_clock(clock)
    , m_robot(http, clock, std::move(log))
{
    m_summaryTimer.setInterval(15000);
    connect(&m_summaryTimer, &QTimer::timeout, this, &RobotAlerts::checkDailySummary);
    use(ReadRobotSettings(settings));
}

void RobotAlerts::use(const RobotSettings& settings)
{
    m_settings = settings;
    m_robot.setTarget(settings.url, settings.secret);
    const QTime time = SummaryTimeFromText(settings.summaryTime);
    if (time != m_summaryTime) {
        m_summaryTime = time;
        // A time already past today counts from tomorrow; nothing is sent at once.
        const QDateTime now = m_clock.now();
        // Example: a time of 18:00 set at 19:30 marks today done, so the first summary comes
        // tomorrow; set at 9:00, it comes today at 18:00.
        m_summaryDone = time.isValid() && now.time() >= time ? now.date() : QDate();
    }
    // Without a summary time there is nothing to look at: an idle program does not wake up.
    if (m_summaryTime.isValid())
        m_summaryTimer.start();
    else
        m_summaryTimer.stop();
}

bool RobotAlerts::applySettings(const RobotSettings& settings)
{
    use(settings);
    return WriteRobotSettings(m_file, settings);
}

void RobotAlerts::tell(const QString& text)
{
    m_robot.send(text);
}

void RobotAlerts::refreshFailed(const QString& nick, const QString& id, const QString& result)
{
    const QDateTime now = m_clock.now();
    // Line form: time, two spaces, plan name and ID, two spaces, result.
    m_failures.add(now.date(), nick,
        now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + LogSafeText(nick, 60) + u' ' + LogSafeText(id)
            + QStringLiteral("  ") + LogSafeText(result, 80));
}

void RobotAlerts::checkDailySummary()
{
    if (!m_summaryTime.isValid())
        return;
    const QDateTime now = m_clock.now();
    // With 18:00 set, the summary goes at the first check at or after 18:00, up to about 15 s
    // late.
    if (now.date() == m_summaryDone || now.time() < m_summaryTime)
        return;
    // Marked done before the on check: a robot switched on later that day does not get that day's
    // summary.
    m_summaryDone = now.date();
    if (!m_robot.isOn())
        return;
    const DayFailures failures
        = m_keptLog ? DayFailures::fromLog(now.date(), m_keptLog->readDay(now.date())) : m_failures;
    m_robot.send(DailyReportText(m_store, failures, now.date()));
}
