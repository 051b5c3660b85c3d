#include "headless/web_guard.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrl>

namespace {

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

// "host:port", with an IPv6 address in brackets, lower case.
QString hostWithPort(const QString& host, quint16 port)
{
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    return name.toLower() + u':' + QString::number(port);
}

} // namespace

bool IsLoopbackAddress(const QString& host)
{
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    if (bare.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

WebGuard::WebGuard(const Setup& setup)
    : m_setup(setup)
{
    const quint16 port = setup.port;
    const bool defaultPort = port == (setup.tls ? 443 : 80);
    const auto add = [this, port, defaultPort](const QString& host) {
        m_hosts.append(hostWithPort(host, port));
        if (defaultPort)
            m_hosts.append(hostWithPort(host, port).section(u':', 0, -2));
    };
    const QHostAddress listened(setup.listenHost);
    if (IsLoopbackAddress(setup.listenHost)) {
        add(QStringLiteral("127.0.0.1"));
        add(QStringLiteral("localhost"));
        add(QStringLiteral("::1"));
    } else if (!listened.isNull() && listened != QHostAddress::AnyIPv4 && listened != QHostAddress::AnyIPv6) {
        add(setup.listenHost);
    }
    // Listening on every address, the program is reached by whatever name the network
    // gives it: those are named with --server-name, else the addresses themselves.
    m_anyAddress
        = listened == QHostAddress::AnyIPv4 || listened == QHostAddress::AnyIPv6 || listened == QHostAddress::Any;
    for (const QString& name : setup.serverNames) {
        const QString lower = name.trimmed().toLower();
        if (lower.isEmpty())
            continue;
        // A name given with its port answers on that port only (a proxy's own port); one
        // without answers bare too, as a proxy on its default port forwards it.
        if (lower.contains(u':') && !lower.startsWith(u'[')) {
            m_hosts.append(lower);
        } else {
            add(lower);
            m_hosts.append(lower);
        }
    }
}

bool WebGuard::hostAllowed(const QString& host) const
{
    const QString lower = host.trimmed().toLower();
    if (lower.isEmpty())
        return false;
    if (m_hosts.contains(lower))
        return true;
    if (!m_anyAddress)
        return false;
    // On every address: a literal address of this computer with the program's port. A
    // name is refused: it is what DNS rebinding sends.
    const qsizetype colon = lower.lastIndexOf(u':');
    if (colon <= 0 || lower.mid(colon + 1) != QString::number(m_setup.port))
        return false;
    QString address = lower.left(colon);
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    return !QHostAddress(address).isNull();
}

bool WebGuard::originAllowed(const QString& origin) const
{
    if (origin.isEmpty())
        return true;
    const QUrl url(origin);
    const QString scheme = m_setup.tls ? QStringLiteral("https") : QStringLiteral("http");
    // Behind a TLS proxy the page is https while the program itself is not.
    if (!url.isValid() || (url.scheme() != scheme && url.scheme() != u"https") || !url.path().isEmpty())
        return false;
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    const int port = url.port(defaultPort);
    QString host = url.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const QString named = port == defaultPort ? host : host + u':' + QString::number(port);
    return hostAllowed(named) || hostAllowed(host + u':' + QString::number(port));
}

QByteArray WebGuard::openSession(QByteArray* token)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_setup.now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->lastUse > SessionIdleMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    // The oldest goes when a browser after another signs in: none is lost that is in use.
    if (m_sessions.size() >= MaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_sessions.erase(oldest);
    }
    const QByteArray id = randomHex(32);
    Session session { randomHex(32), now, ++m_uses };
    m_sessions.insert(id, session);
    if (token)
        *token = session.token;
    return id;
}

QByteArray WebGuard::sessionToken(const QByteArray& cookieValue)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.find(cookieValue);
    if (it == m_sessions.end())
        return {};
    const qint64 now = m_setup.now();
    if (now - it->lastUse > SessionIdleMs) {
        m_sessions.erase(it);
        return {};
    }
    it->lastUse = now;
    it->used = ++m_uses;
    return it->token;
}

void WebGuard::closeSession(const QByteArray& cookieValue)
{
    QMutexLocker lock(&m_mutex);
    m_sessions.remove(cookieValue);
}

QString WebGuard::ClientKey(const QString& address)
{
    QString bare = address.trimmed();
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    QHostAddress host(bare);
    if (host.isNull())
        return bare.toLower();
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        Q_IPV6ADDR bytes = host.toIPv6Address();
        for (int i = 8; i < 16; ++i)
            bytes[i] = 0;
        return QHostAddress(bytes).toString() + QStringLiteral("/64");
    }
    return host.toString();
}

qint64 WebGuard::waitLocked(const QString& key) const
{
    const auto it = m_failures.constFind(key);
    if (it == m_failures.constEnd() || it->count < FreeGuesses)
        return 0;
    // Doubling from a second: six guesses an hour after the first few, for a guesser.
    const int doublings = qMin(it->count - FreeGuesses, 20);
    const qint64 wait = qMin(MaxWaitMs, qint64(1000) << doublings);
    return qMax(qint64(0), it->last + wait - m_setup.now());
}

qint64 WebGuard::passwordWaitMs(const QString& address) const
{
    QMutexLocker lock(&m_mutex);
    return waitLocked(ClientKey(address));
}

qint64 WebGuard::beginGuess(const QString& address)
{
    const QString key = ClientKey(address);
    QMutexLocker lock(&m_mutex);
    if (const qint64 wait = waitLocked(key); wait > 0)
        return wait;
    Failures& failures = m_failures[key];
    ++failures.count;
    failures.last = m_setup.now();
    // A list that anyone can grow is kept small: the oldest entries go.
    if (m_failures.size() > 4096) {
        const qint64 cut = m_setup.now() - MaxWaitMs;
        for (auto it = m_failures.begin(); it != m_failures.end();) {
            if (it->last < cut)
                it = m_failures.erase(it);
            else
                ++it;
        }
    }
    return 0;
}

void WebGuard::passwordAccepted(const QString& address)
{
    const QString key = ClientKey(address);
    QMutexLocker lock(&m_mutex);
    m_failures.remove(key);
}
