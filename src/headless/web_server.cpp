#include "headless/web_server.h"

#include "core/base/text_helpers.h"
#include "headless/web_password.h"

#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <future>
#include <httplib.h>

namespace {

const char* const kPageFiles[] = { "index.html", "app.js", "app.css", "icon.svg" };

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

void sendJson(httplib::Response& res, int status, const QJsonObject& json)
{
    res.status = status;
    res.set_content(
        QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, status, { { QStringLiteral("error"), message } });
}

QByteArray cookieValue(const httplib::Request& req, const QByteArray& name)
{
    const QList<QByteArray> pieces = QByteArray::fromStdString(req.get_header_value("Cookie")).split(';');
    for (const QByteArray& piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        if (trimmed.startsWith(QByteArray(name + '=')))
            return trimmed.mid(name.size() + 1);
    }
    return {};
}

} // namespace

WebServer::WebServer(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
{
    for (const char* name : kPageFiles) {
        QFile file(QStringLiteral(":/tavrel-page/") + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            m_files.insert(QString::fromLatin1(name), file.readAll());
    }
}

WebServer::~WebServer()
{
    stop();
}

QByteArray WebServer::passwordHash() const
{
    return m_setup.passwordHash ? m_setup.passwordHash() : QByteArray();
}

bool WebServer::start(QString* why)
{
    m_tls = !m_setup.certFile.isEmpty() || !m_setup.keyFile.isEmpty();
    if (m_tls) {
        if (m_setup.certFile.isEmpty() || m_setup.keyFile.isEmpty()) {
            *why = QStringLiteral("--tls-cert 和 --tls-key 需要一起给出");
            return false;
        }
        auto server = std::make_unique<httplib::SSLServer>(
            QFile::encodeName(m_setup.certFile).constData(), QFile::encodeName(m_setup.keyFile).constData());
        if (!server->is_valid()) {
            *why = QStringLiteral("证书或私钥无法读取：") + m_setup.certFile + QStringLiteral("，") + m_setup.keyFile;
            return false;
        }
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // A page or two at a time: a few threads are plenty, and each costs memory.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    m_server->set_payload_max_length(MaxBodyBytes);
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(10, 0);
    m_server->set_keep_alive_timeout(5);
    // Small answers go out at once, not after the peer's delayed acknowledgement.
    m_server->set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Options(".*", handler);
    // What the server refuses itself (a body too large, a request it cannot read) is
    // told in the same form as the program's own refusals.
    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (res.status == 413)
            sendError(res, 413, QStringLiteral("请求内容过大"));
        else if (res.status == 400)
            sendError(res, 400, QStringLiteral("请求格式错误"));
        else if (res.status == 404)
            sendError(res, 404, QStringLiteral("没有这个地址"));
    });
    m_server->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
            "frame-ancestors 'self'; base-uri 'none'; form-action 'self'; object-src 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "SAMEORIGIN");
        if (req.path.rfind("/api/", 0) == 0)
            res.set_header("Cache-Control", "no-store");
    });
    const std::string host = m_setup.host.toStdString();
    if (m_setup.port == 0) {
        const int port = m_server->bind_to_any_port(host);
        if (port <= 0) {
            *why = QStringLiteral("无法在 %1 上监听").arg(m_setup.host);
            return false;
        }
        m_port = quint16(port);
    } else {
        if (!m_server->bind_to_port(host, m_setup.port)) {
            *why = QStringLiteral("无法在 %1:%2 上监听（端口被占用或地址不属于本机）")
                       .arg(m_setup.host)
                       .arg(m_setup.port);
            return false;
        }
        m_port = m_setup.port;
    }
    m_guard
        = std::make_unique<WebGuard>(WebGuard::Setup { m_setup.host, m_port, m_tls, m_setup.serverNames, m_setup.now });
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void WebServer::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void WebServer::serve(const httplib::Request& req, httplib::Response& res)
{
    if (!m_guard->hostAllowed(QString::fromStdString(req.get_header_value("Host")))) {
        sendError(res, 403, QStringLiteral("不接受这个主机名"));
        return;
    }
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    const RoutedRequest routed = RouteRequest(QByteArray::fromStdString(req.method), path);
    switch (routed.route) {
    case WebRoute::NotFound:
        sendError(res, 404, QStringLiteral("没有这个地址"));
        return;
    case WebRoute::MethodNotAllowed:
        res.set_header("Allow", "GET, POST");
        sendError(res, 405, QStringLiteral("不支持这种请求"));
        return;
    case WebRoute::PageFile: {
        const auto it = m_files.constFind(routed.argument);
        if (it == m_files.constEnd()) {
            sendError(res, 404, QStringLiteral("没有这个地址"));
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(it->constData(), size_t(it->size()), contentType(routed.argument));
        return;
    }
    default:
        serveApi(req, res, routed, question < 0 ? QByteArray() : target.mid(question + 1));
        return;
    }
}

void WebServer::serveApi(
    const httplib::Request& req, httplib::Response& res, const RoutedRequest& routed, const QByteArray& query)
{
    // A page of another site, or one this browser reached by another name, gets nothing.
    if (!m_guard->originAllowed(QString::fromStdString(req.get_header_value("Origin")))
        || req.get_header_value("Sec-Fetch-Site") == "cross-site") {
        sendError(res, 403, QStringLiteral("不接受来自其他网站的请求"));
        return;
    }
    ApiCall call;
    call.routed = routed;
    if (!ParseFormFields(query, &call.query)) {
        sendError(res, 400, QStringLiteral("请求格式错误"));
        return;
    }
    if (routed.changes) {
        // A form of another site cannot send JSON without asking first, and is refused then.
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            sendError(res, 415, QStringLiteral("请求格式错误：需要 JSON"));
            return;
        }
        QString why;
        if (!ParseJsonObject(QByteArray::fromStdString(req.body), &call.body, &why, MaxBodyBytes)) {
            sendError(res, 400, why);
            return;
        }
    }
    if (routed.route == WebRoute::Login) {
        login(req, res);
        return;
    }
    const QByteArray cookie = cookieValue(req, SessionCookie);
    QByteArray token = cookie.isEmpty() ? QByteArray() : m_guard->sessionToken(cookie);
    const bool passwordSet = !passwordHash().isEmpty();
    if (routed.route == WebRoute::Session) {
        // Without a password (loopback only) the page gets a session of its own at once.
        if (token.isEmpty() && !passwordSet) {
            const QByteArray id = m_guard->openSession(&token);
            res.set_header("Set-Cookie", sessionCookie(id));
        }
        sendJson(res, 200,
            { { QStringLiteral("signedIn"), !token.isEmpty() }, { QStringLiteral("passwordSet"), passwordSet },
                { QStringLiteral("token"), QString::fromLatin1(token) } });
        return;
    }
    if (token.isEmpty()) {
        sendError(res, 401, QStringLiteral("请先输入网页密码"));
        return;
    }
    if (routed.changes && !EqualInConstantTime(QByteArray::fromStdString(req.get_header_value(TokenHeader)), token)) {
        sendError(res, 403, QStringLiteral("页面已过期，请刷新页面"));
        return;
    }
    if (routed.route == WebRoute::Logout) {
        m_guard->closeSession(cookie);
        res.set_header("Set-Cookie", std::string(SessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
        sendJson(res, 200, { { QStringLiteral("ok"), true } });
        return;
    }
    const ApiAnswer answer = callApi(call);
    sendJson(res, answer.status, answer.json);
}

std::string WebServer::sessionCookie(const QByteArray& id) const
{
    // Not sent to another site's requests, not readable by scripts, over TLS only when TLS.
    return std::string(SessionCookie) + '=' + id.toStdString() + "; Path=/; HttpOnly; SameSite=Strict"
        + (m_tls ? "; Secure" : "");
}

void WebServer::login(const httplib::Request& req, httplib::Response& res)
{
    const QString address = QString::fromStdString(req.remote_addr);
    if (const qint64 wait = m_guard->passwordWaitMs(address); wait > 0) {
        res.set_header("Retry-After", std::to_string((wait + 999) / 1000));
        sendError(res, 429, QStringLiteral("密码错误次数过多，请 %1 秒后再试").arg((wait + 999) / 1000));
        return;
    }
    QJsonObject body;
    QString why;
    ParseJsonObject(QByteArray::fromStdString(req.body), &body, &why, MaxBodyBytes);
    QString password;
    if (!TextField(body, QStringLiteral("password"), 256, &password, &why)) {
        sendError(res, 400, why);
        return;
    }
    const QByteArray stored = passwordHash();
    if (stored.isEmpty()) {
        sendError(res, 409, QStringLiteral("没有设置网页密码"));
        return;
    }
    if (!WebPassword::verify(stored, password)) {
        m_guard->passwordFailed(address);
        sendError(res, 403, QStringLiteral("网页密码错误"));
        return;
    }
    m_guard->passwordAccepted(address);
    QByteArray token;
    const QByteArray id = m_guard->openSession(&token);
    res.set_header("Set-Cookie", sessionCookie(id));
    sendJson(
        res, 200, { { QStringLiteral("signedIn"), true }, { QStringLiteral("token"), QString::fromLatin1(token) } });
}

ApiAnswer WebServer::callApi(const ApiCall& call)
{
    // The answer may come later (a save that waits for the file, a page the browser
    // reads): this thread waits for it, the program's thread never does.
    auto promise = std::make_shared<std::promise<ApiAnswer>>();
    auto answered = std::make_shared<std::atomic_bool>(false);
    std::future<ApiAnswer> future = promise->get_future();
    const ApiReply reply = [promise, answered](const ApiAnswer& answer) {
        if (!answered->exchange(true))
            promise->set_value(answer);
    };
    QMetaObject::invokeMethod(
        this, [this, call, reply] { m_setup.api(call, reply); }, Qt::QueuedConnection);
    if (future.wait_for(std::chrono::milliseconds(ApiWaitMs)) != std::future_status::ready)
        return ApiError(504, QStringLiteral("程序没有及时回答"));
    return future.get();
}
