/*
 * Builds the browser side around one named web profile stored in a browser folder under the host's
 * data directory, with its cookie store mirrored to the host's jar by a BrowserCookieSync. Jar
 * changes are passed on to that sync, and the login window and both sign-in runs are given the
 * same profile, so they share its cookies.
 */
#include "browser/browser_session.h"

#include "browser/browser_cookie_sync.h"
#include "browser/login_extract_window.h"
#include "browser/unseen_sign_in.h"

#include <QDir>
#include <QWebEngineProfile>

BrowserSessionImpl::BrowserSessionImpl(BrowserHost& host)
    : m_host(host)
{
    const QString storage = host.dataDir() + QStringLiteral("/browser");
    QDir().mkpath(storage);
    m_profile = new QWebEngineProfile(QStringLiteral("tavrel"));
    m_profile->setPersistentStoragePath(storage);
    m_profile->setCachePath(storage + QStringLiteral("/cache"));
    // The program's cookie jar is the saved copy of the cookies; a second copy in the
    // browser's own files could disagree with it after a restart.
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Made after the cookie policy is set, since its constructor pushes the jar's current cookies
    // into the store.
    m_cookieSync = new BrowserCookieSync(*m_profile->cookieStore(), host);
}

BrowserSessionImpl::~BrowserSessionImpl()
{
    // The sync holds a reference to the profile's cookie store, so it is deleted first.
    delete m_cookieSync;
    delete m_profile;
}

void BrowserSessionImpl::jarCookieAdded(const QNetworkCookie& cookie)
{
    m_cookieSync->jarCookieAdded(cookie);
}

void BrowserSessionImpl::jarCookieRemoved(const QNetworkCookie& cookie)
{
    m_cookieSync->jarCookieRemoved(cookie);
}

QString BrowserSessionImpl::runLoginExtractWindow(
    QWidget* parent, const QString& startUrl, const std::function<void(QObject*)>& opened)
{
    LoginExtractWindow window({ m_host, m_automation, *m_profile, startUrl }, parent);
    window.setWindowModality(Qt::ApplicationModal);
    // The window lives only until this call returns, and opened is the caller's one chance to
    // reach it before exec blocks.
    if (opened)
        opened(&window);
    window.exec();
    return window.collectedIdText();
}

std::unique_ptr<UnseenSignInRun> BrowserSessionImpl::startUnseenSignIn(const QString& user, const QString& password)
{
    return std::make_unique<UnseenSignIn>(*m_profile, m_host.hosts(), user, password);
}

std::unique_ptr<UnseenSignInRun> BrowserSessionImpl::startSignInWithCode(const QString& user, const QString& password)
{
    return std::make_unique<UnseenSignIn>(*m_profile, m_host.hosts(), user, password, true);
}

BrowserSession* CreateBrowserSession(BrowserHost& host)
{
    return new BrowserSessionImpl(host);
}
