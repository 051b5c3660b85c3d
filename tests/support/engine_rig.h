#pragma once

// The whole engine around one store, one fake window and the simulated portal, signed in
// with the given account: what the engine's tests share. Header only, for tests that link
// the engine and the simulator.
#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/observed_refresher.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>

struct EngineRig
{
    EngineRig(const PortalAccount& portalAccount, const QDateTime& start)
        : clock(start)
        , account(portalAccount)
    {
        store.OpenPlanStore(dir.databasePath());
        sim.setAccounts({ account });
        QVERIFY(sim.start());
        hosts.AgentHost = sim.hostPort();
        hosts.LegacyAgentHost = sim.hostPort();
        hosts.PublicAgentHost = sim.hostPort();
        state.AgentId = account.agentId;
        const QString cookie = sim.signInCookie(account.user);
        http.cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(cookie.toUtf8()), QUrl(sim.baseUrl() + QStringLiteral("/")));
        refresher = std::make_unique<ObservedRefresher>(state, http, store, view, messages, hosts);
        loop = std::make_unique<RefreshRunLoop>(clock, store, view, *refresher, view);
    }

    // Saves the plan and lists it, as the plan editor and the window do.
    void addPlan(const RefreshPlan& plan)
    {
        QVERIFY(store.ReplacePlan(plan));
        view.addRow(plan.nick);
    }

    // Runs the loop until the clock reaches end; step runs after every wait.
    void runUntil(const QDateTime& end, const std::function<void()>& step = {})
    {
        clock.setOnWait([this, end, step] {
            if (step)
                step();
            if (clock.now() >= end)
                loop->Stop();
        });
        RunAndWait(*loop);
        clock.setOnWait({});
    }

    // Listing IDs of the refresh requests the portal received, in order.
    QStringList requests() const
    {
        QStringList ids;
        const QList<PortalRequest> all = sim.requests();
        for (const PortalRequest& r : all) {
            if (r.path.compare(QStringLiteral("/Magent/House/HouseListAction.aspx"), Qt::CaseInsensitive) == 0)
                ids.append(r.queryItem(QStringLiteral("houseid")));
        }
        return ids;
    }

    TempDataDir dir;
    FakeClock clock;
    PortalSession state;
    PlanStore store { clock };
    FakeEngineView view;
    FakeMessagePresenter messages;
    PortalSimulator sim;
    PortalAccount account;
    PortalHosts hosts;
    HttpClient http;
    std::unique_ptr<ObservedRefresher> refresher;
    std::unique_ptr<RefreshRunLoop> loop;
};
