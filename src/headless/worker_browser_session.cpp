/*
 * Runs the browser engine in a helper process and talks to it in one-line JSON messages, acting as
 * the program's browser session. ensureWorker starts the helper on demand and sends it the
 * program's cookies. The start and readListingPage methods register a request under a fresh id and
 * send it. readLines cuts the helper's output into lines, and handle routes each one by its ev
 * field to the cookie jar, a sign-in run or a read callback. When no run or read is pending, a
 * 30-second timer closes the helper's input so it quits, and workerGone then fails whatever was
 * still open.
 */
#include "headless/worker_browser_session.h"

#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"
#include "core/portal/portal_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

// A sign-in under way in the helper; its state comes in the helper's messages.
class WorkerBrowserSession::Run final : public QObject, public UnseenSignInRun
{
public:
    // Owned by the caller through the unique_ptr that start returns; the session keeps only a
    // QPointer to it. Destroying the run removes it and tells the helper to cancel.
    Run(WorkerBrowserSession& session, qint64 id)
        : m_session(&session)
        , m_id(id)
    { }
    ~Run() override
    {
        // The QPointer is null when the session was destroyed first, so a run may outlive it.
        if (m_session)
            m_session->runGone(m_id);
    }
    void giveCode(const QString& code) override
    {
        // A code is accepted only while one is asked for. The state turns Submitted at once,
        // without waiting for the helper, and the picture is dropped.
        if (m_state != State::NeedsCode || !m_session)
            return;
        m_state = State::Submitted;
        m_picture.clear();
        m_session->send({ { QStringLiteral("op"), QStringLiteral("code") }, { QStringLiteral("id"), m_id },
            { QStringLiteral("code"), code } });
    }
    void fail(const QString& why)
    {
        m_state = State::Failed;
        m_failure = why;
    }
    void update(const QJsonObject& message)
    {
        // A missing or unknown state leaves the run unchanged.
        const QString state = message.value(QStringLiteral("state")).toString();
        if (state == u"submitted")
            m_state = State::Submitted;
        else if (state == u"needsCode") {
            m_state = State::NeedsCode;
            m_picture = QByteArray::fromBase64(message.value(QStringLiteral("picture")).toString().toLatin1());
        } else if (state == u"failed") {
            // The flags are set before fail so they are in place together with the Failed state.
            m_unreachable = message.value(QStringLiteral("unreachable")).toBool();
            m_codeAsked = message.value(QStringLiteral("codeAsked")).toBool();
            fail(message.value(QStringLiteral("failure")).toString());
        }
    }

private:
    QPointer<WorkerBrowserSession> m_session;
    qint64 m_id;
};

namespace {

QString rawCookie(const QNetworkCookie& cookie)
{
    return QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full).toBase64());
}

} // namespace

WorkerBrowserSession::WorkerBrowserSession(BrowserHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(30 * 1000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // Closing the write channel ends the helper's standard input, which it takes as the end of
        // its work. Its exit then reaches workerGone.
        if (m_process && m_runs.isEmpty() && m_reads.isEmpty())
            m_process->closeWriteChannel();
    });
}

WorkerBrowserSession::~WorkerBrowserSession()
{
    if (m_process) {
        // Disconnecting first keeps the helper's exit from calling back into this object while it
        // is destroyed. The helper gets 3 seconds to quit on its own before it is killed.
        m_process->disconnect(this);
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QString WorkerBrowserSession::workerPath()
{
    // Tests and benchmarks run from folders of their own and name the helper.
    const QString named = qEnvironmentVariable("TAVREL_BROWSER_WORKER");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel-browser-worker") : named;
}

bool WorkerBrowserSession::workerRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 WorkerBrowserSession::workerProcessId() const
{
    return workerRunning() ? m_process->processId() : 0;
}

bool WorkerBrowserSession::ensureWorker()
{
    // Stopping the idle timer first keeps a pending timeout from closing the input of a helper
    // that is about to get new work.
    m_idle.stop();
    if (workerRunning())
        return true;
    // Deletes the previous, finished process, if any.
    delete m_process;
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The engine draws nowhere: no display is needed or used.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The engine's start-up report is no news for the program's log.
    if (!env.contains(QStringLiteral("QT_LOGGING_RULES")))
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    m_process->setProcessEnvironment(env);
    // The helper's error output goes to the program's own, because its standard output carries
    // only messages.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const PortalHosts& hosts = m_host.hosts();
    m_process->setProgram(workerPath());
    m_process->setArguments({ QStringLiteral("--data-dir"), m_host.dataDir(), QStringLiteral("--agent-host"),
        hosts.AgentHost, QStringLiteral("--legacy-host"), hosts.LegacyAgentHost, QStringLiteral("--public-host"),
        hosts.PublicAgentHost });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &WorkerBrowserSession::readLines);
    connect(m_process, &QProcess::finished, this, &WorkerBrowserSession::workerGone);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            workerGone();
    });
    // Drops any partial line left by a previous helper.
    m_buffer.clear();
    m_process->start();
    QJsonArray cookies;
    const QList<QNetworkCookie> jar = m_host.jarCookies();
    for (const QNetworkCookie& cookie : jar)
        cookies.append(rawCookie(cookie));
    // workerRunning also counts a process that is still starting, so send does not drop this
    // hello.
    send({ { QStringLiteral("op"), QStringLiteral("hello") }, { QStringLiteral("cookies"), cookies } });
    return true;
}

void WorkerBrowserSession::send(const QJsonObject& message)
{
    if (!workerRunning())
        return;
    m_process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void WorkerBrowserSession::jarCookieAdded(const QNetworkCookie& cookie)
{
    send({ { QStringLiteral("op"), QStringLiteral("cookieAdded") }, { QStringLiteral("raw"), rawCookie(cookie) } });
}

void WorkerBrowserSession::jarCookieRemoved(const QNetworkCookie& cookie)
{
    send({ { QStringLiteral("op"), QStringLiteral("cookieRemoved") }, { QStringLiteral("raw"), rawCookie(cookie) } });
}

std::unique_ptr<UnseenSignInRun> WorkerBrowserSession::start(
    const QString& user, const QString& password, bool codeAllowed)
{
    // Runs and reads draw from one counter, so an id is never shared between the two maps.
    const qint64 id = m_nextId++;
    auto run = std::make_unique<Run>(*this, id);
    if (!ensureWorker()) {
        run->fail(QStringLiteral("内置浏览器无法加载"));
        return run;
    }
    // Only a QPointer is kept; if the helper could not start, the run is returned already failed
    // and never registered.
    m_runs.insert(id, run.get());
    send({ { QStringLiteral("op"), QStringLiteral("signIn") }, { QStringLiteral("id"), id },
        { QStringLiteral("user"), user }, { QStringLiteral("password"), password },
        { QStringLiteral("codeAllowed"), codeAllowed } });
    return run;
}

std::unique_ptr<UnseenSignInRun> WorkerBrowserSession::startUnseenSignIn(const QString& user, const QString& password)
{
    return start(user, password, false);
}

std::unique_ptr<UnseenSignInRun> WorkerBrowserSession::startSignInWithCode(const QString& user, const QString& password)
{
    return start(user, password, true);
}

void WorkerBrowserSession::readListingPage(const QString& url, std::function<void(const ListingPage&)> done)
{
    const qint64 id = m_nextId++;
    if (!ensureWorker()) {
        ListingPage page;
        page.failure = QStringLiteral("内置浏览器无法加载");
        // Queued so that done runs after this call returns, just as it would for a reply from the
        // helper.
        QMetaObject::invokeMethod(
            this, [done, page] { done(page); }, Qt::QueuedConnection);
        return;
    }
    m_reads.insert(id, std::move(done));
    send({ { QStringLiteral("op"), QStringLiteral("read") }, { QStringLiteral("id"), id },
        { QStringLiteral("url"), url } });
}

void WorkerBrowserSession::readLines()
{
    // Output can arrive split anywhere. For example, with `{"a":1}\n{"b"` buffered, the first
    // object is handled and `{"b"` waits for the rest of its line.
    m_buffer += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            handle(document.object());
    }
}

void WorkerBrowserSession::handle(const QJsonObject& message)
{
    const QString event = message.value(QStringLiteral("ev")).toString();
    const qint64 id = message.value(QStringLiteral("id")).toInteger();
    if (event == u"cookieAdded" || event == u"cookieRemoved") {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(
            QByteArray::fromBase64(message.value(QStringLiteral("raw")).toString().toLatin1()));
        for (const QNetworkCookie& cookie : cookies) {
            if (event == u"cookieAdded")
                m_host.insertJarCookieQuietly(cookie);
            else
                m_host.deleteJarCookieQuietly(cookie);
        }
        return;
    }
    if (event == u"signIn") {
        // m_runs holds only Run objects inserted by start. A null pointer or an unknown id drops
        // the message.
        auto* run = static_cast<Run*>(m_runs.value(id).data());
        if (run)
            run->update(message);
        return;
    }
    if (event == u"read") {
        // take removes the entry; an unknown id gives an empty function, which is checked before
        // calling it.
        const auto done = m_reads.take(id);
        ListingPage page;
        page.failure = message.value(QStringLiteral("failure")).toString();
        page.signInAsked = message.value(QStringLiteral("signIn")).toBool();
        const QJsonArray boxes = message.value(QStringLiteral("boxes")).toArray();
        for (const QJsonValue& value : boxes) {
            const QJsonObject box = value.toObject();
            const QString name = box.value(QStringLiteral("name")).toString();
            const QString id = box.value(QStringLiteral("value")).toString();
            // Only listing rows: a "select all" box or any other is not a listing.
            if (name != QStringLiteral("selectitem") || !IsListingId(id))
                continue;
            // The row text is cut to 120 characters on this side too, whatever the helper sent.
            page.rows.append({ id, box.value(QStringLiteral("text")).toString().left(120),
                box.value(QStringLiteral("checked")).toBool() });
        }
        const QJsonArray links = message.value(QStringLiteral("pages")).toArray();
        for (const QJsonValue& value : links) {
            const QUrl link(value.toString());
            // A link without a page number gives 0 and is skipped. For example, links to page 3,
            // page 2 and page 3 again give the list [2, 3].
            const int number = QUrlQuery(link).queryItemValue(QStringLiteral("page")).toInt();
            if (number > 0 && !page.pages.contains(number))
                page.pages.append(number);
        }
        std::sort(page.pages.begin(), page.pages.end());
        // The idle timer is started before done runs; a new request made from done calls
        // ensureWorker, which stops the timer again.
        taskEnded();
        if (done)
            done(page);
    }
}

void WorkerBrowserSession::runGone(qint64 id)
{
    m_runs.remove(id);
    // Called from a run's destructor. When no helper is running, send drops the cancel, so nothing
    // is queued for a later helper.
    send({ { QStringLiteral("op"), QStringLiteral("cancel") }, { QStringLiteral("id"), id } });
    taskEnded();
}

void WorkerBrowserSession::taskEnded()
{
    // The helper is only given its 30 seconds once no run and no read remain.
    if (m_runs.isEmpty() && m_reads.isEmpty())
        m_idle.start();
}

void WorkerBrowserSession::workerGone()
{
    // Whatever was under way ends with the helper.
    const auto runs = std::exchange(m_runs, {});
    for (const QPointer<QObject>& object : runs) {
        // A run that is already Submitted keeps that state; every other run still alive is failed.
        if (auto* run = static_cast<Run*>(object.data()); run && run->state() != UnseenSignInRun::State::Submitted)
            run->fail(QStringLiteral("内置浏览器意外退出"));
    }
    const auto reads = std::exchange(m_reads, {});
    for (const auto& done : reads) {
        ListingPage page;
        page.failure = QStringLiteral("内置浏览器意外退出");
        done(page);
    }
    // Nothing is left for the idle timer to close; the next request starts a new helper through
    // ensureWorker.
    m_idle.stop();
}

BrowserSession* CreateWorkerBrowserSession(BrowserHost& host)
{
    return new WorkerBrowserSession(host);
}
