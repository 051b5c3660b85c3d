// The child of the crash test: the program's run loop on data.mdb against the portal
// simulator, running until it is killed. Each wait between passes moves the clock on by
// a minute, so every pass meets a node of the plan and serves a batch.
//
// Arguments: database path, portal host:port, agent ID, sign-in cookie "name=value".
#include "core/base/clock.h"
#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/run_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

class MinuteClock final : public Clock
{
public:
    QDateTime now() const override
    {
        return m_now;
    }
    void callAfter(QObject* context, int ms, std::function<void()> fn) override
    {
        QTimer::singleShot(qMin(ms, 5), context, [this, fn = std::move(fn)] {
            m_now = m_now.addSecs(60);
            fn();
        });
    }

private:
    QDateTime m_now { QDate(2026, 3, 5), QTime(0, 0) };
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    MinuteClock clock;
    PortalSession state;
    state.AgentId = args.at(3);
    PortalHosts hosts;
    hosts.AgentHost = args.at(2);
    hosts.LegacyAgentHost = args.at(2);
    hosts.PublicAgentHost = args.at(2);
    PlanStore store(clock);
    if (!store.OpenPlanStore(args.at(1)))
        return 3;
    HttpClient http;
    http.cookieJar().setCookiesFromUrl(
        QNetworkCookie::parseCookies(args.at(4).toUtf8()), QUrl(QStringLiteral("http://") + args.at(2) + u'/'));
    FakeEngineView view;
    for (const RefreshPlan& plan : store.ListPlans())
        view.addRow(plan.nick);
    FakeMessagePresenter messages;
    ListingRefresher refresher(state, http, store, view, messages, hosts);
    RefreshRunLoop loop(clock, store, view, refresher, view);
    std::fputs("running\n", stdout);
    std::fflush(stdout);
    RunAndWait(loop);
    return 0;
}
