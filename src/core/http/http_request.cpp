#include "core/http/http_request.h"

#include "core/base/gbk.h"
#include "core/base/text_helpers.h"
#include "core/http/answer_text.h"
#include "core/http/body_conversion.h"
#include "core/http/curl_session.h"
#include "core/http/header_block.h"
#include "core/http/http_client.h"
#include "core/http/url_helpers.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace {

// The object goes out as the program's own (GBK) bytes, exactly as written: escapes
// keep their case, "#" and a stray "%" stay. Only bytes that cannot stand in a request
// line (controls, blanks, bytes beyond ASCII) are escaped, as a browser does.
// Bytes that cannot stand in a request line (controls, space, every byte past ASCII)
// written as %XX, the others as they are.
QByteArray percentEncodedOutsideAscii(const QByteArray& raw)
{
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray requestTarget(const QString& object)
{
    return percentEncodedOutsideAscii(ToGbk(object));
}

bool hasHeader(const QList<QByteArray>& lines, QByteArrayView name)
{
    return std::any_of(lines.begin(), lines.end(), [name](const QByteArray& line) {
        return line.size() > name.size() && line.at(name.size()) == ':'
            && QByteArrayView(line).first(name.size()).compare(name, Qt::CaseInsensitive) == 0;
    });
}

// One hop of a request: where it goes and what it says.
struct Hop
{
    QString url;
    bool secure = false;
    QByteArray origin; // scheme, host, and the port unless it is the scheme's own
    QByteArray target;
    QUrl cookieUrl; // what the cookie store matches: scheme, host, port and path
};

bool prepareHop(Hop& hop, const QString& url)
{
    hop.url = url;
    hop.secure = url.startsWith(QStringLiteral("https://"));
    const QString host = UrlHost(url);
    if (host.isEmpty())
        return false;
    const int port = UrlPort(url);
    // Host as a browser sends it: no port when it is the scheme's own.
    const bool ownPort = port == (hop.secure ? 443 : 80);
    hop.origin = (hop.secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host.toUtf8()
        + (ownPort ? QByteArray() : ':' + QByteArray::number(port));
    hop.target = requestTarget(UrlPathAndQuery(url));
    const qsizetype query = hop.target.indexOf('?');
    const qsizetype hash = hop.target.indexOf('#');
    const qsizetype pathEnd = std::min(query < 0 ? hop.target.size() : query, hash < 0 ? hop.target.size() : hash);
    hop.cookieUrl = QUrl::fromEncoded(hop.origin + hop.target.left(pathEnd), QUrl::TolerantMode);
    return hop.cookieUrl.isValid();
}

// The request of one hop as it goes on the wire: the header block of the options in
// its order, the store's cookies after it.
void buildExchange(WireExchange& ex, const Hop& hop, const QString& firstUrl, bool post, const QByteArray& body,
    const HttpOptions& options, bool explicitCookies, PersistentCookieJar& jar)
{
    const QString proxy = hop.secure ? QString() : TrimSpaces(options.proxy);
    ex.url = hop.origin + '/';
    // Through a proxy the request names the whole address.
    ex.target = proxy.isEmpty() ? hop.target : hop.origin + hop.target;
    ex.proxy = proxy.toUtf8();
    ex.post = post;
    ex.body = post ? body : QByteArray();
    ex.userAgent = ToGbk(RequestUserAgent(options.extraHeaders));
    const QString block = BuildHeaderBlock(options.extraHeaders, firstUrl, post, ex.body, options.cookies);
    const QList<QPair<QByteArray, QByteArray>> lines = HeaderLines(block);
    for (const auto& [name, value] : lines) {
        // The host and the length always follow the request actually sent.
        if (name.compare("Host", Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            if (post)
                ex.headerLines.append(name + ": " + QByteArray::number(ex.body.size()));
            continue;
        }
        ex.headerLines.append(name + ": " + value);
    }
    if (!explicitCookies) {
        const QList<QNetworkCookie> cookies = jar.cookiesForUrl(hop.cookieUrl);
        QByteArray line;
        for (const QNetworkCookie& cookie : cookies)
            line += (line.isEmpty() ? "Cookie: " : "; ") + cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        if (!line.isEmpty())
            ex.headerLines.append(line);
    }
    // curl's own defaults would add lines that the block does not hold.
    if (!hasHeader(ex.headerLines, "Accept"))
        ex.headerLines.append("Accept:");
    if (post && !hasHeader(ex.headerLines, "Content-Type"))
        ex.headerLines.append("Content-Type:");
    ex.headerLines.append("Expect:");
}

// A cookie without a Path is kept for the whole host, as the store that the portal's
// pages were written for keeps it ("http://" + host): a session renewed by an answer
// under /Magent/House/ must go with the next /magent/top.aspx too. A given Path stays.
// The header block is read byte for byte (as Latin-1): a cookie keeps the very bytes the
// server sent, in whatever charset its pages are.
void storeCookies(PersistentCookieJar& jar, const QByteArray& headerBlock, const QUrl& url)
{
    const QStringList values = ResponseHeaderValues(QString::fromLatin1(headerBlock), QLatin1StringView("Set-Cookie"));
    for (const QString& value : values) {
        QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(value.toLatin1());
        for (QNetworkCookie& cookie : cookies) {
            if (cookie.path().isEmpty())
                cookie.setPath(QStringLiteral("/"));
        }
        jar.setCookiesFromUrl(cookies, url);
    }
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute URL that a Location names, resolved against the hop's own URL; empty
// when it is not an http or https address. The Location's bytes past ASCII go on as %XX
// of the very bytes the server sent, as browsers send them: right for a portal in GBK and
// one in UTF-8 alike.
QString redirectTarget(const Hop& hop, const QByteArray& location)
{
    CURLU* resolver = curl_url();
    QString resolved;
    const QByteArray base = hop.origin + hop.target;
    const QByteArray next = percentEncodedOutsideAscii(location);
    char* out = nullptr;
    if (curl_url_set(resolver, CURLUPART_URL, base.constData(), 0) == CURLUE_OK
        && curl_url_set(resolver, CURLUPART_URL, next.constData(), CURLU_ALLOW_SPACE) == CURLUE_OK
        && curl_url_get(resolver, CURLUPART_URL, &out, 0) == CURLUE_OK) {
        resolved = QString::fromLatin1(out);
    }
    curl_free(out);
    curl_url_cleanup(resolver);
    return resolved;
}

HttpEnd endOfFailedTransfer(int code)
{
    switch (CURLcode(code)) {
    case CURLE_GOT_NOTHING:
        return HttpEnd::NothingReceived;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpEnd::ConnectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpEnd::BadAnswer;
    default:
        return HttpEnd::ConnectFailed;
    }
}

int limitMilliseconds(const std::optional<int>& timeoutSeconds)
{
    if (!timeoutSeconds)
        return 60000;
    const qint64 ms = qint64(*timeoutSeconds) * 1000;
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

// One request followed hop by hop over its redirects, driven by the session's events.
// Tells onFinished once, unless it is cancelled first.
class RequestRun
{
public:
    RequestRun(HttpClient& client, const QString& url, const HttpOptions& options)
        : m_session(client.session())
        , m_jar(client.cookieJar())
        , m_url(url)
        , m_options(options)
        , m_explicitCookies(!TrimSpaces(options.cookies).isEmpty())
        , m_post(options.method == 1)
        , m_body(options.body)
    { }
    ~RequestRun()
    {
        cancel();
    }
    RequestRun(const RequestRun&) = delete;
    RequestRun& operator=(const RequestRun&) = delete;

    // False when nothing can be sent: the outcome then says NotSent.
    bool start()
    {
        if (!prepareHop(m_hop, m_url)) {
            end(HttpEnd::NotSent);
            return false;
        }
        startHop();
        return true;
    }
    void cancel()
    {
        if (m_ex)
            m_session.cancel(*m_ex);
        m_ex.reset();
        m_finished = true;
    }
    bool finished() const
    {
        return m_finished;
    }

    std::function<void()> onFinished;
    HttpOutcome outcome;
    QByteArray body; // unconverted
    QString headers;

private:
    void startHop()
    {
        m_ex = std::make_unique<WireExchange>();
        buildExchange(
            *m_ex, m_hop, m_url, m_post, m_body, m_options, m_explicitCookies || !m_options.cookieStore, m_jar);
        m_ex->onDone = [this] {
            // The next hop starts outside the session's own bookkeeping of this one.
            QTimer::singleShot(0, &m_context, [this] { hopDone(); });
        };
        m_session.start(*m_ex);
    }

    void hopDone()
    {
        if (!m_ex || !m_ex->done)
            return;
        const std::unique_ptr<WireExchange> ex = std::move(m_ex);
        if (ex->curlCode != CURLE_OK)
            return end(endOfFailedTransfer(ex->curlCode));
        outcome.status = int(ex->status);
        if (m_options.cookieStore)
            storeCookies(m_jar, ex->headerBlock, m_hop.cookieUrl);
        if (m_options.followRedirects && isRedirect(ex->status)) {
            const QStringList location
                = ResponseHeaderValues(QString::fromLatin1(ex->headerBlock), QLatin1StringView("Location"));
            const QString next = location.isEmpty() ? QString() : redirectTarget(m_hop, location.first().toLatin1());
            // Never from TLS down to plain http.
            const bool allowed = next.startsWith(QStringLiteral("https://"))
                || (!m_hop.secure && next.startsWith(QStringLiteral("http://")));
            if (allowed) {
                if (m_redirects == kHttpMaxRedirects)
                    return end(HttpEnd::TooManyRedirects);
                ++m_redirects;
                // As browsers do: a form sent to a 301, 302 or 303 is fetched after it.
                if (ex->status == 303 || (m_post && ex->status <= 302)) {
                    m_post = false;
                    m_body.clear();
                }
                if (!prepareHop(m_hop, next))
                    return end(HttpEnd::NotSent);
                startHop();
                return;
            }
        }
        headers = UndeclaredText(ex->headerBlock);
        body = ex->responseBody;
        end(HttpEnd::Answered);
    }

    void end(HttpEnd how)
    {
        outcome.end = how;
        m_finished = true;
        if (onFinished)
            onFinished();
    }

    CurlSession& m_session;
    PersistentCookieJar& m_jar;
    QString m_url;
    HttpOptions m_options;
    bool m_explicitCookies;
    bool m_post;
    QByteArray m_body;
    Hop m_hop;
    int m_redirects = 0;
    bool m_finished = false;
    std::unique_ptr<WireExchange> m_ex;
    // Owns the queued hand-over of a finished hop, so none runs after the request.
    QObject m_context;
};

// "http://" in front of a URL that names no scheme; empty for an all-space URL.
QString requestUrl(const QString& givenUrl)
{
    if (TrimSpaces(givenUrl).isEmpty())
        return {};
    if (givenUrl.startsWith(QStringLiteral("http://")) || givenUrl.startsWith(QStringLiteral("https://")))
        return givenUrl;
    return QStringLiteral("http://") + givenUrl;
}

QByteArray convertedBody(const QByteArray& body, int conversion)
{
    if (conversion == 1)
        return Utf8ToGbk(body);
    if (conversion == 2)
        return Big5ToSimplifiedGbk(body);
    return body;
}

} // namespace

QString HttpTimeoutMessage()
{
    return QStringLiteral(
        "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。");
}

QByteArray HttpTimeoutText()
{
    return ToGbk(HttpTimeoutMessage());
}

struct HttpPendingRequest::Private
{
    Private(HttpClient& client, const QString& url, const HttpOptions& options)
        : run(client, url, options)
    { }
    RequestRun run;
    QTimer limit;
    int conversion = 0;
};

HttpPendingRequest::HttpPendingRequest(
    HttpClient& client, const QString& givenUrl, const HttpOptions& options, QObject* parent)
    : QObject(parent)
{
    const QString url = requestUrl(givenUrl);
    if (url.isEmpty()) {
        QTimer::singleShot(0, this, [this] { emit finished(); });
        return;
    }
    d = std::make_unique<Private>(client, url, options);
    d->conversion = options.conversion;
    d->limit.setSingleShot(true);
    d->limit.setTimerType(Qt::PreciseTimer);
    connect(&d->limit, &QTimer::timeout, this, [this] {
        d->run.onFinished = nullptr;
        d->run.cancel();
        m_outcome.end = HttpEnd::TimedOut;
        m_body = HttpTimeoutText();
        emit finished();
    });
    // Started at once, so the caller knows the request is on the wire when it returns;
    // a finished hop is always handed over later, from the event loop.
    if (!d->run.start()) {
        m_outcome = d->run.outcome;
        QTimer::singleShot(0, this, [this] { emit finished(); });
        return;
    }
    d->run.onFinished = [this] {
        d->limit.stop();
        m_outcome = d->run.outcome;
        if (m_outcome.end == HttpEnd::Answered) {
            m_body = convertedBody(d->run.body, d->conversion);
            m_headers = d->run.headers;
        }
        emit finished();
    };
    d->limit.start(limitMilliseconds(options.timeoutSeconds));
}

HttpPendingRequest::~HttpPendingRequest() = default;

void HttpPendingRequest::abort()
{
    if (d) {
        d->run.onFinished = nullptr;
        d->limit.stop();
        d->run.cancel();
    }
}
