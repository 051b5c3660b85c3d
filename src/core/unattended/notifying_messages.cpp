#include "core/unattended/notifying_messages.h"

#include "core/unattended/platform/desktop_notifier.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

NotifyingMessages::NotifyingMessages(DesktopNotifier& notifier)
    : m_notifier(notifier)
{ }

void NotifyingMessages::showMessage(const QString& text)
{
    const QString summary = text.startsWith(QStringLiteral("Tavrel")) ? text : QStringLiteral("Tavrel：") + text;
    m_notifier.notify(summary, QString(), DesktopNotifier::Urgency::Critical);
    const QDeadlineTimer deadline(MaxWaitMs);
    while (m_notifier.isPending() && !deadline.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

bool NotifyingMessages::askYesNo(const QString& text)
{
    showMessage(text);
    return false;
}
