#pragma once

#include <QByteArray>
#include <QString>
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
