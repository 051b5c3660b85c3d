/*
 * Each second, decides whether to show the power-off countdown, report a cancellation, refuse a
 * past moment or switch off, and then acts on it. PlanShutdownTick is a pure function of the
 * schedule, the clock and two facts that ShutdownTick remembers between ticks; ShutdownTick
 * performs the side effects. While the refusal message is open, ticks do nothing.
 */
#include "core/unattended/scheduled_shutdown.h"

#include "core/base/clock.h"
#include "core/base/message_presenter.h"
#include "core/base/text_helpers.h"
#include "core/engine/engine_view.h"
#include "core/unattended/platform/power_control.h"
#include "core/unattended/shutdown_schedule.h"

#include <QPointer>

namespace {

constexpr int CountdownPanel = 3;

} // namespace

QString CountdownText(qint64 secondsLeft)
{
    // For example, 3725 seconds gives 1 hour, 2 minutes and 5 seconds, and the hours never wrap.
    const qint64 hours = secondsLeft / 3600;
    const qint64 minutes = (secondsLeft - 3600 * hours) / 60;
    const qint64 seconds = secondsLeft - 3600 * hours - 60 * minutes;
    return QStringLiteral("距离开机时间还有 ") + HmsText(hours, minutes, seconds);
}

ShutdownStep PlanShutdownTick(
    bool armed, const QDateTime& moment, const QDateTime& now, bool countdownShown, bool countingDown)
{
    if (!armed) {
        // A cancellation is reported only after a countdown was shown.
        if (countdownShown)
            return { ShutdownStep::Action::WritePanel, QStringLiteral("已经取消定时关机") };
        return {};
    }
    const qint64 secondsLeft = moment.toSecsSinceEpoch() - now.toSecsSinceEpoch();
    // Exactly zero always powers off. A late tick, such as -30 while the countdown was running,
    // also powers off. A tick at -61, or a past moment never counted down, falls through to the
    // rejection below.
    if (secondsLeft == 0 || (secondsLeft < 0 && secondsLeft >= -MaxLateShutdownSeconds && countingDown))
        return { ShutdownStep::Action::PowerOff, QString() };
    if (secondsLeft < 0)
        return { ShutdownStep::Action::RejectMoment, QString() };
    return { ShutdownStep::Action::WritePanel, CountdownText(secondsLeft) };
}

ScheduledShutdown::ScheduledShutdown(ShutdownSchedule& schedule, EngineView& view, Clock& clock,
    MessagePresenter& messages, PowerControl& power, QObject* parent)
    : QObject(parent)
    , m_schedule(schedule)
    , m_view(view)
    , m_clock(clock)
    , m_messages(messages)
    , m_power(power)
{ }

void ScheduledShutdown::ShutdownTick()
{
    if (m_messageOpen)
        return;
    const bool armed = m_schedule.isArmed();
    const QDateTime moment = m_schedule.moment();
    const ShutdownStep step = PlanShutdownTick(
        armed, moment, m_clock.now(), m_countdownShown, m_countingDownTo.isValid() && m_countingDownTo == moment);
    // A failed power-off counts down no more: a second later the moment is past, and the
    // next tick says so and disarms.
    m_countingDownTo = armed && step.action == ShutdownStep::Action::WritePanel ? moment : QDateTime();
    switch (step.action) {
    case ShutdownStep::Action::Nothing:
        break;
    case ShutdownStep::Action::WritePanel:
        m_view.setStatusPanel(CountdownPanel, step.panelText);
        // A cancellation stores false here, so its text is written once and the ticks that follow
        // return Nothing.
        m_countdownShown = armed;
        break;
    case ShutdownStep::Action::RejectMoment: {
        m_messageOpen = true;
        QPointer<ScheduledShutdown> self(this);
        m_messages.showMessageThen(QStringLiteral("请设置正确的关机时间"), [self] {
            if (!self)
                return;
            self->m_messageOpen = false;
            self->m_schedule.setArmed(false);
        });
        break;
    }
    case ShutdownStep::Action::PowerOff:
        m_power.PowerOff();
        break;
    }
}
