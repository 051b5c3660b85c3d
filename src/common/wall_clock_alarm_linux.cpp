#include "common/wall_clock_alarm.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

struct WallClockAlarm::Platform
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> fallback;
};

WallClockAlarm::WallClockAlarm(const QDateTime& at, std::function<void()> onRing)
    : d(std::make_unique<Platform>())
{
    // A time at or before the epoch would disarm the timer instead of firing it.
    const qint64 ms = qMax<qint64>(at.toMSecsSinceEpoch(), 1);
    d->fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd >= 0) {
        itimerspec spec {};
        spec.it_value.tv_sec = time_t(ms / 1000);
        spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
        // An absolute CLOCK_REALTIME timer follows the clock when it is set; CANCEL_ON_SET
        // wakes it on every setting, backwards too.
        if (timerfd_settime(d->fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0) {
            d->notifier = std::make_unique<QSocketNotifier>(qintptr(d->fd), QSocketNotifier::Read);
            QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(),
                [p = d.get(), onRing = std::move(onRing)] {
                    std::uint64_t expirations = 0;
                    // ECANCELED after a setting of the clock: a ring all the same.
                    [[maybe_unused]] const ssize_t n = ::read(p->fd, &expirations, sizeof expirations);
                    p->notifier->setEnabled(false);
                    onRing();
                });
            return;
        }
        ::close(d->fd);
        d->fd = -1;
    }
    d->fallback = std::make_unique<QTimer>();
    d->fallback->setSingleShot(true);
    d->fallback->setTimerType(Qt::PreciseTimer);
    QObject::connect(d->fallback.get(), &QTimer::timeout, d->fallback.get(), std::move(onRing));
    d->fallback->start(int(qBound(qint64(0), QDateTime::currentDateTime().msecsTo(at), qint64(24 * 60 * 60 * 1000))));
}

WallClockAlarm::~WallClockAlarm()
{
    d->notifier.reset();
    if (d->fd >= 0)
        ::close(d->fd);
}
