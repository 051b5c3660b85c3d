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

// "通知设置" as typed, and its checks with the dialog's texts, for every front end.
struct RobotSettingsForm
{
    QString url;
    QString secret;
    QString summaryTime;
};
struct RobotFormCheck
{
    enum class Field { None, Url, Secret, SummaryTime };
    Field field = Field::None; // the box to correct; None when the form passes
    QString message; // "请填写正确的机器人地址", …
    RobotSettings settings; // trimmed, the time as HH:MM; when the form passes
    bool passed() const
    {
        return field == Field::None;
    }
};
// "确定": an empty address turns the robot off.
RobotFormCheck CheckRobotSettingsForm(const RobotSettingsForm& form);
// "发送测试": an address is needed.
RobotFormCheck CheckRobotTestForm(const RobotSettingsForm& form);
// A form that never shows the stored key and shows the address masked (the web page):
// the address sent back as shown is the stored one, and an untyped key is the stored one
// for the stored address only; another address has no key unless one is typed for it.
RobotSettingsForm CompletedFromStored(const RobotSettingsForm& typed, bool secretTyped, const RobotSettings& stored);
