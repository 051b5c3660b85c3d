/*
 * Converts interval and unit to milliseconds, clamped to 0..INT_MAX (1000 hours, 3.6e9 ms, is
 * cut), and passes them to the clock's pumped wait.
 */
#include "core/base/pumped_delay.h"

#include "core/base/clock.h"

#include <limits>

void PumpedDelay(Clock& clock, int interval, int unit)
{
    static constexpr qint64 unitMs[] = { 1, 1000, 60 * 1000, 60 * 60 * 1000 };
    const qint64 scale = (unit >= 0 && unit <= 3) ? unitMs[unit] : 1;
    qint64 ms = qint64(interval) * scale;
    if (ms > std::numeric_limits<int>::max())
        ms = std::numeric_limits<int>::max();
    clock.pumpedWait(ms < 0 ? 0 : int(ms));
}
