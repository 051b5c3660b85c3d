#include "core/base/clock.h"

#include "core/base/wall_clock_alarm.h"

#include <QTimer>
#include <algorithm>
#include <utility>

SystemClock::SystemClock() = default;
SystemClock::~SystemClock() = default;

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

struct SystemClock::DeadlineCall
{
    QPointer<QObject> context;
    bool hasContext = false;
    QDateTime deadline;
    std::function<void()> fn;
    bool done = false;
};

void SystemClock::callAfter(QObject* context, int ms, std::function<void()> fn)
{
    // A coarse timer may fire a little early; a node's minute must not be missed by it.
    QTimer::singleShot(qMax(ms, 0), Qt::PreciseTimer, context, std::move(fn));
}

void SystemClock::callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn)
{
    if (maxMs <= 0 || now() >= deadline) {
        callAfter(context, 0, std::move(fn));
        return;
    }
    if (!m_alarm)
        m_alarm = std::make_unique<WallClockAlarm>([this] { ringDeadlines(); });
    auto call = std::make_shared<DeadlineCall>();
    call->context = context;
    call->hasContext = context != nullptr;
    call->deadline = deadline;
    call->fn = std::move(fn);
    m_deadlineCalls.push_back(call);
    // Whichever comes first: the distance on the monotonic clock, or the moment of the day.
    QTimer::singleShot(maxMs, Qt::PreciseTimer, context, [this, call] {
        if (call->done)
            return;
        call->done = true;
        std::erase(m_deadlineCalls, call);
        armForEarliest();
        call->fn();
    });
    armForEarliest();
}

void SystemClock::armForEarliest()
{
    std::erase_if(m_deadlineCalls, [](const auto& call) { return call->done || (call->hasContext && !call->context); });
    if (m_deadlineCalls.empty()) {
        m_alarm->disarm();
        return;
    }
    const auto earliest = std::min_element(m_deadlineCalls.begin(), m_deadlineCalls.end(),
        [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    m_alarm->arm((*earliest)->deadline);
}

void SystemClock::ringDeadlines()
{
    // Also rung when the clock is set: only the calls whose moment has come are made.
    const QDateTime time = now();
    std::vector<std::shared_ptr<DeadlineCall>> due;
    for (const auto& call : m_deadlineCalls) {
        if (!call->done && call->deadline <= time && (!call->hasContext || call->context)) {
            call->done = true;
            due.push_back(call);
        }
    }
    armForEarliest();
    for (const auto& call : due)
        call->fn();
}
