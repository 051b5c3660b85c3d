#pragma once

#include "core/engine/run_observer.h"
#include "core/unattended/sign_in_keeper.h"

#include <QString>
#include <functional>

class Clock;
class RobotAlerts;

// What an unattended day tells on a box with no screen: the office chat group's robot
// hears what the desktop would also show as a notification, in the same words, and the
// operation log keeps it.
class HeadlessWatch final : public RunObserver, public SignInWatcher
{
public:
    HeadlessWatch(RobotAlerts& robot, const Clock& clock, std::function<void(const QString&)> log);

    // RunObserver
    void runStarted() override;
    void planDue(const QString& nick) override;
    void signInLost() override;
    void refreshRecorded(const QString&) override
    { }
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override;
    void runEnded(RunEnd end) override;

    // SignInWatcher
    void signInConfirmed() override;
    void sessionSignInFailed() override;
    void autoSignInFailed(const QString& why) override;
    void sessionPortalUnreachable() override;

private:
    QString timeText() const;
    void tell(const QString& summary, const QString& body);

    RobotAlerts& m_robot;
    const Clock& m_clock;
    std::function<void(const QString&)> m_log;
    QString m_planInHand;
    bool m_signInLostThisRun = false;
};
