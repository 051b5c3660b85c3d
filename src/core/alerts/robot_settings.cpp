#include "core/alerts/robot_settings.h"

#include "core/store/settings_file.h"

#include <QRegularExpression>

namespace {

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
    written = file.WriteSetting(kSection, kSecretKey, settings.secret) && written;
    return file.WriteSetting(kSection, kSummaryKey, settings.summaryTime) && written;
}

QTime SummaryTimeFromText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}
