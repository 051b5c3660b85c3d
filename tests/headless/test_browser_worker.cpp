// The browser engine of the program with no screen lives in a helper process: started
// for a list page, ended when idle, never loaded into the program itself, and a helper
// that dies mid-read is told, not waited for.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_urls.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_server.h"
#include "headless/worker_browser_session.h"
#include "portal_simulator.h"
#include "support/headless_fixture.h"
#include "support/web_client.h"

#include <QFile>
#include <QNetworkCookie>
#include <QTest>
#include <csignal>
#include <optional>

namespace {

bool engineLoadedHere()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

} // namespace

class TestBrowserWorker : public QObject
{
    Q_OBJECT
private slots:
    void readsListPagesAndEndsWhenIdle()
    {
        PortalSimulator sim;
        QVERIFY(sim.start());
        PortalAccount account = PortalSimulator::demoAccount();
        sim.setAccounts({ account });
        HeadlessFixture h({ sim.hostPort(), sim.hostPort(), sim.hostPort() });
        QVERIFY2(h.start(), qPrintable(h.why));
        HeadlessProgram& program = *h.program;
        const HeadlessProgram::Setup& setup = h.setup;
        // Signed in before: the kept cookie, which the helper's browser is handed.
        program.core().http().cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
        auto* browser = dynamic_cast<WorkerBrowserSession*>(program.core().portal().browserSession());
        QVERIFY(browser);
        browser->setIdleMs(300);
        QVERIFY(!browser->workerRunning());

        std::optional<ListingPage> read;
        browser->readListingPage(AgentSaleListUrl(setup.hosts), [&read](const ListingPage& page) { read = page; });
        QVERIFY(browser->workerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 60000);
        QCOMPARE(read->failure, QString());
        QVERIFY(!read->rows.isEmpty());
        QCOMPARE(read->rows.first().id, account.saleIds.first());
        QVERIFY(read->rows.first().text.contains(account.saleIds.first()));
        for (const ListingPage::Row& row : std::as_const(read->rows))
            QVERIFY2(account.saleIds.contains(row.id), qPrintable(row.id));
        QVERIFY(read->pages.contains(2));
        QVERIFY(!engineLoadedHere());

        // Nothing more to do: the helper, and the engine with it, goes.
        QTRY_VERIFY_WITH_TIMEOUT(!browser->workerRunning(), 30000);

        // Killed during a read, it is told at once; the next read starts a new one.
        sim.setResponseDelay(5000);
        read.reset();
        browser->readListingPage(AgentSaleListUrl(setup.hosts), [&read](const ListingPage& page) { read = page; });
        const qint64 pid = browser->workerProcessId();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 30000);
        QCOMPARE(read->failure, QStringLiteral("内置浏览器意外退出"));
        sim.setResponseDelay(0);
        read.reset();
        browser->readListingPage(AgentRentListUrl(setup.hosts), [&read](const ListingPage& page) { read = page; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 60000);
        QCOMPARE(read->failure, QString());
        QCOMPARE(read->rows.first().id, account.rentIds.first());
        QVERIFY(browser->workerProcessId() != pid);
    }

    // 掉线自动登录 on a box with no screen: the portal ends the sign-in, the run signs in
    // again through the helper's browser with the remembered account, the cookies it gets
    // come back into the program's jar, and the node is served under the same agent.
    void autoSignInThroughTheHelper()
    {
        PortalSimulator sim;
        QVERIFY(sim.start());
        const PortalAccount account = PortalSimulator::demoAccount();
        sim.setAccounts({ account });
        HeadlessFixture h({ sim.hostPort(), sim.hostPort(), sim.hostPort() });
        QVERIFY2(h.start(), qPrintable(h.why));
        HeadlessProgram& program = *h.program;
        FakeClock& clock = h.clock;
        ProgramCore& core = program.core();
        core.settings().WriteSetting(RememberedAccountSection, RememberedUserKey, account.user);
        core.settings().WriteSetting(RememberedAccountSection, RememberedPassKey, account.password);
        QVERIFY(core.autoSignIn().setOn(true));
        RefreshPlan plan;
        plan.nick = QStringLiteral("P");
        plan.id = account.saleIds.first();
        plan.times = QStringLiteral("08:00");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(core.store().ReplacePlan(plan));
        core.planList().reload();
        // Signed in yesterday; the portal has ended that sign-in since.
        core.session().AgentId = account.agentId;
        QVERIFY(core.http().cookieJar().cookies().isEmpty());

        clock.setOnWait([&] {
            if (clock.now() >= QDateTime(QDate(2026, 3, 5), QTime(8, 1)))
                core.runLoop()->stop();
        });
        core.runLoop()->start();
        QTRY_VERIFY_WITH_TIMEOUT(!core.runLoop()->isRunning(), 120000);
        clock.setOnWait({});
        QCOMPARE(sim.refreshCount(plan.id), 1);
        QCOMPARE(core.store().ReadDailyTotal(), 1);
        QCOMPARE(core.session().AgentId, account.agentId);
        QVERIFY(!core.http().cookieJar().cookies().isEmpty());
        const QString log = core.keptLog()->readDay(QDate(2026, 3, 5));
        QVERIFY2(log.contains(QStringLiteral("网站登录已失效，正在自动登录")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("自动登录成功，继续刷新")), qPrintable(log));
        QVERIFY(!engineLoadedHere());
    }

    // Not signed in, the portal answers the list page with "请先登录": the picker says so
    // instead of showing an empty list.
    void listPageWithoutSignIn()
    {
        PortalSimulator sim;
        QVERIFY(sim.start());
        HeadlessFixture h({ sim.hostPort(), sim.hostPort(), sim.hostPort() });
        QVERIFY2(h.start(), qPrintable(h.why));
        HeadlessProgram& program = *h.program;
        WebClient web(program.server()->port());
        QVERIFY(web.openSession());
        const WebAnswer answer = web.post(
            "/api/listings", { { QStringLiteral("kind"), QStringLiteral("cs") }, { QStringLiteral("page"), 1 } });
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.error(), QStringLiteral("您未登录账号，请先登录网站"));
        QCOMPARE(web.post("/api/listings", { { QStringLiteral("kind"), QStringLiteral("xx") } }).status, 400);
        QCOMPARE(web.post("/api/listings",
                        { { QStringLiteral("kind"), QStringLiteral("cs") }, { QStringLiteral("page"), 0 } })
                     .status,
            400);
    }
};

QTEST_GUILESS_MAIN(TestBrowserWorker)
#include "test_browser_worker.moc"
