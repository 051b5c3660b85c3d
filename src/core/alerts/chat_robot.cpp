/*
 * Delivers queued texts to the chat robot one request at a time. enqueue puts each text both in
 * the retry queue and, under a shared serial, in the unsent list that writeUnsent keeps on disk.
 * pump starts the earliest due message only while the HTTP session carries nothing else, and
 * attemptDone then removes it from both lists or schedules its next try. The unsent list outlives
 * messages dropped from the queue and comes back through keepUnsentIn after a restart.
 */
#include "core/alerts/chat_robot.h"

#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/http/curl_session.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <iterator>

namespace {

HttpOptions robotOptions(const RobotRequest& request, int limitSeconds)
{
    HttpOptions options;
    options.method = 1;
    options.body = request.body;
    options.extraHeaders = QStringLiteral("Content-Type: application/json; charset=utf-8\r\n"
                                          "User-Agent: Tavrel\r\n");
    options.timeoutSeconds = limitSeconds;
    // The robot is not the portal: it neither sees the portal's cookies nor adds any.
    options.cookieStore = false;
    // The address (with its access token) is not repeated as a Referer.
    options.extraHeaders += QStringLiteral("RefererNo");
    return options;
}

} // namespace

ChatRobot::ChatRobot(HttpClient& http, const Clock& clock, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent)
    , m_http(http)
    , m_clock(clock)
    , m_log(std::move(log))
{
    // Retries are due by the program's clock; the wire is looked at once a second.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &ChatRobot::pump);
}

ChatRobot::~ChatRobot()
{
    if (m_current)
        m_current->abort();
}

void ChatRobot::setTarget(const QString& url, const QString& secret)
{
    // Both parts must be valid; otherwise both become empty, which is what turns the robot off,
    // since isOn looks only at the URL.
    const bool valid = IsValidRobotUrl(url) && IsValidRobotSecret(secret);
    const QString newUrl = valid ? url : QString();
    const QString newSecret = valid ? secret : QString();
    // The same target again changes nothing, so re-applying settings keeps the retry times and the
    // once-per-kind log state.
    if (newUrl == m_url && newSecret == m_secret)
        return;
    m_url = newUrl;
    m_secret = newSecret;
    // A new robot starts with fresh tries: what the old one refused may go through now.
    for (Pending& message : m_queue) {
        message.failures = 0;
        message.due = m_clock.now();
    }
    m_toldKinds.clear();
    // Off means nothing is kept: the queue, the unsent list and, through writeUnsent with an empty
    // list, the keep file all go.
    if (!isOn()) {
        if (m_current) {
            m_current->abort();
            delete m_current;
        }
        m_queue.clear();
        m_unsent.clear();
        writeUnsent();
        m_currentIndex = -1;
        m_tick.stop();
    }
}

QString ChatRobot::fromSender(const QString& text) const
{
    if (!m_agentId)
        return text;
    const QString own = QStringLiteral("Tavrel：");
    // Example: "Tavrel：刷新完成" from agent A1 on host PC2 becomes "Tavrel·PC2·A1：刷新完成"; the agent ID
    // goes through LogSafeText with a limit of 20.
    return QStringLiteral("Tavrel·") + QSysInfo::machineHostName() + u'·' + LogSafeText(m_agentId(), 20) + u'：'
        + (text.startsWith(own) ? text.mid(own.size()) : text);
}

void ChatRobot::send(const QString& text)
{
    if (!isOn())
        return;
    // The sender prefix is added before fitting, so it counts toward the robot's size limit.
    enqueue(FitRobotText(fromSender(text)), m_clock.now());
    writeUnsent();
}

void ChatRobot::enqueue(const QString& text, const QDateTime& queued)
{
    const quint64 serial = ++m_serial;
    // Every message is due at once; the serial ties its queue entry to its unsent entry, so equal
    // texts stay apart when one is taken. The unsent entry keeps the first queuing time, the
    // original one for restored messages.
    m_queue.append({ text, m_clock.now(), 0, serial });
    m_unsent.append({ text, queued, serial });
    m_tick.start();
    // Not from inside the caller, which may be the run loop's own report.
    QTimer::singleShot(0, this, &ChatRobot::pump);
}

void ChatRobot::pump()
{
    if (!isOn() || m_current)
        return;
    if (m_queue.isEmpty()) {
        m_tick.stop();
        return;
    }
    // Any request on the wire is the portal's (a refresh, a sign-in check): it goes first.
    if (m_http.session().transfersInFlight() > 0)
        return;
    const QDateTime now = m_clock.now();
    int next = -1;
    // Picks the earliest due time among those already due; ties keep the lower index. Example: at
    // 10:01 with dues 10:00, 9:58 and 10:05, the 9:58 retry goes.
    for (int i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i].due <= now && (next < 0 || m_queue[i].due < m_queue[next].due))
            next = i;
    }
    if (next < 0)
        return;
    const RobotRequest request = BuildRobotRequest(m_url, m_secret, m_queue[next].text, now.toMSecsSinceEpoch());
    // The index is kept for attemptDone; meanwhile the queue only grows at its end, unless turning
    // the robot off empties it.
    m_currentIndex = next;
    m_current = new HttpPendingRequest(m_http, request.url, robotOptions(request, m_limitSeconds), this);
    connect(m_current, &HttpPendingRequest::finished, this, &ChatRobot::attemptDone);
}

void ChatRobot::attemptDone()
{
    HttpPendingRequest* request = m_current;
    m_current = nullptr;
    const RobotAnswer answer = ReadRobotAnswer(request->outcome(), request->body());
    request->deleteLater();
    const int index = m_currentIndex;
    m_currentIndex = -1;
    // A robot turned off meanwhile has set the index to -1 and emptied the queue.
    if (index < 0 || index >= m_queue.size())
        return;
    if (answer.ok) {
        const quint64 serial = m_queue[index].serial;
        m_queue.removeAt(index);
        m_unsent.removeIf([serial](const Unsent& kept) { return kept.serial == serial; });
        writeUnsent();
        // The robot works again: a later failure is worth telling.
        m_toldKinds.clear();
    } else {
        Pending& message = m_queue[index];
        // Only the first failure of each kind is logged; the set is emptied by a success or by a
        // new target.
        if (!m_toldKinds.contains(answer.kind)) {
            m_toldKinds.insert(answer.kind);
            if (m_log)
                m_log(QStringLiteral("通知发送失败：") + answer.failure);
        }
        // A message gets four attempts: failures 0, 1 and 2 wait 1, 5 and 15 minutes, and a fourth
        // failure drops it from the queue only; its unsent entry stays on disk for a later start.
        if (message.failures >= int(std::size(kRetryMinutes)))
            m_queue.removeAt(index);
        else
            message.due = m_clock.now().addSecs(60LL * kRetryMinutes[message.failures++]);
    }
    QTimer::singleShot(0, this, &ChatRobot::pump);
}

void ChatRobot::keepUnsentIn(const QString& path)
{
    m_keepFile = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 4 MiB (4 << 20 bytes) is read; anything that is not a JSON array yields no entries.
    const QJsonArray kept = QJsonDocument::fromJson(file.read(4 << 20)).array();
    file.close();
    const QDateTime now = m_clock.now();
    for (const QJsonValue& value : kept) {
        const QJsonObject entry = value.toObject();
        const QString text = entry.value(QStringLiteral("text")).toString();
        const QDateTime queued
            = QDateTime::fromMSecsSinceEpoch(qint64(entry.value(QStringLiteral("queued")).toDouble()), Qt::UTC);
        // A clock set back makes a message seem to come from the future: it is not older.
        if (text.isEmpty() || !queued.isValid() || queued.secsTo(now) >= KeptHours * 3600LL || queued > now.addDays(1))
            continue;
        enqueue(FitRobotText(text), queued);
    }
    writeUnsent();
    if (!m_queue.isEmpty())
        QTimer::singleShot(0, this, &ChatRobot::pump);
}

void ChatRobot::writeUnsent()
{
    if (m_keepFile.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    // Entries age out here, at each write, by their first queuing time.
    m_unsent.removeIf([&now](const Unsent& kept) { return kept.queued.secsTo(now) >= KeptHours * 3600LL; });
    if (m_unsent.isEmpty()) {
        QFile::remove(m_keepFile);
        return;
    }
    QJsonArray kept;
    for (const Unsent& message : std::as_const(m_unsent)) {
        QJsonObject entry;
        entry.insert(QStringLiteral("queued"), double(message.queued.toMSecsSinceEpoch()));
        entry.insert(QStringLiteral("text"), message.text);
        kept.append(entry);
    }
    // A whole new file or the old one: never half a list.
    QSaveFile file(m_keepFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

HttpPendingRequest* ChatRobot::sendNow(const QString& url, const QString& secret, const QString& text,
    std::function<void(const RobotAnswer&)> done, QObject* owner)
{
    // Unlike send, the text gets the sender prefix but is not fitted to the size limit.
    const RobotRequest request = BuildRobotRequest(url, secret, fromSender(text), m_clock.now().toMSecsSinceEpoch());
    auto* pending = new HttpPendingRequest(m_http, request.url, robotOptions(request, m_limitSeconds), owner);
    // The request is the connection's context, so deleting it drops done along with the call.
    connect(pending, &HttpPendingRequest::finished, pending, [pending, done = std::move(done)] {
        const RobotAnswer answer = ReadRobotAnswer(pending->outcome(), pending->body());
        pending->deleteLater();
        if (done)
            done(answer);
    });
    return pending;
}
