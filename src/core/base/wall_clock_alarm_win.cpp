#include "core/base/wall_clock_alarm.h"

#include <QWinEventNotifier>
#include <windows.h>

struct WallClockAlarm::Platform
{
    HANDLE timer = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
};

WallClockAlarm::WallClockAlarm(std::function<void()> onRing)
    : d(std::make_unique<Platform>())
    , m_onRing(std::move(onRing))
{
    // A synchronization timer: the wait that sees it signalled resets it, so it rings once.
    d->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!d->timer)
        return;
    d->notifier = std::make_unique<QWinEventNotifier>(d->timer);
    QObject::connect(d->notifier.get(), &QWinEventNotifier::activated, d->notifier.get(), [this] { m_onRing(); });
}

WallClockAlarm::~WallClockAlarm()
{
    d->notifier.reset();
    if (d->timer) {
        CancelWaitableTimer(d->timer);
        CloseHandle(d->timer);
    }
}

void WallClockAlarm::arm(const QDateTime& at)
{
    if (!d->timer)
        return;
    // An absolute due time (100 ns units since 1601) is kept by the system when its clock
    // is set, unlike a relative one.
    constexpr qint64 epochTo1601Ms = 11644473600000LL;
    LARGE_INTEGER due;
    due.QuadPart = (qMax<qint64>(at.toMSecsSinceEpoch(), 0) + epochTo1601Ms) * 10000;
    SetWaitableTimer(d->timer, &due, 0, nullptr, nullptr, FALSE);
}

void WallClockAlarm::disarm()
{
    if (!d->timer)
        return;
    CancelWaitableTimer(d->timer);
    // A ring not yet handled must not reach the next wait.
    WaitForSingleObject(d->timer, 0);
}
