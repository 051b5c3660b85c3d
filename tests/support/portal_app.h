#pragma once

// The whole program on the portal simulator, signed in, with plan P due at 08:00 of the
// fake clock's day: where most tests of the running program start.
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/run_wait.h"

#include <QNetworkCookie>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <functional>

// What PortalApp is made with.
struct PortalAppSetup
{
    QStringList listings { QStringLiteral("101") }; // the account's sale listings
    QString planIds = QStringLiteral("101"); // plan P's listings
    QString times = QStringLiteral("08:00"); // plan P's nodes
    // Written to pz.ini before the program starts.
    std::function<void(SettingsFile&)> settings;
};

struct PortalApp
{
    using Setup = PortalAppSetup;

    explicit PortalApp(const Setup& setup = {})
        : fixture(true, hostsOf(sim))
    {
        account.saleIds = setup.listings;
        sim.setAccounts({ account });
        {
            PlanStore store(fixture.clock);
            store.OpenPlanStore(fixture.dir.databasePath());
            RefreshPlan p;
            p.nick = QStringLiteral("P");
            p.id = setup.planIds;
            p.times = setup.times;
            p.sort = QStringLiteral("1");
            p.sort1 = QStringLiteral("1");
            store.InsertPlan(p);
        }
        if (setup.settings)
            setup.settings(fixture.app->settings());
        started = fixture.app->start();
        fixture.app->session().AgentId = account.agentId;
        fixture.app->http().cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
    }
    static PortalHosts hostsOf(PortalSimulator& s)
    {
        s.start();
        return { s.hostPort(), s.hostPort(), s.hostPort() };
    }
    MainWindow* window() const
    {
        return fixture.app->mainWindow();
    }
    // "开始操作", and "停止" once the clock has passed stopAt.
    void runUntil(const QTime& stopAt)
    {
        fixture.clock.setOnWait([this, stopAt] {
            if (fixture.clock.now().time() >= stopAt)
                fixture.app->runLoop()->stop();
        });
        QTest::mouseClick(window()->startButton(), Qt::LeftButton);
        WaitForRunEnd(*fixture.app->runLoop());
        fixture.clock.setOnWait({});
    }
    // The listings the portal was asked to refresh, in order.
    QStringList refreshedIds() const
    {
        QStringList ids;
        for (const PortalRequest& r : sim.requests()) {
            if (r.queryItem(QStringLiteral("action")) == u"refhouse")
                ids.append(r.queryItem(QStringLiteral("houseid")));
        }
        return ids;
    }

    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    AppFixture fixture;
    bool started = false;
};
