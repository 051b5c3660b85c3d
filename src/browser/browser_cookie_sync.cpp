/*
 * Keeps the embedded browser's cookie store and the program's cookie jar in step in both
 * directions. Jar cookies are set in or deleted from the store, both at construction and through
 * jarCookieAdded and jarCookieRemoved. Cookies the store adds or removes are passed to the jar.
 * m_browser mirrors the store by identity, and m_pendingEcho holds this object's own sets so that
 * the store's report of them is not sent back.
 */
#include "browser/browser_cookie_sync.h"

#include "core/portal/browser_host.h"

#include <QDateTime>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace {

// The identity plus the percent-encoded value, so an echo matches only when the store reports the
// exact value that was set.
QString valueKey(const QNetworkCookie& cookie)
{
    return BrowserCookieSync::identity(cookie) + u'\n' + QString::fromLatin1(cookie.value().toPercentEncoding());
}

bool isHostOnly(const QNetworkCookie& cookie)
{
    return !cookie.domain().startsWith(u'.');
}

// The store turns any cookie that names a domain into a domain cookie, so a host-only
// cookie is handed over without a domain and with its host as the origin.
QNetworkCookie forStore(const QNetworkCookie& cookie)
{
    QNetworkCookie copy = cookie;
    if (isHostOnly(cookie))
        copy.setDomain(QString());
    return copy;
}

QUrl originOf(const QNetworkCookie& cookie)
{
    QString host = cookie.domain();
    if (host.startsWith(u'.'))
        host.remove(0, 1);
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(host);
    origin.setPath(QStringLiteral("/"));
    return origin;
}

} // namespace

BrowserCookieSync::BrowserCookieSync(QWebEngineCookieStore& store, BrowserHost& jar, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_jar(jar)
{
    connect(&m_store, &QWebEngineCookieStore::cookieAdded, this, &BrowserCookieSync::onBrowserCookieAdded);
    connect(&m_store, &QWebEngineCookieStore::cookieRemoved, this, &BrowserCookieSync::onBrowserCookieRemoved);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : m_jar.jarCookies()) {
        // Only session cookies and those not yet expired are copied into the browser.
        if (cookie.isSessionCookie() || cookie.expirationDate().toUTC() > now)
            setInBrowser(cookie);
    }
}

QString BrowserCookieSync::identity(const QNetworkCookie& cookie)
{
    // Name, lowercased domain and path: two cookies with the same identity occupy the same slot,
    // whatever their values.
    return QString::fromLatin1(cookie.name().toPercentEncoding()) + u'\n' + cookie.domain().toLower() + u'\n'
        + cookie.path();
}

void BrowserCookieSync::jarCookieAdded(const QNetworkCookie& cookie)
{
    setInBrowser(cookie);
}

void BrowserCookieSync::jarCookieRemoved(const QNetworkCookie& cookie)
{
    deleteInBrowser(cookie);
}

void BrowserCookieSync::setInBrowser(const QNetworkCookie& cookie)
{
    // A cookie without a domain gives no origin to set it at, so it is left out of the browser.
    if (cookie.domain().isEmpty())
        return;
    m_browser.insert(identity(cookie), cookie);
    // The store will report this set back through cookieAdded; this entry lets
    // onBrowserCookieAdded drop that report.
    m_pendingEcho.insert(valueKey(cookie));
    m_store.setCookie(forStore(cookie), originOf(cookie));
}

void BrowserCookieSync::deleteInBrowser(const QNetworkCookie& cookie)
{
    if (cookie.domain().isEmpty())
        return;
    m_browser.remove(identity(cookie));
    m_store.deleteCookie(forStore(cookie), originOf(cookie));
}

void BrowserCookieSync::onBrowserCookieAdded(const QNetworkCookie& cookie)
{
    // QSet::remove returns true only when the value key was present, that is, for this object's
    // own set, and it consumes the entry.
    if (m_pendingEcho.remove(valueKey(cookie)))
        return;
    m_browser.insert(identity(cookie), cookie);
    m_jar.insertJarCookieQuietly(cookie);
}

void BrowserCookieSync::onBrowserCookieRemoved(const QNetworkCookie& cookie)
{
    // A removal that reports another value than the one we know is the store replacing
    // an older value (or acting on our own delete): the known value stays.
    const QString id = identity(cookie);
    const auto known = m_browser.constFind(id);
    if (known == m_browser.constEnd() || known->value() != cookie.value())
        return;
    m_browser.remove(id);
    m_jar.deleteJarCookieQuietly(cookie);
}
