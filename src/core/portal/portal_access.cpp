#include "core/portal/portal_access.h"

#include "core/base/message_presenter.h"
#include "core/http/answer_text.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/store/settings_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>
#include <algorithm>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

PortalAccess::PortalAccess(PortalSession& state, HttpClient& http, MessagePresenter& messages, SettingsFile& settings,
    const PortalHosts& hosts, const QString& dataDir, BrowserSessionFactory factory, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_http(http)
    , m_messages(messages)
    , m_settings(settings)
    , m_hosts(hosts)
    , m_dataDir(dataDir)
    , m_factory(factory)
{ }

PortalAccess::~PortalAccess()
{
    // The session's code lives in the module: it goes first. The module itself stays
    // mapped (the browser engine does not support being unloaded).
    m_session.reset();
}

BrowserSessionFactory PortalAccess::loadModule()
{
    // Beside the program first; the build tree's copy serves the tests.
    const QStringList candidates
        = { QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral(TAVREL_BROWSER_MODULE_NAME),
              QStringLiteral(TAVREL_BROWSER_MODULE_PATH) };
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        auto module = std::make_unique<QLibrary>(path);
        module->setLoadHints(QLibrary::PreventUnloadHint);
        if (auto factory = reinterpret_cast<BrowserSessionFactory>(module->resolve(TAVREL_BROWSER_SESSION_FACTORY))) {
            m_module = std::move(module);
            return factory;
        }
    }
    return nullptr;
}

namespace {

// The browser engine's sandbox cannot run as root, and the engine would refuse to start
// at all; as root it runs without it. Must happen before the engine starts.
void allowEngineToStartAsRoot()
{
#if defined(Q_OS_UNIX)
    if (geteuid() != 0)
        return;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + " --no-sandbox").trimmed());
#endif
}

} // namespace

BrowserSession* PortalAccess::browserSession()
{
    if (!m_session) {
        allowEngineToStartAsRoot();
        if (!m_factory)
            m_factory = loadModule();
        if (!m_factory)
            return nullptr;
        m_session.reset(m_factory(*this));
        connect(&m_http.cookieJar(), &PersistentCookieJar::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { m_session->jarCookieAdded(cookie); });
        connect(&m_http.cookieJar(), &PersistentCookieJar::cookieRemoved, this,
            [this](const QNetworkCookie& cookie) { m_session->jarCookieRemoved(cookie); });
    }
    return m_session.get();
}

QObject* PortalAccess::openWindow() const
{
    return m_window;
}

QString PortalAccess::OpenLoginExtractWindow(const QString& startUrl, QWidget* parent)
{
    BrowserSession* session = browserSession();
    if (!session) {
        m_messages.showMessage(QStringLiteral("内置浏览器无法加载，登录窗口打不开"));
        return {};
    }
    const QString collected = session->runLoginExtractWindow(parent, startUrl, [this](QObject* window) {
        m_window = window;
        emit loginWindowOpened(window);
    });
    m_window = nullptr;
    emit loginWindowClosed();
    return collected;
}

void PortalAccess::ReadListingPage(bool sale, int page, QObject* context, std::function<void(const ListingRead&)> done)
{
    BrowserSession* session = browserSession();
    if (!session) {
        ListingRead failed;
        failed.failure = QStringLiteral("内置浏览器无法加载");
        QMetaObject::invokeMethod(
            context, [done, failed] { done(failed); }, Qt::QueuedConnection);
        return;
    }
    QString url = sale ? AgentSaleListUrl(m_hosts) : AgentRentListUrl(m_hosts);
    if (page > 1)
        url += QStringLiteral("&page=") + QString::number(page);
    QPointer<PortalAccess> self(this);
    QPointer<QObject> alive(context);
    session->readListingPage(url, [self, alive, done](const ListingPage& read) {
        if (!alive)
            return;
        ListingRead result;
        result.page = read;
        if (!read.failure.isEmpty()) {
            result.failure = read.failure;
            done(result);
            return;
        }
        result.outcome = read.signInAsked ? ListingRead::Outcome::SignedOut : ListingRead::Outcome::Read;
        if (!read.rows.isEmpty() || read.signInAsked || !self) {
            done(result);
            return;
        }
        // A page without listings may be the portal's "please sign in".
        self->CheckSignIn([alive, done, result](SignInCheck check) mutable {
            if (!alive)
                return;
            if (check == SignInCheck::SignedOut)
                result.outcome = ListingRead::Outcome::SignedOut;
            done(result);
        });
    });
}

void PortalAccess::httpGetText(const QString& url, QObject* context, std::function<void(const QString&)> done)
{
    auto* request = new HttpPendingRequest(m_http, url, {}, context);
    connect(request, &HttpPendingRequest::finished, context, [request, done = std::move(done)] {
        request->deleteLater();
        // The time-out text, being the program's own, stays recognisable.
        done(request->outcome().end == HttpEnd::TimedOut ? HttpTimeoutMessage()
                                                         : AnswerText(request->body(), request->responseHeaders()));
    });
}

void PortalAccess::CheckSignIn(std::function<void(SignInCheck)> done)
{
    auto* request = new HttpPendingRequest(m_http, AgentTopFrameUrl(m_hosts), {}, this);
    connect(request, &HttpPendingRequest::finished, this, [this, request, done = std::move(done)] {
        request->deleteLater();
        const HttpOutcome outcome = request->outcome();
        const QString answer = AnswerText(request->body(), request->responseHeaders());
        // Only a success touches AgentId: "我已登录" pressed during the wait keeps what it found.
        const QString agentId = AgentIdFromTopFrame(answer);
        if (!agentId.isEmpty()) {
            m_state.AgentId = agentId;
            signInConfirmed();
            done(SignInCheck::SignedIn);
            return;
        }
        if (outcome.end != HttpEnd::Answered || outcome.status >= 500) {
            done(SignInCheck::Unreachable);
            return;
        }
        done(SignInCheck::SignedOut);
    });
}

void PortalAccess::forgetSignIn()
{
    const QStringList hosts = { m_hosts.AgentHost, m_hosts.LegacyAgentHost, m_hosts.PublicAgentHost };
    QStringList names;
    for (const QString& host : hosts)
        names.append(host.section(u':', 0, 0).toLower());
    PersistentCookieJar& jar = m_http.cookieJar();
    const QList<QNetworkCookie> all = jar.cookies();
    for (const QNetworkCookie& cookie : all) {
        QString domain = cookie.domain().toLower();
        if (domain.startsWith(u'.'))
            domain = domain.mid(1);
        // The hosts' own cookies and those of a domain they belong to (".domora.com").
        const bool ours = std::any_of(names.cbegin(), names.cend(),
            [&domain](const QString& host) { return host == domain || host.endsWith(u'.' + domain); });
        if (ours)
            jar.deleteCookie(cookie);
    }
}

bool PortalAccess::accountRemembered()
{
    return !m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey).isEmpty()
        && !m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey).isEmpty();
}

// One unseen sign-in: the browser's run, polled while it goes, then the top frame asked
// until it names an agent or the limit is reached. Lives as a child of the portal access,
// so it goes with it.
class PortalAccess::UnseenAttempt final : public QObject
{
public:
    UnseenAttempt(PortalAccess& portal, std::unique_ptr<UnseenSignInRun> run, int limitMs,
        std::function<void(const Renewal&)> done)
        : QObject(&portal)
        , m_portal(portal)
        , m_run(std::move(run))
        , m_limitMs(limitMs)
        , m_done(std::move(done))
    {
        m_elapsed.start();
        m_poll.setInterval(250);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

private:
    void poll()
    {
        if (m_elapsed.elapsed() >= m_limitMs) {
            Renewal result;
            result.failure = QStringLiteral("%1秒内未能确认登录").arg(m_limitMs / 1000);
            finish(result);
            return;
        }
        if (m_run->state() == UnseenSignInRun::State::Failed) {
            Renewal result;
            result.failure = m_run->failure();
            result.unreachable = m_run->unreachable();
            finish(result);
            return;
        }
        if (m_run->state() != UnseenSignInRun::State::Submitted || m_checking || m_elapsed.elapsed() < m_nextCheck)
            return;
        HttpOptions options;
        options.timeoutSeconds = int(qBound(qint64(1), (m_limitMs - m_elapsed.elapsed()) / 1000, qint64(60)));
        m_checking = true;
        auto* request = new HttpPendingRequest(m_portal.m_http, AgentTopFrameUrl(m_portal.m_hosts), options, this);
        connect(request, &HttpPendingRequest::finished, this, [this, request] {
            request->deleteLater();
            m_checking = false;
            const QString agentId = AgentIdFromTopFrame(AnswerText(request->body(), request->responseHeaders()));
            if (!agentId.isEmpty()) {
                Renewal result;
                result.agentId = agentId;
                finish(result);
                return;
            }
            m_nextCheck = m_elapsed.elapsed() + 1000;
        });
    }

    void finish(const Renewal& result)
    {
        m_poll.stop();
        m_run.reset();
        // Told from the event loop, after this attempt is gone.
        auto done = std::move(m_done);
        QPointer<PortalAccess> portal(&m_portal);
        QMetaObject::invokeMethod(
            &m_portal,
            [portal, done = std::move(done), result] {
                if (portal && done)
                    done(result);
            },
            Qt::QueuedConnection);
        deleteLater();
    }

    PortalAccess& m_portal;
    std::unique_ptr<UnseenSignInRun> m_run;
    int m_limitMs;
    std::function<void(const Renewal&)> m_done;
    QElapsedTimer m_elapsed;
    QTimer m_poll;
    qint64 m_nextCheck = 0;
    bool m_checking = false;
};

void PortalAccess::SignInUnseen(int limitMs, std::function<void(const Renewal&)> done)
{
    const auto failNow = [this, &done](const QString& why) {
        Renewal result;
        result.failure = why;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
    };
    const QString user = m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey);
    const QString password = m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey);
    if (user.isEmpty() || password.isEmpty()) {
        failNow(QStringLiteral("没有记住的账号和密码"));
        return;
    }
    BrowserSession* session = browserSession();
    if (!session) {
        failNow(QStringLiteral("内置浏览器无法加载"));
        return;
    }
    new UnseenAttempt(*this, session->startUnseenSignIn(user, password), limitMs, std::move(done));
}

QString PortalAccess::readSetting(const QString& section, const QString& key)
{
    return m_settings.ReadSetting(section, key);
}

bool PortalAccess::writeSetting(const QString& section, const QString& key, const QString& value)
{
    return m_settings.WriteSetting(section, key, value);
}

void PortalAccess::showMessage(const QString& text)
{
    m_messages.showMessage(text);
}

void PortalAccess::signInConfirmed()
{
    emit signedIn();
}

QList<QNetworkCookie> PortalAccess::jarCookies()
{
    return m_http.cookieJar().cookies();
}

void PortalAccess::insertJarCookieQuietly(const QNetworkCookie& cookie)
{
    m_http.cookieJar().insertCookieQuietly(cookie);
}

void PortalAccess::deleteJarCookieQuietly(const QNetworkCookie& cookie)
{
    m_http.cookieJar().deleteCookieQuietly(cookie);
}
