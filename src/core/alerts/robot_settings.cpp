/*
 * Keeps the chat robot's three settings in one section of the settings file, and checks the typed
 * form before anything is stored. Both form checks share one routine that differs only in whether
 * an address is required. CompletedFromStored maps what a masked web form sends back onto the
 * stored values.
 */
#include "core/alerts/robot_settings.h"

#include "core/alerts/robot_message.h"
#include "core/base/text_helpers.h"
#include "core/store/settings_file.h"

#include <QRegularExpression>

namespace {

// These names are what the file is searched for, so a value written under a renamed key goes
// unread.
const QString kSection = QStringLiteral("通知");
const QString kUrlKey = QStringLiteral("机器人地址");
const QString kSecretKey = QStringLiteral("机器人密钥");
const QString kSummaryKey = QStringLiteral("日报时间");

} // namespace

RobotSettings ReadRobotSettings(const SettingsFile& file)
{
    return { file.ReadSetting(kSection, kUrlKey), file.ReadSetting(kSection, kSecretKey),
        file.ReadSetting(kSection, kSummaryKey) };
}

bool WriteRobotSettings(SettingsFile& file, const RobotSettings& settings)
{
    // Every key is tried even after a failure, so the file holds as much as it can.
    bool written = file.WriteSetting(kSection, kUrlKey, settings.url);
    // The write comes first in each expression, so an earlier failure cannot short-circuit it
    // away.
    written = file.WriteSetting(kSection, kSecretKey, settings.secret) && written;
    return file.WriteSetting(kSection, kSummaryKey, settings.summaryTime) && written;
}

QTime SummaryTimeFromText(const QString& text)
{
    // Only the shape is checked here; QTime rejects out-of-range parts, so "7:05" gives 07:05
    // while "24:00" gives an invalid time.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

namespace {

RobotFormCheck checkForm(const RobotSettingsForm& form, bool urlNeeded)
{
    RobotFormCheck check;
    const QString url = TrimSpaces(form.url);
    const QString secret = TrimSpaces(form.secret);
    const QString summary = TrimSpaces(form.summaryTime);
    const QTime time = SummaryTimeFromText(summary);
    // Only the first failing box is reported. An empty address passes the settings form, which
    // turns the robot off.
    if ((!url.isEmpty() || urlNeeded) && !IsValidRobotUrl(url)) {
        check.field = RobotFormCheck::Field::Url;
        check.message = QStringLiteral("请填写正确的机器人地址");
    } else if (!IsValidRobotSecret(secret)) {
        check.field = RobotFormCheck::Field::Secret;
        check.message = QStringLiteral("请填写正确的加签密钥");
    } else if (!urlNeeded && !summary.isEmpty() && !time.isValid()) {
        check.field = RobotFormCheck::Field::SummaryTime;
        check.message = QStringLiteral("请填写正确的日报时间");
    } else {
        check.settings = { url, secret, summary.isEmpty() ? QString() : time.toString(QStringLiteral("HH:mm")) };
    }
    return check;
}

} // namespace

RobotFormCheck CheckRobotSettingsForm(const RobotSettingsForm& form)
{
    return checkForm(form, false);
}

RobotFormCheck CheckRobotTestForm(const RobotSettingsForm& form)
{
    return checkForm(form, true);
}

RobotSettingsForm CompletedFromStored(const RobotSettingsForm& typed, bool secretTyped, const RobotSettings& stored)
{
    RobotSettingsForm form = typed;
    form.url = TrimSpaces(form.url);
    if (!stored.url.isEmpty() && form.url == MaskedRobotUrl(stored.url))
        form.url = stored.url;
    if (!secretTyped)
        form.secret = form.url == stored.url ? stored.secret : QString();
    return form;
}
