#pragma once

#include "core/http/http_request.h"

#include <QByteArray>
#include <QString>

// A chat group's robot (WeCom, DingTalk, Feishu): a URL that takes a JSON POST and shows
// its text in the group.

// Longest robot address taken; real ones are a few hundred characters.
constexpr int kMaxRobotUrlLength = 2048;
constexpr int kMaxRobotSecretLength = 256;

// The longest text a message carries, in UTF-8 bytes: WeCom's robots refuse more than
// 2,048, and a refused message would only be tried again and dropped.
constexpr int kMaxRobotTextBytes = 2000;

// The text cut to kMaxRobotTextBytes at a character boundary, "…" marking the cut.
QString FitRobotText(const QString& text);

enum class RobotKind {
    TextMsgType, // {"msgtype":"text","text":{"content":…}}: WeCom, DingTalk and any other host
    Feishu, // {"msg_type":"text","content":{"text":…}}: Feishu and Lark
};

// An http(s) address with a host, printable ASCII without blanks, at most
// kMaxRobotUrlLength characters. Anything else is refused before it is stored or used.
bool IsValidRobotUrl(const QString& url);
// Empty, or printable ASCII without blanks up to kMaxRobotSecretLength characters (it is
// one line of pz.ini and a key of the signature).
bool IsValidRobotSecret(const QString& secret);
// The robot's address for showing: the key it carries (query values, a webhook's long
// last path piece) replaced by "****" and its last four characters.
QString MaskedRobotUrl(const QString& url);

RobotKind RobotKindOf(const QString& url);

// DingTalk's "加签": Base64 of HMAC-SHA256 over "timestamp\nsecret" keyed with the secret,
// then URL-encoded. timestampMs: milliseconds since the epoch, as the robot expects.
QString DingTalkSign(const QString& secret, qint64 timestampMs);
// Feishu's signature: Base64 of HMAC-SHA256 over nothing, keyed with "timestamp\nsecret"
// (timestamp in seconds); not URL-encoded, it travels in the JSON body.
QString FeishuSign(const QString& secret, qint64 timestampSeconds);

// One POST to a robot: where it goes and what it carries.
struct RobotRequest
{
    QString url;
    QByteArray body; // UTF-8 JSON
};

// The text message for the robot at url, signed when a secret is given (DingTalk: the
// timestamp and sign query parameters; Feishu: timestamp and sign in the body). The text
// goes into the JSON through the JSON writer, whatever it holds.
RobotRequest BuildRobotRequest(const QString& url, const QString& secret, const QString& text, qint64 nowMs);

// What a robot answered.
struct RobotAnswer
{
    bool ok = false;
    // What went wrong, for the dialog and the log: "错误 310000：…", "HTTP 500", "超时", …
    QString failure;
    // The same failure without its changing details, to tell the log once per kind.
    QString kind;
};

// errcode (WeCom, DingTalk) or code / StatusCode (Feishu) 0 is success; any other
// answer, an HTTP error or no answer at all is a failure.
RobotAnswer ReadRobotAnswer(const HttpOutcome& outcome, const QByteArray& body);
