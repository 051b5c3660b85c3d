/*
 * Windows form of the alarm: a waitable timer set to an absolute due time, watched by the event
 * loop, which calls onRing once the timer is signalled.
 */
#include "common/wall_clock_alarm.h"

#include <QWinEventNotifier>
#include <windows.h>

struct WallClockAlarm::Platform
{
    HANDLE timer = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
};

WallClockAlarm::WallClockAlarm(const QDateTime& at, std::function<void()> onRing)
    : d(std::make_unique<Platform>())
{
    // An absolute due time (100 ns units since 1601) is kept by the system when its clock
    // is set, unlike a relative one.
    constexpr qint64 epochTo1601Ms = 11644473600000LL;
    LARGE_INTEGER due;
    // Milliseconds since 1970 plus the gap to 1601, times 10000 for 100 ns units; a positive due
    // time is absolute, so the moment 1970 itself becomes 116444736000000000.
    due.QuadPart = (qMax<qint64>(at.toMSecsSinceEpoch(), 0) + epochTo1601Ms) * 10000;
    d->timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (d->timer && !SetWaitableTimer(d->timer, &due, 0, nullptr, nullptr, FALSE)) {
        CloseHandle(d->timer);
        d->timer = nullptr;
    }
    if (!d->timer)
        return;
    d->notifier = std::make_unique<QWinEventNotifier>(d->timer);
    QObject::connect(
        d->notifier.get(), &QWinEventNotifier::activated, d->notifier.get(), [p = d.get(), onRing = std::move(onRing)] {
            // The manual-reset timer stays signalled, so the notifier is disabled here to call
            // back only once.
            p->notifier->setEnabled(false);
            onRing();
        });
}

WallClockAlarm::~WallClockAlarm()
{
    d->notifier.reset();
    if (d->timer) {
        CancelWaitableTimer(d->timer);
        CloseHandle(d->timer);
    }
}
