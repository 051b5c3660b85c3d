#pragma once

#include "core/alerts/robot_message.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

class Clock;
class HttpClient;
class HttpPendingRequest;

// Sends texts to the office chat group's robot without ever standing in the way of a
// refresh: a message is queued and goes out only while no other request of the program
// is on the wire (the run loop is idle or between its waits), and the program never
// waits for the robot's answer. A failed message is tried again 1, 5 and 15 minutes
// after each failure (by the injected clock) and then dropped; the first failure of
// each kind goes to the operation log, later ones of the same kind do not.
class ChatRobot final : public QObject
{
    Q_OBJECT
public:
    // log: one line of the operation log.
    ChatRobot(HttpClient& http, const Clock& clock, std::function<void(const QString&)> log, QObject* parent = nullptr);
    ~ChatRobot() override;

    // An empty or invalid URL turns the robot off and drops what is queued.
    void setTarget(const QString& url, const QString& secret);
    bool isOn() const
    {
        return !m_url.isEmpty();
    }
    // Queues the text; nothing happens while the robot is off.
    void send(const QString& text);
    // One office group often serves several computers and agents: every text then starts
    // with "Tavrel·<host name>·<agent ID>：" (the "Tavrel：" it begins with replaced).
    // sender gives the agent ID at the moment of sending; without one texts go as they are.
    void setSender(std::function<QString()> agentId)
    {
        m_agentId = std::move(agentId);
    }
    QString fromSender(const QString& text) const;
    // Messages not yet taken by the robot are kept in path (written at every change) and
    // queued again from it here, when less than KeptHours old: a program ended before
    // the robot answered, or a robot down for the last tries, still tells the office.
    void keepUnsentIn(const QString& path);
    static constexpr int KeptHours = 24;
    int keptCount() const
    {
        return int(m_unsent.size());
    }
    // "发送测试": sends at once to the given robot, outside the queue, and hands its
    // answer to done (never from inside this call). Deleting the returned request gives
    // it up; done is then not called.
    HttpPendingRequest* sendNow(const QString& url, const QString& secret, const QString& text,
        std::function<void(const RobotAnswer&)> done, QObject* owner);

    // Starts the next due message if the wire is free; also called by a timer.
    void pump();
    int queuedCount() const
    {
        return int(m_queue.size());
    }
    bool isSending() const
    {
        return m_current != nullptr;
    }
    // How long one attempt may take before it counts as failed.
    void setAttemptLimitSeconds(int seconds)
    {
        m_limitSeconds = seconds;
    }

    // Minutes after the first, second and third failure before the next try.
    static constexpr int kRetryMinutes[] = { 1, 5, 15 };

private:
    struct Pending
    {
        QString text;
        QDateTime due;
        int failures = 0;
        quint64 serial = 0;
    };
    // A message not yet taken, as kept on disk.
    struct Unsent
    {
        QString text;
        QDateTime queued;
        quint64 serial = 0;
    };

    void attemptDone();
    void enqueue(const QString& text, const QDateTime& queued);
    void writeUnsent();

    HttpClient& m_http;
    const Clock& m_clock;
    std::function<void(const QString&)> m_log;
    QString m_url;
    QString m_secret;
    QList<Pending> m_queue;
    QPointer<HttpPendingRequest> m_current;
    int m_currentIndex = -1;
    QSet<QString> m_toldKinds;
    QTimer m_tick;
    int m_limitSeconds = 60;
    std::function<QString()> m_agentId;
    QString m_keepFile;
    QList<Unsent> m_unsent;
    quint64 m_serial = 0;
};
