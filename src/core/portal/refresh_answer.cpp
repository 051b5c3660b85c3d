#include "core/portal/refresh_answer.h"

#include "core/base/text_helpers.h"
#include "core/http/answer_text.h"
#include "core/http/http_request.h"

namespace {

// Why a refresh brought no portal message, for the log line: the cause in full-width
// brackets, or empty when there is none to tell.
QString failureCause(const HttpOutcome& outcome, const QByteArray& body)
{
    switch (outcome.end) {
    case HttpEnd::Answered:
        if (outcome.status < 200 || outcome.status > 299)
            return QStringLiteral("（HTTP ") + QString::number(outcome.status) + QStringLiteral("）");
        return body.trimmed().isEmpty() ? QStringLiteral("（空白应答）") : QStringLiteral("（应答无法识别）");
    case HttpEnd::TimedOut:
        return QStringLiteral("（超时）");
    case HttpEnd::ConnectFailed:
        return QStringLiteral("（连接失败）");
    case HttpEnd::ConnectionLost:
        return QStringLiteral("（连接中断）");
    case HttpEnd::NothingReceived:
        return QStringLiteral("（空白应答）");
    case HttpEnd::BadAnswer:
        return QStringLiteral("（应答无法识别）");
    case HttpEnd::TooManyRedirects:
        return QStringLiteral("（重定向过多）");
    case HttpEnd::NotSent:
    case HttpEnd::Abandoned:
        break;
    }
    return {};
}

} // namespace

QString RefreshUrl(const QString& agentHost, const QString& agentId, const QString& listingId)
{
    QString url = QStringLiteral("http://") + agentHost
        + QStringLiteral("/Magent/House/HouseListAction.aspx?businesstype=cs&page=1&pagesize=20&flag=1"
                         "&agentid=[agent]&mendianID=0&action=refhouse&houseid=[id]"
                         "&pageurl=%2fmagent%2fhouse%2fhouselist.aspx%3fbusinesstype%3dcs%26page%3d1"
                         "%26pagesize%3d20%26flag%3d1");
    url.replace(QStringLiteral("[agent]"), agentId);
    url.replace(QStringLiteral("[id]"), listingId);
    return url;
}

RefreshAnswer ReadRefreshAnswer(const QByteArray& body, const QString& headers, const HttpOutcome& outcome)
{
    const QString answer = AnswerText(body, headers);
    if (answer.contains(QStringLiteral("请先登录")))
        return { RefreshAnswer::Kind::SignedOut, QStringLiteral("未登录账号") };
    if (answer.contains(QStringLiteral("('刷新成功！")))
        return { RefreshAnswer::Kind::Confirmed, QStringLiteral("刷新成功") };
    // An alert with an empty text is still the portal's own (empty) message.
    const qsizetype start = answer.indexOf(QStringLiteral("('"));
    if (start >= 0 && answer.indexOf(u'\'', start + 2) >= 0) {
        const QString message = TextBetween(answer, QStringLiteral("('"), QStringLiteral("'"));
        // A message in a charset other than the one the page declared is no message.
        if (!message.contains(QChar::ReplacementCharacter))
            return { RefreshAnswer::Kind::PortalMessage, message };
    }
    if (outcome.end == HttpEnd::TimedOut)
        return { RefreshAnswer::Kind::TimedOut, failureCause(outcome, body) };
    return { RefreshAnswer::Kind::Unreadable, failureCause(outcome, body) };
}
