/*
 * Edits the robot alert settings through three captioned entries filled from the current settings,
 * plus a test send and OK/Cancel. The test and OK each run the raw entries through their own check
 * function. A failed check shows its message and focuses the field at fault; a passed one supplies
 * the settings that are sent or applied. m_pending holds the test in flight: while it is set, a
 * second test is refused and edits leave the answer label alone.
 */
#include "gui/notification_settings_dialog.h"

#include "core/alerts/robot_alerts.h"
#include "core/base/message_presenter.h"
#include "core/base/text_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Puts a caption and its entry on one row at height y, with the caption 3 pixels lower to sit
// level with the taller entry; both belong to parent, and only the entry is returned.
QLineEdit* addRow(QWidget* parent, int y, const QString& caption, const QString& name, const QString& hint)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(8, y + 3, 72, 18);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(84, y, 380, 24);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(caption);
    label->setBuddy(edit);
    return edit;
}

} // namespace

NotificationSettingsDialog::NotificationSettingsDialog(RobotAlerts& alerts, MessagePresenter& messages, QWidget* parent)
    : QDialog(parent)
    , m_alerts(alerts)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("通知设置"));
    setWindowTitle(QStringLiteral("通知设置"));
    setModal(true);
    setFixedSize(472, 196);

    auto* intro
        = new QLabel(QStringLiteral("出现需要处理的情况时，通知发到办公群的机器人（企业微信、钉钉、飞书）。"), this);
    intro->setGeometry(8, 6, 456, 18);
    m_url = addRow(this, 30, QStringLiteral("机器人地址"), QStringLiteral("编辑框机器人地址"),
        QStringLiteral("粘贴群机器人的 Webhook 地址"));
    m_secret = addRow(this, 60, QStringLiteral("加签密钥"), QStringLiteral("编辑框机器人密钥"),
        QStringLiteral("钉钉或飞书机器人的加签密钥，可不填"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_summaryTime = addRow(this, 90, QStringLiteral("日报时间"), QStringLiteral("编辑框日报时间"),
        QStringLiteral("如 18:30，不填则不发日报"));
    // Five characters fit a time written as in the hint, 18:30.
    m_summaryTime->setMaxLength(5);

    m_test = new QPushButton(QStringLiteral("发送测试"), this);
    m_test->setObjectName(QStringLiteral("按钮发送测试"));
    m_test->setGeometry(84, 122, 80, 28);
    m_answer = new QLabel(this);
    m_answer->setObjectName(QStringLiteral("标签发送结果"));
    m_answer->setGeometry(172, 122, 292, 28);
    m_answer->setTextFormat(Qt::PlainText);
    m_answer->setAccessibleName(QStringLiteral("测试结果"));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("按钮确定"));
    ok->setGeometry(312, 160, 72, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("按钮取消"));
    cancel->setGeometry(392, 160, 72, 28);

    // The settings are read once, when the dialog is built; Cancel changes nothing, since only
    // confirm applies settings.
    const RobotSettings settings = alerts.settings();
    m_url->setText(settings.url);
    m_secret->setText(settings.secret);
    m_summaryTime->setText(settings.summaryTime);

    // An answer shown belongs to the robot it came from, not to what is typed since.
    for (QLineEdit* edit : { m_url, m_secret }) {
        // textEdited fires only on typing, so filling the entries above clears nothing; the
        // summary time is left out because the test send does not use it.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (!m_pending)
                m_answer->clear();
        });
    }
    connect(m_test, &QPushButton::clicked, this, &NotificationSettingsDialog::sendTest);
    connect(ok, &QPushButton::clicked, this, &NotificationSettingsDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool NotificationSettingsDialog::passes(const RobotFormCheck& check)
{
    if (check.passed())
        return true;
    m_messages.showMessage(check.message);
    // Field None shows the message but leaves focus where it is.
    switch (check.field) {
    case RobotFormCheck::Field::Url:
        m_url->setFocus();
        break;
    case RobotFormCheck::Field::Secret:
        m_secret->setFocus();
        break;
    case RobotFormCheck::Field::SummaryTime:
        m_summaryTime->setFocus();
        break;
    case RobotFormCheck::Field::None:
        break;
    }
    return false;
}

RobotSettingsForm NotificationSettingsDialog::form() const
{
    // The texts are passed untrimmed; what is sent or saved comes from the check's settings, not
    // these texts.
    return { m_url->text(), m_secret->text(), m_summaryTime->text() };
}

void NotificationSettingsDialog::sendTest()
{
    if (m_pending)
        return;
    const RobotFormCheck check = CheckRobotTestForm(form());
    if (!passes(check))
        return;
    // The button stays disabled until the answer arrives, when the callback enables it again.
    m_test->setEnabled(false);
    m_answer->setText(QStringLiteral("正在发送…"));
    // The answer comes while the dialog stays usable; closing it gives the test up.
    m_pending = m_alerts.robot().sendNow(
        check.settings.url, check.settings.secret, QStringLiteral("Tavrel：测试通知"),
        [this](const RobotAnswer& answer) {
            m_test->setEnabled(true);
            m_answer->setText(answer.ok ? QStringLiteral("发送成功") : answer.failure);
        },
        this);
}

void NotificationSettingsDialog::confirm()
{
    const RobotFormCheck check = CheckRobotSettingsForm(form());
    if (!passes(check))
        return;
    // A failed save only shows a message; the dialog is still accepted.
    if (!m_alerts.applySettings(check.settings))
        m_messages.showMessage(QStringLiteral("设置无法保存"));
    accept();
}
