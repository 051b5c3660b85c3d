#pragma once

#include "headless/headless_api.h"
#include "headless/web_door.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The web page's server: Boost.Beast on one thread of its own with an event loop, so a
// slow or idle client holds no thread. Every connection has its limits (header block,
// body, a deadline for a whole request, an idle time) and every address a share of the
// connections; the door decides who gets in; a call that passes goes to the API on the
// program's thread and its answer comes back without a thread waiting for it.
class WebServer final : public QObject
{
    Q_OBJECT
public:
    // How long and how many: the defaults face a network; tests shorten the times.
    struct Limits
    {
        // A whole request, from its first byte to its last.
        int requestDeadlineMs = 10 * 1000;
        // A connection with no request under way: before its first, and between two.
        int idleMs = 5 * 1000;
        int writeDeadlineMs = 10 * 1000;
        // A browser opens up to six connections to a host; two browsers of one computer fit.
        int connectionsPerAddress = 12;
        int maxConnections = 256;
    };

    struct Setup
    {
        Limits limits;
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 8370;
        QStringList serverNames;
        QString certFile; // TLS when both are given
        QString keyFile;
        // Decided at start: see WebDoor::Setup.
        bool openWithoutPassword = false;
        // Read again at every sign-in (a password set while the program runs holds at
        // once); called on the server's thread.
        std::function<StoredPassword()> readPassword;
        std::function<qint64()> now; // steady milliseconds
        // Both called on the program's thread.
        std::function<void(const ApiCall&, const ApiReply&)> api;
        std::function<void(const QString&)> log;
    };

    explicit WebServer(const Setup& setup, QObject* parent = nullptr);
    ~WebServer() override;

    // Binds and starts serving; false with why when it cannot.
    bool start(QString* why);
    // Stops taking requests: calls still waiting for the program are answered 503 at once,
    // and the server's thread is gone within two seconds whatever the clients do.
    void stop();
    quint16 port() const
    {
        return m_port;
    }
    bool tls() const
    {
        return m_tls;
    }

    static constexpr qsizetype MaxBodyBytes = WebDoor::MaxBodyBytes;
    // Password checks waiting for the checker (each takes 64 MiB for a moment).
    static constexpr int MaxPasswordChecks = 8;
    static inline const char* SessionCookie = WebDoor::SessionCookie;
    static inline const char* TokenHeader = WebDoor::TokenHeader;

    struct Engine;

private:
    Setup m_setup;
    std::shared_ptr<Engine> m_engine;
    quint16 m_port = 0;
    bool m_tls = false;
};
