#include "core/base/wall_clock_alarm.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

struct WallClockAlarm::Platform
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // Where no timerfd can be made: a timer on the distance seen when armed.
    std::unique_ptr<QTimer> fallback;
};

WallClockAlarm::WallClockAlarm(std::function<void()> onRing)
    : d(std::make_unique<Platform>())
    , m_onRing(std::move(onRing))
{
    d->fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd >= 0) {
        d->notifier = std::make_unique<QSocketNotifier>(qintptr(d->fd), QSocketNotifier::Read);
        QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [this] {
            std::uint64_t expirations = 0;
            // ECANCELED after a setting of the clock: a ring all the same.
            [[maybe_unused]] const ssize_t n = ::read(d->fd, &expirations, sizeof expirations);
            m_onRing();
        });
        return;
    }
    d->fallback = std::make_unique<QTimer>();
    d->fallback->setSingleShot(true);
    d->fallback->setTimerType(Qt::PreciseTimer);
    QObject::connect(d->fallback.get(), &QTimer::timeout, d->fallback.get(), [this] { m_onRing(); });
}

WallClockAlarm::~WallClockAlarm()
{
    d->notifier.reset();
    if (d->fd >= 0)
        ::close(d->fd);
}

void WallClockAlarm::arm(const QDateTime& at)
{
    if (d->fallback) {
        d->fallback->start(
            int(qBound(qint64(0), QDateTime::currentDateTime().msecsTo(at), qint64(24 * 60 * 60 * 1000))));
        return;
    }
    // A time at or before the epoch would disarm the timer instead of firing it.
    const qint64 ms = qMax<qint64>(at.toMSecsSinceEpoch(), 1);
    itimerspec spec {};
    spec.it_value.tv_sec = time_t(ms / 1000);
    spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    // An absolute CLOCK_REALTIME timer follows the clock when it is set; CANCEL_ON_SET
    // wakes it on every setting, backwards too.
    timerfd_settime(d->fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void WallClockAlarm::disarm()
{
    if (d->fallback) {
        d->fallback->stop();
        return;
    }
    const itimerspec off {};
    timerfd_settime(d->fd, 0, &off, nullptr);
    // A ring not yet handled must not reach the next wait.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(d->fd, &expirations, sizeof expirations);
}
