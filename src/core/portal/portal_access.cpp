#include "core/portal/portal_access.h"

#include "core/base/app_state.h"
#include "core/base/message_presenter.h"
#include "core/http/answer_text.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/store/settings_file.h"
#include "core/portal/portal_urls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

PortalAccess::PortalAccess(AppState& state, HttpClient& http, MessagePresenter& messages, SettingsFile& settings,
                           const PortalHosts& hosts, const QString& dataDir, BrowserSessionFactory factory,
                           QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_http(http)
    , m_messages(messages)
    , m_settings(settings)
    , m_hosts(hosts)
    , m_dataDir(dataDir)
    , m_factory(factory)
{
}

PortalAccess::~PortalAccess()
{
    // The session's code lives in the module: it goes first. The module itself stays
    // mapped (the browser engine does not support being unloaded).
    m_session.reset();
}

BrowserSessionFactory PortalAccess::loadModule()
{
    // Beside the program first; the build tree's copy serves the tests.
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral(TAVREL_BROWSER_MODULE_NAME),
        QStringLiteral(TAVREL_BROWSER_MODULE_PATH)};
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

void PortalAccess::OpenLoginExtractWindow(const QString& startUrl, QWidget* parent)
{
    m_state.ExtractStartUrl = startUrl;
    BrowserSession* session = browserSession();
    if (!session) {
        m_messages.showMessage(QStringLiteral("内置浏览器无法加载，登录窗口打不开"));
        return;
    }
    session->runLoginExtractWindow(parent, [this](QObject* window) {
        m_window = window;
        emit loginWindowOpened(window);
    });
    m_window = nullptr;
}

QString PortalAccess::httpGetText(const QString& url)
{
    return HttpRequestText(m_http, url);
}

PortalAccess::SignInCheck PortalAccess::CheckSignInQuietly()
{
    HttpOutcome outcome;
    HttpOptions options;
    options.outcome = &outcome;
    const QString answer = HttpRequestText(m_http, AgentTopFrameUrl(m_hosts), options);
    // Only a success touches AgentId: "我已登录" pressed during the wait keeps what it found.
    const QString agentId = AgentIdFromTopFrame(answer);
    if (!agentId.isEmpty()) {
        m_state.AgentId = agentId;
        signInConfirmed();
        return SignInCheck::SignedIn;
    }
    if (outcome.end != HttpEnd::Answered || outcome.status >= 500)
        return SignInCheck::Unreachable;
    return SignInCheck::SignedOut;
}

bool PortalAccess::accountRemembered()
{
    return !m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey).isEmpty()
        && !m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey).isEmpty();
}

PortalAccess::Renewal PortalAccess::SignInUnseen(int limitMs)
{
    Renewal result;
    const QString user = m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey);
    const QString password = m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey);
    if (user.isEmpty() || password.isEmpty()) {
        result.failure = QStringLiteral("没有记住的账号和密码");
        return result;
    }
    BrowserSession* session = browserSession();
    if (!session) {
        result.failure = QStringLiteral("内置浏览器无法加载");
        return result;
    }
    QPointer<PortalAccess> self(this);
    std::unique_ptr<UnseenSignInRun> run = session->startUnseenSignIn(user, password);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 nextCheck = 0;
    // The browser and the portal take real time, whatever the schedule's clock says.
    while (elapsed.elapsed() < limitMs) {
        QEventLoop wait;
        QTimer::singleShot(250, &wait, [&wait] { wait.exit(1); });
        // Ended by anything but the timer: the program is quitting.
        if (wait.exec() != 1 || !self) {
            result.abandoned = true;
            result.failure = QStringLiteral("程序正在退出");
            return result;
        }
        if (run->state() == UnseenSignInRun::State::Failed) {
            result.failure = run->failure();
            return result;
        }
        if (run->state() != UnseenSignInRun::State::Submitted || elapsed.elapsed() < nextCheck)
            continue;
        HttpOptions options;
        options.timeoutSeconds = int(qBound(qint64(1), (limitMs - elapsed.elapsed()) / 1000, qint64(60)));
        const QString agentId = AgentIdFromTopFrame(HttpRequestText(m_http, AgentTopFrameUrl(m_hosts), options));
        if (!self) {
            result.abandoned = true;
            return result;
        }
        if (!agentId.isEmpty()) {
            result.agentId = agentId;
            return result;
        }
        nextCheck = elapsed.elapsed() + 1000;
    }
    result.failure = QStringLiteral("%1秒内未能确认登录").arg(limitMs / 1000);
    return result;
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
