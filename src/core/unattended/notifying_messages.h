#pragma once

#include "core/base/message_presenter.h"

#include <functional>

class QObject;

class DesktopNotifier;

// Messages of a start nobody watches (the session's autostart): a box would wait for a
// person who is not there, so each becomes a desktop notification instead. A program that
// ends right after one asks whenDelivered first, so the notification still gets out.
class NotifyingMessages final : public MessagePresenter
{
public:
    explicit NotifyingMessages(DesktopNotifier& notifier);
    void showMessage(const QString& text) override;
    // Nobody is there to answer: told, and answered "no".
    bool askYesNo(const QString& text) override;
    // Calls done from context's event loop once what was told is on its way to the
    // desktop, or after MaxWaitMs.
    void whenDelivered(QObject* context, std::function<void()> done);

    static constexpr int MaxWaitMs = 5000;

private:
    DesktopNotifier& m_notifier;
};
