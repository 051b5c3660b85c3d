#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

// Calls back once the time of day reaches a moment, handled by the thread's event loop.
// Unlike a timer, which counts a distance on the monotonic clock, it rings on time when
// the machine's clock is set forward past the moment; it also rings when the clock is
// set at all, so that a waiter can work out its moment again. Made once and armed for
// each wait: a wait between passes of the run loop costs no new handles.
class WallClockAlarm
{
public:
    explicit WallClockAlarm(std::function<void()> onRing);
    ~WallClockAlarm();
    WallClockAlarm(const WallClockAlarm&) = delete;
    WallClockAlarm& operator=(const WallClockAlarm&) = delete;

    // Rings once at the moment; replaces a moment set before.
    void arm(const QDateTime& at);
    void disarm();

private:
    struct Platform;
    std::unique_ptr<Platform> d;
    std::function<void()> m_onRing;
};
