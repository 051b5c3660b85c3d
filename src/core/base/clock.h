#pragma once

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// Every read of the time of day goes through a Clock, and so does every wait, so tests
// can set the minute and skip the waiting. Nothing waits inside a wait: a wait is a call
// from the event loop later.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // fn is called once from the event loop, ms milliseconds from now, unless context has
    // gone by then. Inline, as all of Clock is: code that only reads the time (the fuzz
    // targets' units among it) links without the machinery of clock.cpp.
    virtual void callAfter(QObject* context, int ms, std::function<void()> fn) = 0;
    // The same, at most maxMs from now and as soon as the time of day reaches deadline.
    virtual void callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn)
    {
        callAfter(context, int(qBound(qint64(0), now().msecsTo(deadline), qint64(maxMs))), std::move(fn));
    }
};

class WallClockAlarm;

class SystemClock final : public Clock
{
public:
    SystemClock();
    ~SystemClock() override;

    QDateTime now() const override;
    void callAfter(QObject* context, int ms, std::function<void()> fn) override;
    // Also on time when the machine's clock is set meanwhile.
    void callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn) override;

private:
    struct DeadlineCall;
    void ringDeadlines();
    void armForEarliest();

    std::unique_ptr<WallClockAlarm> m_alarm;
    // The calls waiting for a moment of the day; the alarm is set for the earliest.
    std::vector<std::shared_ptr<DeadlineCall>> m_deadlineCalls;
};
