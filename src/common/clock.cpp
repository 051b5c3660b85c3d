/*
 * Waits that keep the thread's events handled: the system clock runs a local event loop until a
 * timer, or for a deadline also a wall-clock alarm, quits it.
 */
#include "common/clock.h"

#include "common/wall_clock_alarm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void Clock::pumpedWaitUntil(const QDateTime& deadline, int maxMs)
{
    // Example: a deadline 5 s away with maxMs 1000 waits 1000 ms; a deadline already past gives 0,
    // which only handles pending events.
    pumpedWait(int(qBound(qint64(0), now().msecsTo(deadline), qint64(maxMs))));
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::pumpedWait(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void SystemClock::pumpedWaitUntil(const QDateTime& deadline, int maxMs)
{
    if (maxMs <= 0 || now() >= deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    const WallClockAlarm alarm(deadline, [&loop] { loop.quit(); });
    loop.exec();
}
