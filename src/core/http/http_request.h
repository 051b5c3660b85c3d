#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class HttpClient;

// How a request ended. A request that brought an answer, even an error page, is
// Answered; the other ends return empty bytes (TimedOut: the time-out text).
enum class HttpEnd {
    Answered,
    NotSent, // empty URL or no host in it
    TimedOut,
    ConnectFailed, // no connection (refused, unknown host, TLS refused)
    ConnectionLost, // the connection broke during the exchange (reset)
    NothingReceived, // the server closed the connection without a byte
    BadAnswer, // what came back is not HTTP
    TooManyRedirects, // more than the redirects a request follows
    Abandoned, // the program is ending
};

struct HttpOutcome
{
    HttpEnd end = HttpEnd::NotSent;
    int status = 0; // the HTTP status of the last answer; 0 without one
};

// The optional parameters of a request.
struct HttpOptions
{
    int method = 0; // 1 = POST, anything else GET
    QString proxy; // http proxy "host:port"; empty = direct
    QString extraHeaders; // header lines, each ending in CR LF
    QByteArray body; // sent with POST only
    QString cookies; // explicit Cookie text; non-empty bypasses the shared store
    std::optional<int> timeoutSeconds; // not given = 60 s; a given 0 ends at the first wake-up
    int conversion = 0; // 1 UTF-8 -> GBK, 2 Big5 -> GBK simplified
    bool followRedirects = true;
    // false: the shared store neither gives cookies to the request nor keeps the
    // answer's (for services that are not the portal)
    bool cookieStore = true;
};

// Redirects that one request follows; the answer after one more counts as failed.
constexpr int kHttpMaxRedirects = 10;

// What a request returns at its limit (GBK): it names the time-out parameter "超时返回".
QByteArray HttpTimeoutText();
// The same text as text.
QString HttpTimeoutMessage();

// One HTTP/1.1 exchange. The caller does not wait: it goes on while the request runs on
// the thread's event loop, and finished() comes once, never from inside the constructor,
// with the body (or the time-out text at the limit) and the outcome.
//
// The URL gets "http://" in front unless it starts with "http://" or "https://"; an
// empty or all-space URL sends nothing. The request target is the URL's path and query
// as written (only bytes that cannot stand in a request line are escaped). Without
// explicit cookies the shared store's cookies for the URL go along; every cookie that an
// answer sets, redirects included, goes into the store. At the limit the exchange is
// aborted and its late answer is never read. Deleting it, or abort(), gives the request
// up; nothing comes after that.
class HttpPendingRequest : public QObject
{
    Q_OBJECT
public:
    HttpPendingRequest(
        HttpClient& client, const QString& url, const HttpOptions& options = {}, QObject* parent = nullptr);
    ~HttpPendingRequest() override;

    void abort();
    QByteArray body() const
    {
        return m_body;
    }
    HttpOutcome outcome() const
    {
        return m_outcome;
    }
    // The raw header block of the answer; empty without one.
    QString responseHeaders() const
    {
        return m_headers;
    }

signals:
    void finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
    QByteArray m_body;
    HttpOutcome m_outcome;
    QString m_headers;
};
