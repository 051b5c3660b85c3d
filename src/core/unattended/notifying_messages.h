#pragma once

#include "core/base/message_presenter.h"

class DesktopNotifier;

// Messages of a start nobody watches (the session's autostart): a box would wait for a
// person who is not there, so each becomes a desktop notification instead. showMessage
// returns once the notification is on its way (at most a few seconds), so a program
// that ends right after still gets it out.
class NotifyingMessages final : public MessagePresenter
{
public:
    explicit NotifyingMessages(DesktopNotifier& notifier);
    void showMessage(const QString& text) override;
    // Nobody is there to answer: told, and answered "no".
    bool askYesNo(const QString& text) override;

    static constexpr int MaxWaitMs = 5000;

private:
    DesktopNotifier& m_notifier;
};
