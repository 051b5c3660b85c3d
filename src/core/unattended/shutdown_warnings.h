#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class Clock;
class DesktopNotifier;
class ShutdownSchedule;

// The seconds-left mark (300 or 60) that the countdown reached at this tick, or 0.
// previousLeft: the seconds left at the tick before for the same armed moment, none at
// the first tick after arming. A tick that skipped a mark (the thread was busy) still
// reaches it; arming inside a mark's span does not.
int ShutdownWarningDue(std::optional<qint64> previousLeft, qint64 secondsLeft);

// Desktop notifications "Tavrel：将于 HH:MM:SS 关机" five minutes and one minute before a
// scheduled power-off, so a user away from the window can still untick "定时关机".
// Reads the same schedule as the power-off, at the same timer's ticks.
class ShutdownWarnings final : public QObject
{
    Q_OBJECT
public:
    ShutdownWarnings(
        const ShutdownSchedule& schedule, const Clock& clock, DesktopNotifier& notifier, QObject* parent = nullptr);

    void tick();
    // Told of every warning given: the mark reached (300 or 60) and its summary line.
    void setOnWarning(std::function<void(int mark, const QString& summary)> listener)
    {
        m_onWarning = std::move(listener);
    }

private:
    const ShutdownSchedule& m_schedule;
    const Clock& m_clock;
    DesktopNotifier& m_notifier;
    QDateTime m_moment;
    std::optional<qint64> m_previousLeft;
    std::function<void(int, const QString&)> m_onWarning;
};
