#pragma once

#include "core/engine/run_observer.h"
#include "core/unattended/platform/desktop_notifier.h"
#include "core/unattended/sign_in_keeper.h"

#include <QList>
#include <QString>

class Clock;
class OfficeChat;

// One thing an unattended day tells: as a desktop notification (summary, body,
// urgency) and as one message to the office chat group.
struct WatchMessage
{
    QString summary;
    QString body;
    DesktopNotifier::Urgency urgency = DesktopNotifier::Urgency::Normal;
    QString chatText; // the chat group's words
};

// A way to the agent: the desktop's notifications, the chat group's robot.
class WatchChannel
{
public:
    virtual ~WatchChannel() = default;
    virtual void tell(const WatchMessage& message) = 0;
    // A listing that failed for good, for the day's summary.
    virtual void refreshFailed(const QString& nick, const QString& id, const QString& result)
    {
        Q_UNUSED(nick);
        Q_UNUSED(id);
        Q_UNUSED(result);
    }
};

class NotifierChannel final : public WatchChannel
{
public:
    explicit NotifierChannel(DesktopNotifier& notifier)
        : m_notifier(notifier)
    { }
    void tell(const WatchMessage& message) override;

private:
    DesktopNotifier& m_notifier;
};

class ChatChannel final : public WatchChannel
{
public:
    explicit ChatChannel(OfficeChat& chat)
        : m_chat(chat)
    { }
    void tell(const WatchMessage& message) override;
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override;

private:
    OfficeChat& m_chat;
};

// What an unattended day tells, when and in which words, for every front end: a lost
// sign-in once per run with the plan in hand, a run that stopped by itself, a session
// start that could not sign in or reach the portal, 掉线自动登录 that failed. Each
// front end adds its channels; it shows its own state (a tray) beside.
class WatchPolicy final : public RunObserver, public SignInWatcher
{
public:
    explicit WatchPolicy(const Clock& clock);

    // Not owned; told in the order added.
    void addChannel(WatchChannel* channel);
    void removeChannel(WatchChannel* channel);

    // RunObserver
    void runStarted() override;
    void planDue(const QString& nick) override;
    void signInLost() override;
    void refreshRecorded(const QString&) override
    { }
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override;
    void runEnded(RunEnd end) override;

    // SignInWatcher
    void signInConfirmed() override
    { }
    void sessionSignInFailed() override;
    void autoSignInFailed(const QString& why) override;
    void sessionPortalUnreachable() override;

private:
    QString timeText() const;
    void tell(const QString& summary, const QString& body, DesktopNotifier::Urgency urgency,
        const QString& chatText = QString());

    const Clock& m_clock;
    QList<WatchChannel*> m_channels;
    QString m_planInHand;
    bool m_signInLostThisRun = false;
};
