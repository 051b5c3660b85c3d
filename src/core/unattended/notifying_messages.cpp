/*
 * Turns each message into a critical desktop notification and lets a caller run code once the
 * notifier has nothing pending. whenDelivered polls isPending from a timer owned by context, so
 * the waiting happens on the event loop; askYesNo reuses showMessage.
 */
#include "core/unattended/notifying_messages.h"

#include "core/unattended/platform/desktop_notifier.h"

#include <QDeadlineTimer>
#include <QTimer>

NotifyingMessages::NotifyingMessages(DesktopNotifier& notifier)
    : m_notifier(notifier)
{ }

void NotifyingMessages::showMessage(const QString& text)
{
    const QString summary = text.startsWith(QStringLiteral("Tavrel")) ? text : QStringLiteral("Tavrel：") + text;
    m_notifier.notify(summary, QString(), DesktopNotifier::Urgency::Critical);
}

void NotifyingMessages::whenDelivered(QObject* context, std::function<void()> done)
{
    if (!m_notifier.isPending()) {
        // Even when nothing is pending, done runs later from the event loop and never inside this
        // call.
        QTimer::singleShot(0, context, std::move(done));
        return;
    }
    // Asked from the event loop every 20 ms, up to MaxWaitMs: nothing waits inside it.
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    // The deadline is captured by value, so MaxWaitMs counts from this call rather than from the
    // first tick.
    const QDeadlineTimer deadline(MaxWaitMs);
    QObject::connect(poll, &QTimer::timeout, context, [this, poll, deadline, done = std::move(done)] {
        if (m_notifier.isPending() && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        done();
    });
    poll->start();
}

bool NotifyingMessages::askYesNo(const QString& text)
{
    showMessage(text);
    return false;
}
