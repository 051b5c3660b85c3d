#pragma once

#include "core/alerts/chat_robot.h"
#include "core/alerts/daily_report.h"
#include "core/alerts/robot_settings.h"
#include "core/unattended/office_chat.h"

#include <QDate>
#include <QObject>
#include <QTimer>
#include <functional>

class Clock;
class KeptLog;
class HttpClient;
class PlanStore;
class SettingsFile;

// What the office chat group hears: the moments that need a person (sent once each, as
// the desktop notifications say them) and, at the chosen time, the day's summary.
// Settings come from pz.ini, section "通知".
class RobotAlerts final : public QObject, public OfficeChat
{
    Q_OBJECT
public:
    RobotAlerts(SettingsFile& settings, PlanStore& store, HttpClient& http, const Clock& clock,
        std::function<void(const QString&)> log, QObject* parent = nullptr);

    RobotSettings settings() const
    {
        return m_settings;
    }
    // Stores the settings and uses them from now on; false when pz.ini refused them
    // (they are used all the same for this run).
    bool applySettings(const RobotSettings& settings);

    // One message to the group, queued.
    void tell(const QString& text) override;
    // A listing that failed for good, for the day's summary.
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override;
    // Sends the summary once a day when its time has come; called by a timer.
    void checkDailySummary();

    ChatRobot& robot()
    {
        return m_robot;
    }
    // The operation log kept on disk: the summary's failures come from it, so a restart
    // during the day loses none. Without one they are those reported since the start.
    void setKeptLog(const KeptLog* log)
    {
        m_keptLog = log;
    }

private:
    void use(const RobotSettings& settings);

    SettingsFile& m_file;
    PlanStore& m_store;
    const Clock& m_clock;
    ChatRobot m_robot;
    RobotSettings m_settings;
    QTime m_summaryTime;
    // The day whose summary has been sent, or whose time had passed before it was set.
    QDate m_summaryDone;
    DayFailures m_failures;
    const KeptLog* m_keptLog = nullptr;
    QTimer m_summaryTimer;
};
