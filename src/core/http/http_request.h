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

// The optional parameters of HttpRequest. Outputs are written only when a pointer is given.
struct HttpOptions
{
    int method = 0; // 1 = POST, anything else GET
    QString proxy; // http proxy "host:port"; empty = direct
    QString extraHeaders; // header lines, each ending in CR LF
    QByteArray body; // sent with POST only
    QString cookies; // explicit Cookie text; non-empty bypasses the shared store
    std::optional<int> timeoutSeconds; // not given = 60 s; a given 0 ends at the first wake-up
    QString* responseHeaders = nullptr; // raw header block, CR LF line ends
    int conversion = 0; // 1 UTF-8 -> GBK, 2 Big5 -> GBK simplified
    QString* responseCookies = nullptr; // "name=value;" per Set-Cookie
    bool followRedirects = true;
    HttpOutcome* outcome = nullptr; // why an answer is missing, for the log
    // false: the shared store neither gives cookies to the request nor keeps the
    // answer's (for services that are not the portal)
    bool cookieStore = true;
};

// Redirects that one request follows; the answer after one more counts as failed.
constexpr int kHttpMaxRedirects = 10;

// One HTTP/1.1 exchange, waited for on the calling thread while its events keep being
// handled. Returns the body bytes, the GBK time-out text at the limit, or empty bytes.
//
// The URL gets "http://" in front unless it starts with "http://" or "https://"; an
// empty or all-space URL sends nothing. The request target is the URL's path and query
// as written (only bytes that cannot stand in a request line are escaped). Without
// explicit cookies the shared store's cookies for the URL go along; every cookie that an
// answer sets, redirects included, goes into the store. At the limit the exchange is
// aborted and its late answer is never read; when the program is told to exit the wait
// ends at once with empty bytes. Another handler may start a second request during the
// wait; each call returns its own answer.
QByteArray HttpRequest(HttpClient& client, const QString& url, const HttpOptions& options = {});

// What a request returns at its limit (GBK): it names the time-out parameter "超时返回".
QByteArray HttpTimeoutText();

// The same exchange as HttpRequest, but the caller does not wait: it goes on while
// the request runs on the thread's event loop, and finished() comes once, never from
// inside the constructor, with the body (or the time-out text at the limit) and the
// outcome. The output pointers of the options are not used. Deleting it, or abort(),
// gives the request up; nothing comes after that.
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
