#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

// Who may reach the web page, decided before any request touches the program: the Host
// and Origin a browser sends, the session cookie, the token every change carries, and how
// often an address may guess the web password. Safe to use from the server's threads.
class WebGuard
{
public:
    struct Setup
    {
        QString listenHost; // as listened on: "127.0.0.1", "0.0.0.0", "192.168.1.5", "::1"
        quint16 port = 0;
        bool tls = false;
        // Further names the program answers to (a reverse proxy's), with or without a port.
        QStringList serverNames;
        // Milliseconds on a steady clock; injected by tests.
        std::function<qint64()> now;
    };
    explicit WebGuard(const Setup& setup);

    // Whether a Host header names this program: its address and port, the loopback
    // names when it listens on loopback, or a listed server name. A page that reached the
    // program through a rebound DNS name sends that name, and is refused.
    bool hostAllowed(const QString& host) const;
    // Whether an Origin header is this program's own page; a request without one (not
    // sent by a browser, or a same-origin GET) passes.
    bool originAllowed(const QString& origin) const;

    // A new session; returns its cookie value, and its token in token.
    QByteArray openSession(QByteArray* token);
    // The token of the session the cookie value names, empty when none (or it expired).
    QByteArray sessionToken(const QByteArray& cookieValue);
    void closeSession(const QByteArray& cookieValue);

    // Guesses are kept per client (see ClientKey), not per address text.
    // How long the client must wait before its next password is heard, 0 for now.
    qint64 passwordWaitMs(const QString& address) const;
    // A password arrives: 0 when it is heard now, and then it counts as a wrong guess at
    // once, before it is checked, so guesses sent together are slowed as guesses in a
    // row. Otherwise the wait the client must sit out first; that guess is not counted.
    qint64 beginGuess(const QString& address);
    // The right password: the client starts afresh.
    void passwordAccepted(const QString& address);

    // The client an address stands for when guessing: IPv4 and its ::ffff: form are one,
    // an IPv6 address is its /64 (one household's or one host's whole range).
    static QString ClientKey(const QString& address);

    static constexpr int FreeGuesses = 5;
    static constexpr qint64 MaxWaitMs = 15 * 60 * 1000;
    static constexpr qint64 SessionIdleMs = qint64(30) * 24 * 3600 * 1000;
    static constexpr int MaxSessions = 64;

private:
    struct Session
    {
        QByteArray token;
        qint64 lastUse = 0;
        quint64 used = 0; // the order of use, to tell the least recently used
    };
    struct Failures
    {
        int count = 0;
        qint64 last = 0;
    };

    qint64 waitLocked(const QString& key) const;

    Setup m_setup;
    QStringList m_hosts; // lower case, each with its port where a port is needed
    bool m_anyAddress = false; // listening on every address: any literal address of it passes
    mutable QMutex m_mutex;
    QHash<QByteArray, Session> m_sessions;
    quint64 m_uses = 0;
    QHash<QString, Failures> m_failures;
};

// Whether an address is the computer's own (127.0.0.0/8, ::1, localhost).
bool IsLoopbackAddress(const QString& host);
