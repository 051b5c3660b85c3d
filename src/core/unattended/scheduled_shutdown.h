#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class Clock;
class EngineView;
class MessagePresenter;
class PowerControl;
class ShutdownSchedule;

// "距离开机时间还有 1时2分5秒": the hours are not capped at 23.
QString CountdownText(qint64 secondsLeft);

// How late a tick may come after the chosen second and still power off.
constexpr qint64 MaxLateShutdownSeconds = 60;

// What one tick of the shutdown timer does, worked out from what it reads.
struct ShutdownStep
{
    enum class Action {
        Nothing,
        WritePanel, // panel 3 gets panelText (countdown or cancellation)
        RejectMoment, // the moment is past: tell the user, then disarm
        PowerOff, // the chosen second has come
    };
    Action action = Action::Nothing;
    QString panelText;
};

// armed, moment: the schedule ("定时关机" and its date box); now: the current local time;
// panelText: what panel 3 shows now; countingDown: the tick before, armed on the same
// moment, found it still ahead. Both times count in whole seconds.
//
// A tick may come late (a busy moment): when the countdown was running, the first tick
// that finds the moment reached, or passed by at most MaxLateShutdownSeconds, powers off.
// A tick later than that (the machine slept, the clock jumped) is refused like a moment
// that was already past when it was chosen: a machine that wakes up hours after the
// chosen moment must not switch itself off.
// countdownShown: the panel shows a countdown now (a cancellation is told only after one).
ShutdownStep PlanShutdownTick(
    bool armed, const QDateTime& moment, const QDateTime& now, bool countdownShown, bool countingDown);

// The scheduled power-off, driven by a one-second timer. Works the same while the window
// is hidden and while the refresh loop runs.
class ScheduledShutdown : public QObject
{
    Q_OBJECT
public:
    ScheduledShutdown(ShutdownSchedule& schedule, EngineView& view, Clock& clock, MessagePresenter& messages,
        PowerControl& power, QObject* parent = nullptr);

    void ShutdownTick();

private:
    ShutdownSchedule& m_schedule;
    EngineView& m_view;
    Clock& m_clock;
    MessagePresenter& m_messages;
    PowerControl& m_power;
    // The timer keeps ticking while the message is open; those ticks wait for it to close,
    // so one message is on the screen, not one per second.
    // The panel shows the countdown (this object is the panel's only writer).
    bool m_countdownShown = false;
    bool m_messageOpen = false;
    // The moment whose countdown the last tick showed; invalid when none was shown.
    QDateTime m_countingDownTo;
};
