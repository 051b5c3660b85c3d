/*
 * FakeClock's time moves only by set, advance, or a scheduled call firing. Each call still goes
 * through a QTimer, so it runs from the event loop in the order asked. dropPendingCalls makes
 * earlier calls void by raising a generation number they compare on firing.
 */
#include "support/fake_clock.h"

#include <QTimer>

FakeClock::FakeClock(const QDateTime& start)
    : m_now(start)
{ }

QDateTime FakeClock::now() const
{
    return m_now;
}

void FakeClock::callAfter(QObject* context, int ms, std::function<void()> fn)
{
    // Without real waits the timer fires at the next event-loop pass; a negative wait is clamped
    // to 0.
    QTimer::singleShot(
        m_realWaits ? qMax(ms, 0) : 0, context, [this, ms, generation = m_generation, fn = std::move(fn)] {
            // A call whose generation has since been raised returns without moving the clock.
            if (generation != m_generation)
                return;
            if (ms > 0) {
                m_now = m_now.addMSecs(ms);
                m_waited += ms;
            }
            if (m_onWait)
                m_onWait();
            fn();
        });
}

void FakeClock::callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn)
{
    if (m_onWaitStart)
        m_onWaitStart();
    // The hook runs first, so a clock it sets changes the wait: now 08:00:00, deadline 08:00:05,
    // maxMs 2000 waits 2000 ms.
    callAfter(context, int(qBound(qint64(0), m_now.msecsTo(deadline), qint64(maxMs))), std::move(fn));
}
