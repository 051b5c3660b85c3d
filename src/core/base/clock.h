#pragma once

#include <QDateTime>
#include <memory>

// Every read of the time of day goes through a Clock, and so does every pumped wait,
// so tests can set the minute and skip the waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Waits ms milliseconds while the thread's events keep being handled.
    virtual void pumpedWait(int ms) = 0;
    // Waits at most maxMs milliseconds the same way, ending as soon as the time of day
    // reaches deadline. The base class waits the distance it sees now.
    // Inline, as all of Clock is: code that only reads the time (the fuzz targets' units
    // among it) links without the waiting machinery of clock.cpp.
    virtual void pumpedWaitUntil(const QDateTime& deadline, int maxMs)
    {
        pumpedWait(int(qBound(qint64(0), now().msecsTo(deadline), qint64(maxMs))));
    }
};

class WallClockAlarm;
class QEventLoop;

class SystemClock final : public Clock
{
public:
    SystemClock();
    ~SystemClock() override;

    QDateTime now() const override;
    void pumpedWait(int ms) override;
    // Also on time when the machine's clock is set during the wait.
    void pumpedWaitUntil(const QDateTime& deadline, int maxMs) override;

private:
    std::unique_ptr<WallClockAlarm> m_alarm;
    QEventLoop* m_waiting = nullptr;
    QDateTime m_deadline;
};
