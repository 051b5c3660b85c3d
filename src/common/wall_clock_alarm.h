#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

// Calls back once the time of day reaches a moment, handled by the thread's event loop.
// Unlike a timer, which counts a distance on the monotonic clock, it rings on time when
// the machine's clock is set forward past the moment; it also rings when the clock is
// set at all, so that a waiter can work out its moment again.
class WallClockAlarm
{
public:
    WallClockAlarm(const QDateTime& at, std::function<void()> onRing);
    ~WallClockAlarm();
    WallClockAlarm(const WallClockAlarm&) = delete;
    WallClockAlarm& operator=(const WallClockAlarm&) = delete;

private:
    struct Platform;
    std::unique_ptr<Platform> d;
};
