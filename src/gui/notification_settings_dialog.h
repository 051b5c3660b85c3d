#pragma once

#include "core/alerts/robot_settings.h"
#include "core/http/http_request.h"

#include <QDialog>
#include <QPointer>

class MessagePresenter;
class QLabel;
class QLineEdit;
class QPushButton;
class RobotAlerts;

// "通知设置": the chat group robot's address, its optional signing secret and the time
// of the daily summary, with "发送测试" to see what the robot answers. Modal.
class NotificationSettingsDialog final : public QDialog
{
    Q_OBJECT
public:
    NotificationSettingsDialog(RobotAlerts& alerts, MessagePresenter& messages, QWidget* parent = nullptr);

    QLineEdit* urlEdit() const
    {
        return m_url;
    }
    QLineEdit* secretEdit() const
    {
        return m_secret;
    }
    QLineEdit* summaryTimeEdit() const
    {
        return m_summaryTime;
    }
    QPushButton* testButton() const
    {
        return m_test;
    }
    QLabel* answerLabel() const
    {
        return m_answer;
    }
    // True while "发送测试" waits for the robot.
    bool isTesting() const
    {
        return m_pending != nullptr;
    }

private:
    // The boxes' values, after telling the user what is wrong with them; false then.
    void sendTest();
    void confirm();
    // Shows the check's message and puts the focus on its box; true when it passed.
    bool passes(const RobotFormCheck& check);
    RobotSettingsForm form() const;

    RobotAlerts& m_alerts;
    MessagePresenter& m_messages;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_secret = nullptr;
    QLineEdit* m_summaryTime = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_answer = nullptr;
    QPointer<HttpPendingRequest> m_pending;
};
