/*
 * Sends the portal's refresh request for one listing at a time and turns its answer, through
 * ReadRefreshAnswer, into the result text handed to the stored done callback. A signed-out answer
 * goes to the optional renewer: a renewed sign-in sends the same listing again with the same done,
 * while the other outcomes end with a result text, and some also drop the run flag. m_turn numbers
 * each request, and abort or a new request raises it, so answers and renewal callbacks of a
 * request given up are dropped. RecordRefreshSuccess writes a counted success to the store, the
 * view and the observer.
 */
#include "core/engine/listing_refresher.h"

#include "core/base/message_presenter.h"
#include "core/base/portal_hosts.h"
#include "core/engine/engine_view.h"
#include "core/engine/run_control.h"
#include "core/engine/run_observer.h"
#include "core/http/http_request.h"
#include "core/portal/portal_session.h"
#include "core/portal/refresh_answer.h"
#include "core/store/plan_store.h"

#include <utility>

ListingRefresher::ListingRefresher(PortalSession& state, HttpClient& http, PlanStore& store, EngineView& view,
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
    // abort already raised m_turn, so this request's number is one past that; any older callback
    // compares unequal.
    const quint64 turn = ++m_turn;
    HttpOptions options;
    options.timeoutSeconds = m_timeoutSeconds;
    auto* request = new HttpPendingRequest(
        m_http, RefreshUrl(m_hosts.AgentHost, m_state.AgentId, listingId), options, &m_context);
    m_pending = request;
    QObject::connect(request, &HttpPendingRequest::finished, &m_context, [this, request, listingId, turn] {
        request->deleteLater();
        // A request superseded or aborted still finishes here, but only its deletion happens.
        if (turn != m_turn)
            return;
        // Cleared before answered, so a done that starts the next listing does not abort this
        // finished request.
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
    const RefreshAnswer answer = ReadRefreshAnswer(body, headers, outcome);
    if (answer.kind != RefreshAnswer::Kind::SignedOut) {
        finish(answer.text);
        return;
    }
    const auto signedOut = [this] {
        if (m_observer)
            m_observer->signInLost();
        // The run ends after the box, as the person who closes it expects.
        m_messages.showMessageThen(QStringLiteral("您未登录账号"), [this, life = life(), turn = m_turn] {
            if (life.expired() || turn != m_turn)
                return;
            dropRunFlag();
            finish(QStringLiteral("未登录账号"));
        });
    };
    if (!m_renew) {
        signedOut();
        return;
    }
    // A RefreshListing or abort before the renewer answers raises m_turn, and the renewal's answer
    // is then ignored.
    const quint64 turn = m_turn;
    // The renewal may answer after this refresher has gone (the program closing while
    // it signs in): the answer is then dropped.
    m_renew([this, life = life(), turn, listingId, signedOut](SignInRenewal renewal) {
        if (life.expired() || turn != m_turn)
            return;
        switch (renewal) {
        case SignInRenewal::Renewed:
            // The renewer bounds how often it signs in again, so this ends.
            RefreshListing(listingId, std::exchange(m_done, nullptr));
            return;
        case SignInRenewal::Failed:
            dropRunFlag();
            finish(QStringLiteral("未登录账号"));
            return;
        // Unlike Failed, the run flag stays up and only this listing fails.
        case SignInRenewal::Unreachable:
            finish(QStringLiteral("（连接失败）"));
            return;
        case SignInRenewal::Off:
            signedOut();
            return;
        }
    });
}

void ListingRefresher::RecordRefreshSuccess(const QString& nick)
{
    m_store.IncrementDailyTotal();
    // Panel 2 shows the total as read back from the store after the increment.
    m_view.setStatusPanel(2, QStringLiteral("今日发布:") + QString::number(m_store.ReadDailyTotal()));
    const int today = m_store.IncrementPlanToday(nick);
    m_view.ShowPlanToday(nick, today);
    if (m_observer)
        m_observer->refreshRecorded(nick);
}
