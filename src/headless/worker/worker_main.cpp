// tavrel-browser-worker: the browser engine of tavrel-headless, in a process of its own
// that ends when its work is done. It reads one JSON message per line on standard input
// and answers the same way on standard output; the program's cookie jar is the saved
// copy of the cookies, so this process keeps none of its own files.
#include "core/base/portal_hosts.h"
#include "core/portal/portal_session.h"
#include "browser/browser_session.h"
#include "browser/engine_environment.h"
#include "headless/platform/console.h"
#include "headless/worker/listing_page_reader.h"

#include <QApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Compact JSON contains no line break, so each message is exactly one line. The flush sends it
// down the pipe at once instead of leaving it in stdout's buffer.
void emitMessage(const QJsonObject& message)
{
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Base64 of the full Set-Cookie form keeps each cookie a plain JSON string on one line. cookiesOf
// reverses it and yields an empty list for text that does not parse.
QString rawCookie(const QNetworkCookie& cookie)
{
    return QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full).toBase64());
}

QList<QNetworkCookie> cookiesOf(const QJsonValue& raw)
{
    return QNetworkCookie::parseCookies(QByteArray::fromBase64(raw.toString().toLatin1()));
}

// Makes the jar's protected insert, delete and list members callable from the host and the worker.
class Jar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::deleteCookie;
    using QNetworkCookieJar::insertCookie;
};

// What the browser side needs of the program; cookies the browser changes go back to it.
class WorkerHost final : public BrowserHost
{
public:
    WorkerHost(const PortalHosts& hosts, const QString& dataDir)
        : m_hosts(hosts)
        , m_dataDir(dataDir)
    { }
    PortalSession& session() override
    {
        return m_session;
    }
    const PortalHosts& hosts() const override
    {
        return m_hosts;
    }
    QString dataDir() const override
    {
        return m_dataDir;
    }
    // The login window is never opened here.
    void httpGetText(const QString&, QObject*, std::function<void(const QString&)>) override
    { }
    void confirmSignIn(QObject*, std::function<void(const QString&)>) override
    { }
    // Settings are neither read nor kept here: reads give empty strings and writes report false.
    QString readSetting(const QString&, const QString&) override
    {
        return {};
    }
    bool writeSetting(const QString&, const QString&, const QString&) override
    {
        return false;
    }
    void showMessage(const QString&) override
    { }
    QList<QNetworkCookie> jarCookies() override
    {
        return m_jar.allCookies();
    }
    // Cookie changes made by the browser go to the program as cookieAdded and cookieRemoved
    // events. There WorkerBrowserSession::handle applies them to the program's own jar.
    void insertJarCookieQuietly(const QNetworkCookie& cookie) override
    {
        m_jar.insertCookie(cookie);
        emitMessage(
            { { QStringLiteral("ev"), QStringLiteral("cookieAdded") }, { QStringLiteral("raw"), rawCookie(cookie) } });
    }
    void deleteJarCookieQuietly(const QNetworkCookie& cookie) override
    {
        m_jar.deleteCookie(cookie);
        emitMessage({ { QStringLiteral("ev"), QStringLiteral("cookieRemoved") },
            { QStringLiteral("raw"), rawCookie(cookie) } });
    }
    Jar& jar()
    {
        return m_jar;
    }

private:
    PortalSession m_session;
    PortalHosts m_hosts;
    QString m_dataDir;
    Jar m_jar;
};

// Dispatches the program's messages by their op field and keeps the sign-in runs in flight, keyed
// by the id the program chose. Replies carry the same id back.
class Worker final : public QObject
{
public:
    Worker(const PortalHosts& hosts, const QString& dataDir)
        : m_host(hosts, dataDir)
    { }

    void handle(const QJsonObject& message)
    {
        const QString op = message.value(QStringLiteral("op")).toString();
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        // hello only fills the jar; the browser session does not exist yet and later takes its
        // cookies from the host's jar.
        if (op == u"hello") {
            const QJsonArray cookies = message.value(QStringLiteral("cookies")).toArray();
            for (const QJsonValue& raw : cookies) {
                for (const QNetworkCookie& cookie : cookiesOf(raw))
                    m_host.jar().insertCookie(cookie);
            }
            return;
        }
        // Cookies from the program go straight into the jar rather than through
        // insertJarCookieQuietly, so they are not echoed back to the program as events. The
        // session is told only if it has already been made.
        if (op == u"cookieAdded" || op == u"cookieRemoved") {
            for (const QNetworkCookie& cookie : cookiesOf(message.value(QStringLiteral("raw")))) {
                if (op == u"cookieAdded") {
                    m_host.jar().insertCookie(cookie);
                    if (m_session)
                        m_session->jarCookieAdded(cookie);
                } else {
                    m_host.jar().deleteCookie(cookie);
                    if (m_session)
                        m_session->jarCookieRemoved(cookie);
                }
            }
            return;
        }
        if (op == u"signIn") {
            startSignIn(id, message);
            return;
        }
        // A code for an unknown or already erased id is dropped.
        if (op == u"code") {
            if (const auto it = m_runs.find(id); it != m_runs.end())
                it->second->giveCode(message.value(QStringLiteral("code")).toString());
            return;
        }
        // Erasing destroys the run; its poll timer finds the id gone on its next tick and deletes
        // itself.
        if (op == u"cancel") {
            m_runs.erase(id);
            return;
        }
        // The reader is parented to the worker and deletes itself after calling back. The reply is
        // the reader's result with ev and id added.
        if (op == u"read") {
            new ListingPageReader(
                session().profile(), message.value(QStringLiteral("url")).toString(),
                [id](const QJsonObject& page) {
                    QJsonObject answer = page;
                    answer.insert(QStringLiteral("ev"), QStringLiteral("read"));
                    answer.insert(QStringLiteral("id"), id);
                    emitMessage(answer);
                },
                this);
        }
    }

private:
    // The browser session is made on the first signIn or read, so a worker that only received
    // cookies starts none.
    BrowserSessionImpl& session()
    {
        if (!m_session)
            m_session = std::make_unique<BrowserSessionImpl>(m_host);
        return *m_session;
    }

    void startSignIn(qint64 id, const QJsonObject& message)
    {
        const QString user = message.value(QStringLiteral("user")).toString();
        const QString password = message.value(QStringLiteral("password")).toString();
        // codeAllowed picks the sign-in that may stop and ask for a code; the other never does.
        std::unique_ptr<UnseenSignInRun> run = message.value(QStringLiteral("codeAllowed")).toBool()
            ? session().startSignInWithCode(user, password)
            : session().startUnseenSignIn(user, password);
        // The run's state is polled: the interface has no signal of its own.
        auto* poll = new QTimer(this);
        poll->setInterval(100);
        // Holds the last state seen, shared by every tick of this timer, so each change is
        // reported once.
        auto last = std::make_shared<int>(-1);
        connect(poll, &QTimer::timeout, this, [this, id, poll, last] {
            const auto it = m_runs.find(id);
            if (it == m_runs.end()) {
                poll->deleteLater();
                return;
            }
            UnseenSignInRun& run = *it->second;
            const int state = int(run.state());
            if (state == *last)
                return;
            *last = state;
            QJsonObject answer { { QStringLiteral("ev"), QStringLiteral("signIn") }, { QStringLiteral("id"), id } };
            switch (run.state()) {
            // Working is recorded in last but never reported; the program's run stays in its
            // initial state until another state arrives.
            case UnseenSignInRun::State::Working:
                return;
            case UnseenSignInRun::State::NeedsCode:
                answer.insert(QStringLiteral("state"), QStringLiteral("needsCode"));
                // The code picture travels as base64 so it fits in the one-line JSON message.
                answer.insert(QStringLiteral("picture"), QString::fromLatin1(run.picture().toBase64()));
                break;
            case UnseenSignInRun::State::Submitted:
                answer.insert(QStringLiteral("state"), QStringLiteral("submitted"));
                break;
            case UnseenSignInRun::State::Failed:
                answer.insert(QStringLiteral("state"), QStringLiteral("failed"));
                answer.insert(QStringLiteral("failure"), run.failure());
                answer.insert(QStringLiteral("unreachable"), run.unreachable());
                answer.insert(QStringLiteral("codeAsked"), run.codeAsked());
                break;
            }
            emitMessage(answer);
            // The page stays a little after the form went off: the portal's answer sets
            // the cookies of the sign-in.
            if (run.state() == UnseenSignInRun::State::Failed) {
                // Only a failure ends the run here. A submitted run stays until the program sends
                // cancel, which happens when its Run object is destroyed.
                m_runs.erase(id);
                poll->deleteLater();
            }
        });
        // The run is stored before the timer starts, and the first timeout comes only from the
        // event loop, so the first tick finds it.
        m_runs[id] = std::move(run);
        poll->start();
    }

    WorkerHost m_host;
    std::unique_ptr<BrowserSessionImpl> m_session;
    std::map<qint64, std::unique_ptr<UnseenSignInRun>> m_runs;
};

} // namespace

int main(int argc, char** argv)
{
    AllowEngineToStartAsRoot();
    // The shared OpenGL contexts attribute has to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrel-browser-worker"));
    QString dataDir;
    PortalHosts hosts;
    const QStringList args = QCoreApplication::arguments();
    // Arguments are read in flag and value pairs; unknown flags are skipped with their value, and
    // a trailing flag without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--data-dir")
            dataDir = args.at(i + 1);
        else if (args.at(i) == u"--agent-host")
            hosts.AgentHost = args.at(i + 1);
        else if (args.at(i) == u"--legacy-host")
            hosts.LegacyAgentHost = args.at(i + 1);
        else if (args.at(i) == u"--public-host")
            hosts.PublicAgentHost = args.at(i + 1);
    }
    // Without a data directory the process exits with code 2 before any engine work.
    if (dataDir.isEmpty())
        return 2;
    Worker worker(hosts, dataDir);
    // Standard input closed: the program is done with the browser, or gone.
    ReadStandardInputLines(
        &worker,
        [&worker](const QByteArray& line) {
            // Lines that are not JSON objects are ignored.
            const QJsonDocument message = QJsonDocument::fromJson(line);
            if (message.isObject())
                worker.handle(message.object());
        },
        [] { QCoreApplication::quit(); });
    // The loop runs until standard input closes and the end callback quits it.
    return app.exec();
}
