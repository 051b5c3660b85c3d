#include "core/engine/listing_refresher.h"

#include "core/base/app_state.h"
#include "core/base/message_presenter.h"
#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"
#include "core/engine/engine_view.h"
#include "core/engine/run_control.h"
#include "core/engine/run_observer.h"
#include "core/http/answer_text.h"
#include "core/http/http_request.h"
#include "core/store/plan_store.h"

#include <utility>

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

ListingRefresher::~ListingRefresher()
{
    abort();
}

void ListingRefresher::abort()
{
    ++m_turn;
    m_done = nullptr;
    if (m_pending) {
        m_pending->abort();
        m_pending->deleteLater();
    }
}

void ListingRefresher::RefreshListing(const QString& listingId, Done done)
{
    abort();
    m_done = std::move(done);
    const quint64 turn = ++m_turn;
    HttpOptions options;
    options.timeoutSeconds = m_timeoutSeconds;
    auto* request = new HttpPendingRequest(
        m_http, RefreshUrl(m_hosts.AgentHost, m_state.AgentId, listingId), options, &m_context);
    m_pending = request;
    QObject::connect(request, &HttpPendingRequest::finished, &m_context, [this, request, listingId, turn] {
        request->deleteLater();
        if (turn != m_turn)
            return;
        m_pending = nullptr;
        answered(listingId, request->body(), request->responseHeaders(), request->outcome());
    });
}

void ListingRefresher::finish(const QString& result)
{
    // done may start the next listing: it is taken first.
    Done done = std::exchange(m_done, nullptr);
    if (done)
        done(result);
}

void ListingRefresher::dropRunFlag()
{
    if (m_control)
        m_control->endRun();
}

void ListingRefresher::answered(
    const QString& listingId, const QByteArray& body, const QString& headers, const HttpOutcome& outcome)
{
    const QString answer = AnswerText(body, headers);
    // Checked first: a page asking for a sign-in counts as not signed in whatever else it holds.
    if (answer.contains(QStringLiteral("请先登录"))) {
        const auto signedOut = [this] {
            if (m_observer)
                m_observer->signInLost();
            m_messages.showMessage(QStringLiteral("您未登录账号"));
            dropRunFlag();
            finish(QStringLiteral("未登录账号"));
        };
        if (!m_renew) {
            signedOut();
            return;
        }
        const quint64 turn = m_turn;
        m_renew([this, turn, listingId, signedOut](SignInRenewal renewal) {
            if (turn != m_turn)
                return;
            // The renewer bounds how often it signs in again, so this ends.
            if (renewal == SignInRenewal::Renewed) {
                RefreshListing(listingId, std::exchange(m_done, nullptr));
                return;
            }
            if (renewal == SignInRenewal::Failed) {
                dropRunFlag();
                finish(QStringLiteral("未登录账号"));
                return;
            }
            if (renewal == SignInRenewal::Unreachable) {
                finish(QStringLiteral("（连接失败）"));
                return;
            }
            signedOut();
        });
        return;
    }
    if (answer.contains(QStringLiteral("('刷新成功！"))) {
        finish(QStringLiteral("刷新成功"));
        return;
    }
    // An alert with an empty text is still the portal's own (empty) message.
    const qsizetype start = answer.indexOf(QStringLiteral("('"));
    if (start >= 0 && answer.indexOf(u'\'', start + 2) >= 0) {
        finish(TextBetween(answer, QStringLiteral("('"), QStringLiteral("'")));
        return;
    }
    finish(failureCause(outcome, body));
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
