/*
 * Stateless helpers for the chat robot: they fit a text to the size limit, check and mask its
 * address, tell the robot kind by host, build the signed JSON request and read its answer into a
 * success or a failure kind with a readable detail.
 */
#include "core/alerts/robot_message.h"

#include "core/base/text_helpers.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {

bool isPrintableAscii(const QString& text)
{
    // Only 0x21 to 0x7E pass, so spaces and control characters are refused; an empty text passes,
    // which lets an empty secret through.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

QByteArray hmacBase64(const QByteArray& key, const QByteArray& message)
{
    // HMAC-SHA256 of message under key, as Base64.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64();
}

// A robot's own words go into one log line or one label: no controls, not endless.
QString safeDetail(const QString& text)
{
    return LogSafeText(text, 120);
}

} // namespace

QString FitRobotText(const QString& text)
{
    if (text.toUtf8().size() <= kMaxRobotTextBytes)
        return text;
    const QString mark = QStringLiteral("…");
    // The mark "…" is three UTF-8 bytes and is reserved first; whole characters are then taken
    // while their bytes fit, a Chinese character counting three.
    const qsizetype budget = kMaxRobotTextBytes - mark.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is one character: never split it.
        const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(end, step).toUtf8().size();
        if (bytes + size > budget)
            break;
        bytes += size;
        end += step;
    }
    return text.left(end) + mark;
}

bool IsValidRobotUrl(const QString& url)
{
    if (url.isEmpty() || url.size() > kMaxRobotUrlLength || !isPrintableAscii(url))
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // The startsWith test requires the text itself to begin with the scheme and "://", beside what
    // QUrl parsed.
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !parsed.host().isEmpty() && url.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive);
}

bool IsValidRobotSecret(const QString& secret)
{
    return secret.size() <= kMaxRobotSecretLength && isPrintableAscii(secret);
}

QString MaskedRobotUrl(const QString& url)
{
    if (url.isEmpty())
        return {};
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return QStringLiteral("****");
    const auto mask = [](const QString& value) {
        // Example: access_token=abcdef1234567890 shows as ****7890; a value of eight characters or
        // fewer shows only ****.
        return value.size() <= 8 ? QStringLiteral("****") : QStringLiteral("****") + value.right(4);
    };
    QUrlQuery query(parsed);
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (auto& item : items)
        item.second = mask(item.second);
    query.setQueryItems(items);
    parsed.setQuery(query);
    QStringList pieces = parsed.path(QUrl::FullyEncoded).split(u'/');
    // A last path piece of 16 characters or more is masked the same way; user info and fragment
    // are dropped.
    if (!pieces.isEmpty() && pieces.last().size() >= 16)
        pieces.last() = mask(pieces.last());
    parsed.setPath(pieces.join(u'/'), QUrl::TolerantMode);
    parsed.setUserInfo({});
    parsed.setFragment({});
    return parsed.toString(QUrl::FullyEncoded);
}

RobotKind RobotKindOf(const QString& url)
{
    const QString host = QUrl(url).host().toLower();
    for (const QLatin1String domain : { QLatin1String("feishu.cn"), QLatin1String("larksuite.com") }) {
        // Matching the whole name or a dot before it keeps a host such as xfeishu.cn out.
        if (host == domain || host.endsWith(u'.' + domain))
            return RobotKind::Feishu;
    }
    return RobotKind::TextMsgType;
}

QString DingTalkSign(const QString& secret, qint64 timestampMs)
{
    const QByteArray key = secret.toUtf8();
    // Signs the timestamp, a newline and the secret with the secret as key, the timestamp in
    // milliseconds; the Base64 is percent-encoded because it goes into the query.
    const QByteArray sign = hmacBase64(key, QByteArray::number(timestampMs) + '\n' + key);
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(sign)));
}

QString FeishuSign(const QString& secret, qint64 timestampSeconds)
{
    // Here the key is the timestamp in seconds, a newline and the secret, and the signed message
    // is empty.
    return QString::fromLatin1(hmacBase64(QByteArray::number(timestampSeconds) + '\n' + secret.toUtf8(), {}));
}

RobotRequest BuildRobotRequest(const QString& url, const QString& secret, const QString& text, qint64 nowMs)
{
    RobotRequest request;
    request.url = url;
    QJsonObject message;
    if (RobotKindOf(url) == RobotKind::Feishu) {
        message.insert(QStringLiteral("msg_type"), QStringLiteral("text"));
        message.insert(QStringLiteral("content"), QJsonObject { { QStringLiteral("text"), text } });
        if (!secret.isEmpty()) {
            // Signed in the body with seconds, whereas the other kind signs its address with
            // milliseconds.
            const qint64 seconds = nowMs / 1000;
            message.insert(QStringLiteral("timestamp"), QString::number(seconds));
            message.insert(QStringLiteral("sign"), FeishuSign(secret, seconds));
        }
    } else {
        message.insert(QStringLiteral("msgtype"), QStringLiteral("text"));
        message.insert(QStringLiteral("text"), QJsonObject { { QStringLiteral("content"), text } });
        if (!secret.isEmpty()) {
            // Before a fragment, if the address has one.
            const qsizetype hash = url.indexOf(u'#');
            QString base = hash < 0 ? url : url.left(hash);
            base += (base.contains(u'?') ? u'&' : u'?') + QStringLiteral("timestamp=") + QString::number(nowMs)
                + QStringLiteral("&sign=") + DingTalkSign(secret, nowMs);
            request.url = base;
        }
    }
    request.body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return request;
}

RobotAnswer ReadRobotAnswer(const HttpOutcome& outcome, const QByteArray& body)
{
    RobotAnswer answer;
    // kind is what ChatRobot logs once; failure is the kind plus the robot's own detail when there
    // is one.
    auto fail = [&answer](const QString& kind, const QString& detail = {}) {
        answer.kind = kind;
        answer.failure = detail.isEmpty() ? kind : kind + QStringLiteral("：") + detail;
        return answer;
    };
    switch (outcome.end) {
    case HttpEnd::Answered:
        break;
    case HttpEnd::TimedOut:
        return fail(QStringLiteral("超时"));
    case HttpEnd::ConnectFailed:
        return fail(QStringLiteral("连接失败"));
    case HttpEnd::ConnectionLost:
        return fail(QStringLiteral("连接中断"));
    case HttpEnd::NothingReceived:
        return fail(QStringLiteral("没有应答"));
    case HttpEnd::BadAnswer:
        return fail(QStringLiteral("应答无法识别"));
    case HttpEnd::TooManyRedirects:
        return fail(QStringLiteral("重定向过多"));
    case HttpEnd::NotSent:
    case HttpEnd::Abandoned:
        return fail(QStringLiteral("未发送"));
    }

    const QJsonObject json = QJsonDocument::fromJson(body).object();
    // The first of these names holding a number decides; success needs it to be 0 and the HTTP
    // status to be in 200 to 299.
    for (const QLatin1String name : { QLatin1String("errcode"), QLatin1String("code"), QLatin1String("StatusCode") }) {
        const QJsonValue code = json.value(name);
        if (!code.isDouble())
            continue;
        if (code.toDouble() == 0 && outcome.status >= 200 && outcome.status < 300) {
            answer.ok = true;
            return answer;
        }
        QString message = json.value(QLatin1String("errmsg")).toString();
        if (message.isEmpty())
            message = json.value(QLatin1String("msg")).toString();
        if (message.isEmpty())
            message = json.value(QLatin1String("StatusMessage")).toString();
        // Example: errcode 310000 with an errmsg gives the kind "错误 310000", so each distinct code
        // is logged once.
        return fail(QStringLiteral("错误 ") + QString::number(code.toInteger()), safeDetail(message));
    }
    // Without a numeric code, a non-2xx status names the failure; a 2xx body with no code is
    // unrecognized and shows its first 200 bytes.
    if (outcome.status < 200 || outcome.status >= 300)
        return fail(QStringLiteral("HTTP ") + QString::number(outcome.status));
    return fail(QStringLiteral("应答无法识别"), safeDetail(QString::fromUtf8(body.left(200))));
}
