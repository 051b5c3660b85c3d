/*
 * Routes a method and path to a web route and decodes what the page sends: percent-encoded form
 * fields, and JSON bodies read through typed field readers. RouteRequest tries the page's own
 * files first, then the fixed API paths, then a plan path whose last segment is a percent-decoded
 * name. Each reader answers malformed input with false; the JSON readers also set a reason for the
 * page.
 */
#include "headless/web_request.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>
#include <cmath>

namespace {

// One fixed API path, the route it names, and whether GET (HEAD too) and POST may reach it.
struct ApiPath
{
    const char* path;
    WebRoute route;
    bool get;
    bool post;
};

constexpr ApiPath kApi[] = {
    { "/api/session", WebRoute::Session, true, false },
    { "/api/login", WebRoute::Login, false, true },
    { "/api/logout", WebRoute::Logout, false, true },
    { "/api/state", WebRoute::State, true, false },
    { "/api/log", WebRoute::Log, true, false },
    { "/api/history", WebRoute::History, true, false },
    { "/api/run", WebRoute::Run, false, true },
    { "/api/auto-sign-in", WebRoute::AutoSignIn, false, true },
    { "/api/robot", WebRoute::Robot, false, true },
    { "/api/robot/test", WebRoute::RobotTest, false, true },
    { "/api/sign-in", WebRoute::SignIn, true, true },
    { "/api/sign-in/code", WebRoute::SignInCode, false, true },
    { "/api/sign-in/picture", WebRoute::SignInPicture, false, true },
    { "/api/plans", WebRoute::Plans, true, true },
    { "/api/delete-plan", WebRoute::DeletePlan, false, true },
    { "/api/time-nodes", WebRoute::TimeNodes, false, true },
    { "/api/planned-count", WebRoute::PlannedCount, false, true },
    { "/api/calculator", WebRoute::Calculator, true, true },
    { "/api/listings", WebRoute::Listings, false, true },
};

// The page's files; nothing else is served.
constexpr const char* kPageFiles[] = { "index.html", "app.js", "app.css", "icon.svg" };

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-decoding that refuses a broken escape instead of passing it through.
bool percentDecode(const QByteArray& in, bool plusIsSpace, QString* out)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '%') {
            // A percent sign needs two hex digits after it: "%4" at the end, or "%zz", fails the
            // whole decode.
            if (i + 2 >= in.size() || !isHexDigit(in.at(i + 1)) || !isHexDigit(in.at(i + 2)))
                return false;
            // Decodes bytes, not characters: "%C3%A9" gives two bytes, which the UTF-8 decoding
            // below turns into one character.
            bytes.append(char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0)));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    // Decoding is checked for errors, so bytes that are not valid UTF-8 make the decode fail
    // instead of becoming replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = utf8.decode(bytes);
    return !utf8.hasError();
}

} // namespace

RoutedRequest RouteRequest(const QByteArray& method, const QByteArray& path)
{
    RoutedRequest routed;
    // HEAD is routed as GET; the connection drops the body when it answers.
    const bool get = method == "GET" || method == "HEAD";
    const bool post = method == "POST";
    const auto pageFile = [&routed, get](const QString& file) {
        routed.route = get ? WebRoute::PageFile : WebRoute::MethodNotAllowed;
        if (get)
            routed.argument = file;
        return routed;
    };
    if (path == "/" || path == "/index.html")
        return pageFile(QStringLiteral("index.html"));
    for (const char* file : kPageFiles) {
        if (path == QByteArray("/") + file)
            return pageFile(QString::fromLatin1(file));
    }
    for (const ApiPath& api : kApi) {
        if (path != api.path)
            continue;
        if ((get && api.get) || (post && api.post)) {
            routed.route = api.route;
            // A GET on a path that takes both methods, such as /api/plans, stays unmarked.
            routed.changes = post;
        } else {
            // A known path with the wrong method is MethodNotAllowed, not NotFound.
            routed.route = WebRoute::MethodNotAllowed;
        }
        return routed;
    }
    static const QByteArray planPrefix = "/api/plans/";
    // The size check keeps "/api/plans/" itself, with nothing after it, out of this branch, so it
    // stays NotFound.
    if (path.startsWith(planPrefix) && path.size() > planPrefix.size()) {
        QString name;
        // A plan's name is any text but a slash: "a/b" would name another path.
        if (path.indexOf('/', planPrefix.size()) >= 0 || !percentDecode(path.mid(planPrefix.size()), false, &name)
            || name.isEmpty())
            return routed;
        // Only GET (or HEAD) reads a plan here; saving and deleting go through /api/plans and
        // /api/delete-plan.
        routed.route = get ? WebRoute::Plan : WebRoute::MethodNotAllowed;
        routed.argument = name;
        return routed;
    }
    return routed;
}

bool ParseFormFields(const QByteArray& text, QHash<QString, QString>* fields)
{
    fields->clear();
    if (text.isEmpty())
        return true;
    // Example: "a=1&a=2&b&&c=x%20y" gives a as 1 (the first is kept), b as empty and c as "x y";
    // the empty piece between && is skipped.
    const QList<QByteArray> pieces = text.split('&');
    for (const QByteArray& piece : pieces) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        QString key;
        QString value;
        // Without '=' the whole piece is the key and the value stays empty.
        if (!percentDecode(equals < 0 ? piece : piece.left(equals), true, &key)
            || (equals >= 0 && !percentDecode(piece.mid(equals + 1), true, &value)))
            return false;
        if (!fields->contains(key))
            fields->insert(key, value);
    }
    return true;
}

bool ParseJsonObject(const QByteArray& body, QJsonObject* object, QString* why, qsizetype maxBytes)
{
    if (body.size() > maxBytes) {
        *why = QStringLiteral("请求内容过大");
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is not an object, such as an array or a bare number, is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("请求格式错误");
        return false;
    }
    *object = document.object();
    return true;
}

bool TextField(const QJsonObject& object, const QString& key, qsizetype maxChars, QString* value, QString* why)
{
    const QJsonValue field = object.value(key);
    // Absent and null both read as empty text and succeed.
    if (field.isUndefined() || field.isNull()) {
        value->clear();
        return true;
    }
    if (!field.isString()) {
        *why = QStringLiteral("请求格式错误：") + key;
        return false;
    }
    *value = field.toString();
    if (value->size() > maxChars) {
        *why = QStringLiteral("内容过长：") + key;
        return false;
    }
    return true;
}

bool IntegerField(const QJsonObject& object, const QString& key, qint64 min, qint64 max, qint64* value, QString* why)
{
    const QJsonValue field = object.value(key);
    bool ok = false;
    qint64 number = 0;
    if (field.isDouble()) {
        const double d = field.toDouble();
        // Range and wholeness are checked on the double before converting: 3.0 passes as 3, 3.5
        // fails, and NaN fails every comparison.
        ok = d >= double(min) && d <= double(max) && d == std::floor(d);
        number = ok ? qint64(d) : 0;
    } else if (field.isString()) {
        // Text is trimmed first, so " 42 " reads as 42; the range check below covers both kinds.
        number = field.toString().trimmed().toLongLong(&ok);
    }
    if (!ok || number < min || number > max) {
        *why = QStringLiteral("请求格式错误：") + key;
        return false;
    }
    *value = number;
    return true;
}

bool BoolField(const QJsonObject& object, const QString& key, bool* value, QString* why)
{
    const QJsonValue field = object.value(key);
    // No conversion is made: the text "true" and the number 1 are refused, and an absent field
    // fails too.
    if (!field.isBool()) {
        *why = QStringLiteral("请求格式错误：") + key;
        return false;
    }
    *value = field.toBool();
    return true;
}
