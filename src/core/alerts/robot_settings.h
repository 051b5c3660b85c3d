#pragma once

#include <QString>
#include <QTime>

class SettingsFile;

// The chat robot's settings in pz.ini, section "通知". The secret is kept as the portal
// password is: as typed, in the file only its owner can read.
struct RobotSettings
{
    QString url; // "机器人地址"; empty: no robot
    QString secret; // "机器人密钥"; empty: no signature
    QString summaryTime; // "日报时间", HH:MM; empty: no daily summary
};

RobotSettings ReadRobotSettings(const SettingsFile& file);
// False when the file could not be written.
bool WriteRobotSettings(SettingsFile& file, const RobotSettings& settings);

// The time of an "H:MM" or "HH:MM" text; an invalid time for anything else.
QTime SummaryTimeFromText(const QString& text);
