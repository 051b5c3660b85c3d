/*
 * Puts every browser request through the web page's checks before the program sees it. handle
 * checks the Host field, splits off the query, routes the path and serves the page files held in
 * m_files. Any other route goes to api, which checks Origin and Sec-Fetch-Site, parses the query
 * and any JSON body, and resolves the session cookie through WebGuard. It also requires the token
 * header on changing calls. Sign-in takes two steps: login counts the guess and returns a
 * CheckPassword step, and the caller reports the result to passwordChecked, which opens the
 * session. Answers built through json, and page files, get finish's security headers.
 */
#include "headless/web_door.h"

#include "core/base/text_helpers.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <algorithm>
#include <cctype>

namespace {

// The constructor loads these from the Qt resource prefix; a name whose resource is missing is not
// served and answers 404.
const char* const kPageFiles[] = { "index.html", "app.js", "app.css", "icon.svg" };

// An ASCII case-insensitive comparison, as HTTP field names and Sec-Fetch-Site values need; the
// casts to unsigned char keep tolower defined for bytes above 127.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string contentType(const QString& file)
{
    if (file.endsWith(u".html"))
        return "text/html; charset=utf-8";
    if (file.endsWith(u".js"))
        return "text/javascript; charset=utf-8";
    if (file.endsWith(u".css"))
        return "text/css; charset=utf-8";
    if (file.endsWith(u".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

// The last entry of a comma-separated field: what the nearest proxy added.
QString lastEntry(const std::string& value)
{
    // Latin-1 maps each byte of the field to one character. section(',', -1) takes the text after
    // the last comma, so "a, b" gives "b", and a field without commas comes back whole, trimmed.
    const QString text = QString::fromLatin1(value);
    return text.section(u',', -1).trimmed();
}

} // namespace

// A linear scan in the order received, so a repeated field yields its first value; callers that
// must refuse repeats check fieldCount first.
std::string HttpIn::field(std::string_view name) const
{
    for (const auto& [key, value] : fields) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

int HttpIn::fieldCount(std::string_view name) const
{
    return int(std::count_if(fields.begin(), fields.end(), [name](const auto& f) { return sameName(f.first, name); }));
}

// Every Cookie field is walked and split at ';'. Each trimmed piece must start with exactly
// "name=", so for tavrel_session the piece "tavrel_session=ab" gives "ab" while
// "__Host-tavrel_session=cd" does not match.
std::vector<QByteArray> CookieValues(const HttpIn& request, const QByteArray& name)
{
    std::vector<QByteArray> values;
    for (const auto& [key, value] : request.fields) {
        if (!sameName(key, "Cookie"))
            continue;
        const QList<QByteArray> pieces = QByteArray::fromStdString(value).split(';');
        for (const QByteArray& piece : pieces) {
            const QByteArray trimmed = piece.trimmed();
            if (trimmed.startsWith(QByteArray(name + '=')))
                values.push_back(trimmed.mid(name.size() + 1));
        }
    }
    return values;
}

WebDoor::WebDoor(const Setup& setup)
    : m_setup(setup)
    , m_guard(WebGuard::Setup { setup.listenHost, setup.port, setup.tls, setup.serverNames, setup.now })
{
    for (const char* name : kPageFiles) {
        // Files are read once here and kept in memory; a file that cannot be opened is left out.
        QFile file(QStringLiteral(":/tavrel-page/") + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            m_files.insert(QString::fromLatin1(name), file.readAll());
    }
}

void WebDoor::finish(HttpOut& out) const
{
    // Scripts, styles, connections, forms and framing are limited to this origin; images may also
    // be data: URLs, and plugins and base tags are barred.
    out.fields.emplace_back("Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
        "frame-ancestors 'self'; base-uri 'none'; form-action 'self'; object-src 'none'");
    out.fields.emplace_back("X-Content-Type-Options", "nosniff");
    out.fields.emplace_back("Referrer-Policy", "no-referrer");
    out.fields.emplace_back("X-Frame-Options", "SAMEORIGIN");
    // Sent only when the program itself serves TLS, not for requests that a proxy marked as https.
    if (m_setup.tls)
        out.fields.emplace_back("Strict-Transport-Security", "max-age=31536000");
}

HttpOut WebDoor::json(int status, const QJsonObject& object) const
{
    HttpOut out;
    out.status = status;
    out.contentType = "application/json; charset=utf-8";
    out.body = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    // API answers carry session state and tokens, so they must not be stored by caches.
    out.fields.emplace_back("Cache-Control", "no-store");
    finish(out);
    return out;
}

HttpOut WebDoor::refusal(int status, const QString& message) const
{
    return json(status, { { QStringLiteral("error"), message } });
}

HttpOut WebDoor::apiAnswered(const ApiAnswer& answer) const
{
    return json(answer.status, answer.json);
}

bool WebDoor::fromProxy(const HttpIn& request) const
{
    // Forwarded headers are believed only when server names are set and the peer is loopback;
    // otherwise any client could write them.
    return !m_setup.serverNames.isEmpty() && IsLoopbackAddress(QString::fromStdString(request.peer));
}

QString WebDoor::clientAddress(const HttpIn& request) const
{
    const QString peer = QString::fromStdString(request.peer);
    if (!fromProxy(request))
        return peer;
    // A bracketed IPv6 entry is unwrapped, and text that does not parse as an IP address falls
    // back to the peer.
    const QString forwarded = lastEntry(request.field("X-Forwarded-For"));
    QString bare = forwarded;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    return QHostAddress(bare).isNull() ? peer : bare;
}

bool WebDoor::secureRequest(const HttpIn& request) const
{
    if (m_setup.tls)
        return true;
    // Without its own TLS, the program treats a request as https only when the proxy's
    // X-Forwarded-Proto says so, compared case-insensitively.
    return fromProxy(request)
        && lastEntry(request.field("X-Forwarded-Proto")).compare(u"https", Qt::CaseInsensitive) == 0;
}

std::string WebDoor::sessionCookie(const QByteArray& id, bool secure) const
{
    // Not sent to another site's requests, not readable by scripts, https only with TLS.
    return std::string(secure ? SecureSessionCookie : SessionCookie) + '=' + id.toStdString()
        + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

void WebDoor::passwordUnreadable()
{
    // exchange logs one line per unreadable spell, even across threads; passwordRequired and login
    // reset the flag once the password reads again.
    if (!m_unreadableTold.exchange(true) && m_setup.log)
        m_setup.log(QStringLiteral("网页密码无法读取（pz.ini 打不开），网页暂不接受登录"));
}

bool WebDoor::passwordRequired()
{
    const StoredPassword stored = m_setup.readPassword ? m_setup.readPassword() : StoredPassword();
    // An unreadable password counts as required, so the session query opens no free session.
    if (stored.state == StoredPassword::State::Unreadable) {
        passwordUnreadable();
        return true;
    }
    m_unreadableTold = false;
    // A password is needed unless open mode was chosen at start and no password is set now; a
    // password set later applies at once.
    return !m_setup.openWithoutPassword || stored.state == StoredPassword::State::Set;
}

DoorStep WebDoor::handle(const HttpIn& request)
{
    DoorStep step;
    // Exactly one Host field is accepted; none, several, or a name WebGuard does not list is
    // refused before routing.
    if (request.fieldCount("Host") != 1 || !m_guard.hostAllowed(QString::fromStdString(request.field("Host")))) {
        step.answer = refusal(403, QStringLiteral("不接受这个主机名"));
        return step;
    }
    const QByteArray target = QByteArray::fromStdString(request.target);
    // The query is split off so that routing sees only the path; api gets the text after '?' for
    // form parsing.
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    const RoutedRequest routed = RouteRequest(QByteArray::fromStdString(request.method), path);
    switch (routed.route) {
    case WebRoute::NotFound:
        step.answer = refusal(404, QStringLiteral("没有这个地址"));
        return step;
    case WebRoute::MethodNotAllowed:
        step.answer = refusal(405, QStringLiteral("不支持这种请求"));
        // HTTP requires an Allow field in a 405 answer.
        step.answer.fields.emplace_back("Allow", "GET, POST");
        return step;
    case WebRoute::PageFile: {
        const auto it = m_files.constFind(routed.argument);
        if (it == m_files.constEnd()) {
            step.answer = refusal(404, QStringLiteral("没有这个地址"));
            return step;
        }
        // no-cache lets the browser keep the file but makes it revalidate on each use.
        step.answer.contentType = contentType(routed.argument);
        step.answer.body = it->toStdString();
        step.answer.fields.emplace_back("Cache-Control", "no-cache");
        finish(step.answer);
        return step;
    }
    default:
        // Every other route is an API route; the query is empty when the target has no '?'.
        return api(request, routed, question < 0 ? QByteArray() : target.mid(question + 1));
    }
}

DoorStep WebDoor::api(const HttpIn& request, const RoutedRequest& routed, const QByteArray& query)
{
    DoorStep step;
    // A page of another site, or of another port or name of this host (same-site, not
    // same-origin), or one this browser reached by another name, gets nothing.
    const std::string site = request.field("Sec-Fetch-Site");
    // An absent Origin passes originAllowed, so such a request is stopped only by Sec-Fetch-Site;
    // a second Origin field is refused outright.
    if (request.fieldCount("Origin") > 1 || !m_guard.originAllowed(QString::fromStdString(request.field("Origin")))
        || sameName(site, "cross-site") || sameName(site, "same-site")) {
        step.answer = refusal(403, QStringLiteral("不接受来自其他网站的请求"));
        return step;
    }
    ApiCall call;
    call.routed = routed;
    if (!ParseFormFields(query, &call.query)) {
        step.answer = refusal(400, QStringLiteral("请求格式错误"));
        return step;
    }
    // The Content-Type check uses rfind(..., 0) as a prefix test, so "application/json;
    // charset=utf-8" passes.
    if (routed.changes) {
        // A form of another site cannot send JSON without asking first, and is refused then.
        if (request.field("Content-Type").rfind("application/json", 0) != 0) {
            step.answer = refusal(415, QStringLiteral("请求格式错误：需要 JSON"));
            return step;
        }
        QString why;
        // ParseJsonObject checks the syntax and the MaxBodyBytes limit; its message becomes the
        // refusal text the page shows.
        if (!ParseJsonObject(QByteArray::fromStdString(request.body), &call.body, &why, MaxBodyBytes)) {
            step.answer = refusal(400, why);
            return step;
        }
    }
    const bool secure = secureRequest(request);
    // Login is handled before any cookie is read, so signing in works without a session.
    if (routed.route == WebRoute::Login)
        return login(request, call, secure);

    // Only the cookie name that matches this request's transport is read: the __Host- name over
    // https and the plain name otherwise.
    const std::vector<QByteArray> cookies = CookieValues(request, secure ? SecureSessionCookie : SessionCookie);
    if (cookies.size() > 1) {
        step.answer = refusal(400, QStringLiteral("浏览器带来了两个会话，请关闭本机其他端口的页面后刷新"));
        return step;
    }
    const QByteArray cookie = cookies.empty() ? QByteArray() : cookies.front();
    // An unknown or idle-expired cookie gives an empty token, which the code below treats as
    // signed out.
    QByteArray token = cookie.isEmpty() ? QByteArray() : m_guard.sessionToken(cookie);
    if (routed.route == WebRoute::Session) {
        const bool required = passwordRequired();
        // Without a password (loopback only) the page gets a session of its own at once.
        if (token.isEmpty() && !required) {
            const QByteArray id = m_guard.openSession(&token);
            step.answer = json(200,
                { { QStringLiteral("signedIn"), true }, { QStringLiteral("passwordSet"), false },
                    { QStringLiteral("token"), QString::fromLatin1(token) } });
            step.answer.fields.emplace_back("Set-Cookie", sessionCookie(id, secure));
            return step;
        }
        // passwordSet reports whether a password is required; token is empty unless the cookie
        // named a live session.
        step.answer = json(200,
            { { QStringLiteral("signedIn"), !token.isEmpty() }, { QStringLiteral("passwordSet"), required },
                { QStringLiteral("token"), QString::fromLatin1(token) } });
        return step;
    }
    if (token.isEmpty()) {
        step.answer = refusal(401, QStringLiteral("请先输入网页密码"));
        return step;
    }
    // Each changing call must carry the session token in exactly one header, compared in constant
    // time; a non-changing call needs only the cookie.
    if (routed.changes
        && (request.fieldCount(TokenHeader) != 1
            || !EqualInConstantTime(QByteArray::fromStdString(request.field(TokenHeader)), token))) {
        step.answer = refusal(403, QStringLiteral("页面已过期，请刷新页面"));
        return step;
    }
    if (routed.route == WebRoute::Logout) {
        // The session is dropped in WebGuard. The Max-Age=0 cookie, with the same name and
        // attributes, then clears it in the browser.
        m_guard.closeSession(cookie);
        step.answer = json(200, { { QStringLiteral("ok"), true } });
        step.answer.fields.emplace_back("Set-Cookie",
            std::string(secure ? SecureSessionCookie : SessionCookie)
                + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" + (secure ? "; Secure" : ""));
        return step;
    }
    // A call that passes goes back to the program to be answered, and apiAnswered turns the
    // program's result into the response.
    step.next = DoorStep::Next::CallApi;
    step.call = call;
    return step;
}

DoorStep WebDoor::login(const HttpIn& request, const ApiCall& call, bool secure)
{
    DoorStep step;
    QString password;
    QString why;
    if (!TextField(call.body, QStringLiteral("password"), 256, &password, &why)) {
        step.answer = refusal(400, why);
        return step;
    }
    const StoredPassword stored = m_setup.readPassword ? m_setup.readPassword() : StoredPassword();
    // The password is read again at each login, so a change to it is seen without a restart.
    if (stored.state == StoredPassword::State::Unreadable
        || (stored.state == StoredPassword::State::None && !m_setup.openWithoutPassword)) {
        // Set at start, gone or unreadable now: nobody gets in until it reads again.
        passwordUnreadable();
        step.answer = refusal(503, QStringLiteral("网页密码暂时无法读取，请稍后再试"));
        return step;
    }
    m_unreadableTold = false;
    // This is reached only in open mode with no password set, so there is nothing to sign in with.
    if (stored.state == StoredPassword::State::None) {
        step.answer = refusal(409, QStringLiteral("没有设置网页密码"));
        return step;
    }
    const QString client = clientAddress(request);
    // beginGuess counts this attempt before the hash is checked. The wait is rounded up to whole
    // seconds: 1 ms gives 1, and 1500 ms gives 2, both in the message and in Retry-After.
    if (const qint64 wait = m_guard.beginGuess(client); wait > 0) {
        const qint64 seconds = (wait + 999) / 1000;
        step.answer = refusal(429, QStringLiteral("密码错误次数过多，请 %1 秒后再试").arg(seconds));
        step.answer.fields.emplace_back("Retry-After", std::to_string(seconds));
        return step;
    }
    // The caller checks the hash away from the server thread and passes this step back to
    // passwordChecked with the result.
    step.next = DoorStep::Next::CheckPassword;
    step.client = client;
    step.password = password;
    step.storedHash = stored.hash;
    step.secureCookie = secure;
    return step;
}

HttpOut WebDoor::passwordChecked(const DoorStep& step, bool right)
{
    // A wrong password stays counted from beginGuess; a right one clears the client's count before
    // the session opens.
    if (!right)
        return refusal(403, QStringLiteral("网页密码错误"));
    m_guard.passwordAccepted(step.client);
    QByteArray token;
    const QByteArray id = m_guard.openSession(&token);
    HttpOut out
        = json(200, { { QStringLiteral("signedIn"), true }, { QStringLiteral("token"), QString::fromLatin1(token) } });
    // The cookie's name and Secure flag follow the transport that was recorded at login.
    out.fields.emplace_back("Set-Cookie", sessionCookie(id, step.secureCookie));
    return out;
}
