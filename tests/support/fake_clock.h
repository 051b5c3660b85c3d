#pragma once

#include "core/base/clock.h"

#include <functional>

// A clock that stands still until told to move. A wait (callAfter) advances it by the
// wait and comes at once, so runs that wait go at full speed.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    QDateTime now() const override;
    // The same as a call from the event loop: the clock advances by the wait, the wait
    // hook runs, then fn. Calls come in the order they were asked for, at full speed
    // (after real waits with setRealWaits).
    void callAfter(QObject* context, int ms, std::function<void()> fn) override;
    void callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn) override;

    void set(const QDateTime& t)
    {
        m_now = t;
    }
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
    }
    qint64 totalWaitedMs() const
    {
        return m_waited;
    }
    // Runs after every wait, with the clock already advanced: tests use it to step the
    // scenario (stop a loop, move to the next minute).
    void setOnWait(std::function<void()> hook)
    {
        m_onWait = std::move(hook);
    }
    // Runs as a deadline wait begins: a test steps the clock in it, as the machine's clock
    // is set while the program waits.
    void setOnWaitStart(std::function<void()> hook)
    {
        m_onWaitStart = std::move(hook);
    }
    // Waits really last (events handled meanwhile), for tests of what happens in the
    // window while the program waits; the time of day still moves only by the waits.
    void setRealWaits(bool real)
    {
        m_realWaits = real;
    }
    // Calls asked for so far never come: the program that asked for them was killed.
    void dropPendingCalls()
    {
        ++m_generation;
    }

private:
    QDateTime m_now;
    qint64 m_waited = 0;
    std::function<void()> m_onWait;
    std::function<void()> m_onWaitStart;
    bool m_realWaits = false;
    quint64 m_generation = 0;
};
