// The chat robot's messages and answers over any input: any text goes into valid JSON
// and comes back unchanged, a cut text stays within what a robot takes, an accepted
// address is a plain http(s) one, and no answer is taken for success unless it says 0.

#include "fuzz_support.h"
#include "core/alerts/robot_message.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isPlainText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

void checkMessage(const QString& url, const QString& secret, const QString& text)
{
    const RobotRequest request = BuildRobotRequest(url, secret, text, 1741161600000);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(request.body, &error).object();
    FuzzCheck(error.error == QJsonParseError::NoError, "the body is JSON", QString::fromUtf8(request.body));
    const QString carried = RobotKindOf(url) == RobotKind::Feishu
        ? json.value(QStringLiteral("content")).toObject().value(QStringLiteral("text")).toString()
        : json.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
    // Lone surrogates cannot be written as UTF-8; every other text arrives as it was.
    if (QString::fromUtf8(text.toUtf8()) == text)
        FuzzCheck(carried == text, "the text arrives unchanged", carried);
    // The secret only signs: a WeCom or DingTalk body is the same without it.
    if (RobotKindOf(url) != RobotKind::Feishu)
        FuzzCheck(request.body == BuildRobotRequest(url, QString(), text, 1741161600000).body,
            "the secret changes nothing in the body", secret);
}

void checkFit(const QString& text)
{
    const QString fitted = FitRobotText(text);
    FuzzCheck(fitted.toUtf8().size() <= kMaxRobotTextBytes, "a fitted text is within the limit", fitted);
    FuzzCheck(fitted == text || (fitted.endsWith(QStringLiteral("…")) && text.startsWith(fitted.chopped(1))),
        "a fitted text is the text or its start and a mark", fitted);
}

void checkUrl(const QString& url)
{
    if (!IsValidRobotUrl(url))
        return;
    FuzzCheck(url.size() <= kMaxRobotUrlLength && isPlainText(url) && !url.contains(u' '),
        "an accepted address is one short line without blanks", url);
    FuzzCheck(url.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
            || url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive),
        "an accepted address is http or https", url);
}

void checkAnswer(int status, const QByteArray& body)
{
    const RobotAnswer answer = ReadRobotAnswer({ HttpEnd::Answered, status }, body);
    if (answer.ok) {
        const QJsonObject json = QJsonDocument::fromJson(body).object();
        const bool zero = json.value(QStringLiteral("errcode")).toDouble(-1) == 0
            || json.value(QStringLiteral("code")).toDouble(-1) == 0
            || json.value(QStringLiteral("StatusCode")).toDouble(-1) == 0;
        FuzzCheck(
            zero && status >= 200 && status < 300, "success is a 2xx answer whose code is 0", QString::fromUtf8(body));
        FuzzCheck(answer.failure.isEmpty(), "success has no failure text", answer.failure);
    } else {
        FuzzCheck(!answer.failure.isEmpty() && !answer.kind.isEmpty(), "a failure says what it is");
        // It goes into one log line.
        FuzzCheck(isPlainText(answer.failure) && answer.failure.size() < 1000,
            "a failure is one line of bounded length", answer.failure);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int status = in.ConsumeIntegralInRange<int>(0, 999);
    const QString url = FuzzText(in, 300);
    const QString secret = FuzzText(in, 80);
    const QByteArray rest = FuzzRest(in);
    const QString text = QString::fromUtf8(rest);

    checkUrl(url);
    checkFit(text);
    checkMessage(IsValidRobotUrl(url) ? url : QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=t"),
        secret, text);
    checkAnswer(status, rest);
    return 0;
}
