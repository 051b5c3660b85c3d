#pragma once

#include "headless/headless_api.h"
#include "headless/web_guard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The web page's server: cpp-httplib on threads of its own. Everything that decides who
// gets in (Host, Origin, session, token, password, sizes) is done on those threads; a
// call that passes goes to the API on the program's thread and its answer comes back.
class WebServer final : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 8370;
        QStringList serverNames;
        QString certFile; // TLS when both are given
        QString keyFile;
        // The web password's stored hash, read again at every sign-in (so one set while
        // the program runs holds at once); empty for none.
        std::function<QByteArray()> passwordHash;
        std::function<qint64()> now; // steady milliseconds
        // Called on the program's thread.
        std::function<void(const ApiCall&, const ApiReply&)> api;
    };

    explicit WebServer(const Setup& setup, QObject* parent = nullptr);
    ~WebServer() override;

    // Binds and starts serving; false with why when it cannot.
    bool start(QString* why);
    void stop();
    quint16 port() const
    {
        return m_port;
    }
    bool tls() const
    {
        return m_tls;
    }

    static constexpr qsizetype MaxBodyBytes = 64 * 1024;
    static constexpr int ApiWaitMs = 90 * 1000;
    static inline const char* SessionCookie = "tavrel_session";
    static inline const char* TokenHeader = "X-Tavrel-Token";

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    // query: what follows the "?" of the request target, as sent.
    void serveApi(
        const httplib::Request& req, httplib::Response& res, const RoutedRequest& routed, const QByteArray& query);
    void login(const httplib::Request& req, httplib::Response& res);
    ApiAnswer callApi(const ApiCall& call);
    QByteArray passwordHash() const;
    std::string sessionCookie(const QByteArray& id) const;

    Setup m_setup;
    std::unique_ptr<WebGuard> m_guard;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
    bool m_tls = false;
    // The page's files, read once.
    QHash<QString, QByteArray> m_files;
};
