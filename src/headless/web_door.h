#pragma once

#include "headless/headless_api.h"
#include "headless/web_guard.h"
#include "headless/web_password.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as the server read it: the method and target as sent, the header fields in
// their order, the body and the address of the peer.
struct HttpIn
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    std::string peer;

    // The first field of that name (any case), empty when none.
    std::string field(std::string_view name) const;
    int fieldCount(std::string_view name) const;
};

// One answer: the server adds the length and the connection's fields.
struct HttpOut
{
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;
    bool close = false; // the connection ends after this answer
};

// What comes of a request at the door: an answer now, or a call the program answers
// later, or a password to check away from the server's thread.
struct DoorStep
{
    enum class Next { Answer, CallApi, CheckPassword };
    Next next = Next::Answer;
    HttpOut answer;
    ApiCall call;
    // CheckPassword: who guesses, what, against which hash, and how its cookie is sent.
    QString client;
    QString password;
    QByteArray storedHash;
    bool secureCookie = false;
};

// Everything decided about a request before the program sees it: the Host and Origin,
// the fetch site, the router, the body's kind and syntax, the session and its token, the
// web password and its slow-down, and the headers every answer carries. No sockets here:
// the server hands in what it read, and the fuzz target does the same.
class WebDoor
{
public:
    struct Setup
    {
        QString listenHost = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        bool tls = false;
        // A reverse proxy's names: then X-Forwarded-For and X-Forwarded-Proto of a peer on
        // loopback (the proxy) say who the client is and whether it came over https.
        QStringList serverNames;
        std::function<qint64()> now; // steady milliseconds
        // Decided once, at start: loopback, no server name and no password set. Otherwise
        // the page needs the password, and one that cannot be read is refused.
        bool openWithoutPassword = false;
        std::function<StoredPassword()> readPassword;
        // Told when the password cannot be read; called on the server's thread.
        std::function<void(const QString&)> log;
    };

    explicit WebDoor(const Setup& setup);

    DoorStep handle(const HttpIn& request);
    // The program's answer to a call that passed.
    HttpOut apiAnswered(const ApiAnswer& answer) const;
    // A password checked: a session and its cookie when right.
    HttpOut passwordChecked(const DoorStep& step, bool right);

    // A refusal as every refusal of the page: JSON with the text the page shows, and the
    // page's security headers.
    HttpOut refusal(int status, const QString& message) const;

    const WebGuard& guard() const
    {
        return m_guard;
    }

    static constexpr qsizetype MaxBodyBytes = 64 * 1024;
    static inline const char* SessionCookie = "tavrel_session";
    // With TLS the cookie is bound to this host and https: no other port's page or plain
    // http answer can set one that the page then sends.
    static inline const char* SecureSessionCookie = "__Host-tavrel_session";
    static inline const char* TokenHeader = "X-Tavrel-Token";

private:
    DoorStep api(const HttpIn& request, const RoutedRequest& routed, const QByteArray& query);
    DoorStep login(const HttpIn& request, const ApiCall& call, bool secure);
    bool passwordRequired();
    QString clientAddress(const HttpIn& request) const;
    bool secureRequest(const HttpIn& request) const;
    bool fromProxy(const HttpIn& request) const;
    std::string sessionCookie(const QByteArray& id, bool secure) const;
    HttpOut json(int status, const QJsonObject& object) const;
    void finish(HttpOut& out) const;
    void passwordUnreadable();

    Setup m_setup;
    WebGuard m_guard;
    QHash<QString, QByteArray> m_files;
    std::atomic_bool m_unreadableTold { false };
};

// The session cookie's values in a request's Cookie fields, in order (two is a request
// refused: a page elsewhere on this host may have planted one).
std::vector<QByteArray> CookieValues(const HttpIn& request, const QByteArray& name);
