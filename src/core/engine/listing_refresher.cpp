#include "core/engine/listing_refresher.h"

#include "core/base/app_state.h"
#include "core/base/message_presenter.h"
#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"
#include "core/engine/engine_view.h"
#include "core/engine/run_observer.h"
#include "core/http/answer_text.h"
#include "core/http/http_request.h"
#include "core/store/plan_store.h"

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

ListingRefresher::ListingRefresher(AppState& state, HttpClient& http, PlanStore& store, EngineView& view,
    MessagePresenter& messages, const PortalHosts& hosts)
    : m_state(state)
    , m_http(http)
    , m_store(store)
    , m_view(view)
    , m_messages(messages)
    , m_hosts(hosts)
{ }

QString ListingRefresher::RefreshListing(const QString& listingId)
{
    HttpOutcome outcome;
    HttpOptions options;
    options.timeoutSeconds = m_timeoutSeconds;
    options.outcome = &outcome;
    QString headers;
    options.responseHeaders = &headers;
    const QByteArray body = HttpRequest(m_http, RefreshUrl(m_hosts.AgentHost, m_state.AgentId, listingId), options);
    const QString answer = AnswerText(body, headers);
    // Checked first: a page asking for a sign-in counts as not signed in whatever else it holds.
    if (answer.contains(QStringLiteral("请先登录"))) {
        const SignInRenewal renewal = m_renew ? m_renew() : SignInRenewal::Off;
        // The renewer bounds how often it signs in again, so this ends.
        if (renewal == SignInRenewal::Renewed)
            return RefreshListing(listingId);
        if (renewal == SignInRenewal::Failed) {
            m_state.RunFlag = 0;
            return QStringLiteral("未登录账号");
        }
        if (m_observer)
            m_observer->signInLost();
        m_messages.showMessage(QStringLiteral("您未登录账号"));
        m_state.RunFlag = 0;
        return QStringLiteral("未登录账号");
    }
    if (answer.contains(QStringLiteral("('刷新成功！")))
        return QStringLiteral("刷新成功");
    // An alert with an empty text is still the portal's own (empty) message.
    const qsizetype start = answer.indexOf(QStringLiteral("('"));
    if (start >= 0 && answer.indexOf(u'\'', start + 2) >= 0)
        return TextBetween(answer, QStringLiteral("('"), QStringLiteral("'"));
    return failureCause(outcome, body);
}

void ListingRefresher::RecordRefreshSuccess(const QString& nick)
{
    m_store.IncrementDailyTotal();
    m_view.setStatusPanel(2, QStringLiteral("今日发布:") + QString::number(m_store.ReadDailyTotal()));
    const int today = m_store.IncrementPlanToday(nick);
    m_view.ShowPlanToday(nick, today);
    if (m_observer)
        m_observer->refreshRecorded(nick);
}
