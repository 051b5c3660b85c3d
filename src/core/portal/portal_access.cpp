/*
 * Connects the program to the portal's back office through a browser side that the factory makes
 * on first need, and through the shared HTTP client and its cookie jar. browserSession creates
 * that side once and passes each cookie the jar gains or loses on to it, so the login window,
 * listing reads and unseen sign-ins all work with the same cookies. AgentId in the shared
 * PortalSession is written in this file only by setAgentId. AskAgentId is the one top-frame
 * request that CheckSignIn, confirmSignIn, ReadListingPage's empty-page test and SignInAttempt
 * build on. Results come back through callbacks, tied to a context object, a QPointer or this
 * object so that they are dropped once those have gone.
 */
#include "core/portal/portal_access.h"

#include "core/base/message_presenter.h"
#include "core/http/answer_text.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/portal/sign_in_attempt.h"
#include "core/store/settings_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>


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

BrowserSession* PortalAccess::browserSession()
{
    if (!m_session) {
        if (!m_factory)
            return nullptr;
        // The factory gets this object as the BrowserHost the session calls back into; a null
        // result leaves m_session empty, so the next call tries again.
        m_session.reset(m_factory(*this));
        if (!m_session)
            return nullptr;
        // Receiver is this, so the forwarding ends with PortalAccess; the lambdas rely on
        // m_session being set, which holds once this branch has passed.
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
    // runLoginExtractWindow returns only when the window has closed; the callback records the
    // window for openWindow and announces it before it runs modally.
    const QString collected = session->runLoginExtractWindow(parent, startUrl, [this](QObject* window) {
        m_window = window;
        emit loginWindowOpened(window);
    });
    // Cleared and announced after every run, signed in or not; when the browser cannot load,
    // neither signal is sent.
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
        // Queued so that done runs later even on failure, as it does on success; it is dropped if
        // context is deleted first.
        QMetaObject::invokeMethod(
            context, [done, failed] { done(failed); }, Qt::QueuedConnection);
        return;
    }
    QString url = sale ? AgentSaleListUrl(m_hosts) : AgentRentListUrl(m_hosts);
    // Page 1 is the bare list URL; page 3 gets "&page=3" appended.
    if (page > 1)
        url += QStringLiteral("&page=") + QString::number(page);
    // Both guards let the callback see that the context or this object has gone before it acts.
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
        // Rows, a page that asks for a sign-in, or a PortalAccess already gone settle the outcome
        // without another request.
        if (!read.rows.isEmpty() || read.signInAsked || !self) {
            done(result);
            return;
        }
        // A page without listings may be the portal's "please sign in".
        self->CheckSignIn([alive, done, result](SignInCheck check) mutable {
            if (!alive)
                return;
            // Only a clear SignedOut changes the outcome: SignedIn or Unreachable keep Read, so an
            // empty list stays an empty list. A SignedIn check also sets AgentId on the way.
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
        // deleteLater rather than delete, since the request is still emitting finished and its
        // body and headers are read below.
        request->deleteLater();
        // The time-out text, being the program's own, stays recognisable.
        done(request->outcome().end == HttpEnd::TimedOut ? HttpTimeoutMessage()
                                                         : AnswerText(request->body(), request->responseHeaders()));
    });
}

void PortalAccess::AskAgentId(
    QObject* context, std::optional<int> timeoutSeconds, std::function<void(const AgentIdAnswer&)> done)
{
    HttpOptions options;
    // nullopt is passed through as is, leaving the time-out to the HTTP client.
    options.timeoutSeconds = timeoutSeconds;
    auto* request = new HttpPendingRequest(m_http, AgentTopFrameUrl(m_hosts), options, context);
    connect(request, &HttpPendingRequest::finished, context, [request, done = std::move(done)] {
        request->deleteLater();
        const HttpOutcome outcome = request->outcome();
        AgentIdAnswer answer;
        // Empty unless the top frame names a listing-style number.
        answer.agentId = AgentIdFromTopFrame(AnswerText(request->body(), request->responseHeaders()));
        // Any status below 500 counts as the portal answering: a 302 or a 404 means signed out,
        // whereas a time-out, a connection failure or a 500 means unreachable.
        answer.answered = outcome.end == HttpEnd::Answered && outcome.status < 500;
        done(answer);
    });
}

void PortalAccess::setAgentId(const QString& agentId)
{
    m_state.AgentId = agentId;
    // An empty ID clears the agent quietly; signedIn is emitted only for a real one.
    if (!agentId.isEmpty())
        emit signedIn(agentId);
}

void PortalAccess::CheckSignIn(std::function<void(SignInCheck)> done)
{
    AskAgentId(this, std::nullopt, [this, done = std::move(done)](const AgentIdAnswer& answer) {
        // Only a success touches AgentId: "我已登录" pressed during the wait keeps what it found.
        if (!answer.agentId.isEmpty()) {
            setAgentId(answer.agentId);
            done(SignInCheck::SignedIn);
            return;
        }
        done(answer.answered ? SignInCheck::SignedOut : SignInCheck::Unreachable);
    });
}

void PortalAccess::confirmSignIn(QObject* context, std::function<void(const QString& agentId)> done)
{
    // "我已登录": what the page names is the agent now, none included.
    AskAgentId(context, std::nullopt, [this, done = std::move(done)](const AgentIdAnswer& answer) {
        // Unlike CheckSignIn, an empty answer is written too, so even an unreachable portal clears
        // AgentId here.
        setAgentId(answer.agentId);
        done(answer.agentId);
    });
}

void PortalAccess::forgetSignIn()
{
    const QStringList hosts = { m_hosts.AgentHost, m_hosts.LegacyAgentHost, m_hosts.PublicAgentHost };
    QStringList names;
    // section(':', 0, 0) drops a port, so "host:8080" compares as "host".
    for (const QString& host : hosts)
        names.append(host.section(u':', 0, 0).toLower());
    PersistentCookieJar& jar = m_http.cookieJar();
    // A copy is taken first, so deleting cookies does not disturb the loop.
    const QList<QNetworkCookie> all = jar.cookies();
    for (const QNetworkCookie& cookie : all) {
        QString domain = cookie.domain().toLower();
        // A domain cookie's leading dot is dropped so it compares as its bare domain.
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
    // Both the user and the password must be present; either one missing counts as nothing
    // remembered.
    return !m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey).isEmpty()
        && !m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey).isEmpty();
}

void PortalAccess::SignInUnseen(int limitMs, std::function<void(const Renewal&)> done)
{
    // done is captured by reference and moved into the queued call, so it is empty afterwards;
    // each path returns right after calling failNow.
    const auto failNow = [this, &done](const QString& why) {
        Renewal result;
        result.failure = why;
        // Queued on this: done runs later, and not at all if PortalAccess has gone by then.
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
    // Parented to this, so the attempt and its pending report go with PortalAccess.
    auto* attempt = new SignInAttempt(*this, session->startUnseenSignIn(user, password), limitMs, this);
    connect(attempt, &SignInAttempt::finished, this,
        [attempt, done = std::move(done)](const SignInAttempt::Result& result) {
            // deleteLater since the attempt is still emitting finished.
            attempt->deleteLater();
            // Result's fields map one to one, in the same order, onto Renewal.
            done({ result.agentId, result.failure, result.unreachable, result.codeAsked });
        });
}

QString PortalAccess::rememberedUser()
{
    return m_settings.ReadSetting(RememberedAccountSection, RememberedUserKey);
}

QString PortalAccess::rememberedPassword()
{
    return m_settings.ReadSetting(RememberedAccountSection, RememberedPassKey);
}

std::unique_ptr<SignInAttempt> PortalAccess::StartSignInWithCode(
    const QString& user, const QString& password, int limitMs, QString* why)
{
    BrowserSession* session = browserSession();
    // why must be non-null: it is written whenever the browser side cannot be had.
    if (!session) {
        *why = QStringLiteral("内置浏览器无法加载");
        return nullptr;
    }
    // No parent: the returned unique_ptr alone owns the attempt.
    return std::make_unique<SignInAttempt>(*this, session->startSignInWithCode(user, password), limitMs);
}

// BrowserHost forwarders to the settings file, the message presenter and the shared cookie jar.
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
