#include "core/base/clock.h"

#include "core/base/wall_clock_alarm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <utility>

SystemClock::SystemClock() = default;
SystemClock::~SystemClock() = default;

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
    if (!m_alarm) {
        m_alarm = std::make_unique<WallClockAlarm>([this] {
            if (m_waiting)
                m_waiting->quit();
        });
    }
    QEventLoop loop;
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    // A wait inside another one (a handler run meanwhile) takes the alarm over; the outer
    // wait gets it back for its own deadline when the inner one is over.
    QEventLoop* const outer = std::exchange(m_waiting, &loop);
    const QDateTime outerDeadline = std::exchange(m_deadline, deadline);
    m_alarm->arm(deadline);
    loop.exec();
    m_waiting = outer;
    m_deadline = outerDeadline;
    m_alarm->disarm();
    if (outer)
        m_alarm->arm(outerDeadline);
}
