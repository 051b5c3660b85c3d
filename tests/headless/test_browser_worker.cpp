// The browser engine of the program with no screen lives in a helper process: started
// for a list page, ended when idle, never loaded into the program itself, and a helper
// that dies mid-read is told, not waited for.
#include "core/http/http_client.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_urls.h"
#include "core/unattended/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_server.h"
#include "headless/worker_browser_session.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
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
        TempDataDir dir;
        FakeClock clock;
        HeadlessProgram::Setup setup;
        setup.dataDir = dir.dataDir();
        setup.hosts = { sim.hostPort(), sim.hostPort(), sim.hostPort() };
        setup.clock = &clock;
        setup.port = 0;
        setup.logToStandardError = false;
        setup.startRun = false;
        HeadlessProgram program(setup);
        QString why;
        QVERIFY2(program.start(&why), qPrintable(why));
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

    // Not signed in, the portal answers the list page with "请先登录": the picker says so
    // instead of showing an empty list.
    void listPageWithoutSignIn()
    {
        PortalSimulator sim;
        QVERIFY(sim.start());
        TempDataDir dir;
        FakeClock clock;
        HeadlessProgram::Setup setup;
        setup.dataDir = dir.dataDir();
        setup.hosts = { sim.hostPort(), sim.hostPort(), sim.hostPort() };
        setup.clock = &clock;
        setup.port = 0;
        setup.logToStandardError = false;
        setup.startRun = false;
        HeadlessProgram program(setup);
        QString why;
        QVERIFY(program.start(&why));
        WebClient web(program.server()->port());
        QVERIFY(web.openSession());
        const WebAnswer answer = web.get("/api/listings?kind=cs&page=1");
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.error(), QStringLiteral("您未登录账号，请先登录网站"));
        QCOMPARE(web.get("/api/listings?kind=xx").status, 400);
        QCOMPARE(web.get("/api/listings?kind=cs&page=0").status, 400);
    }
};

QTEST_GUILESS_MAIN(TestBrowserWorker)
#include "test_browser_worker.moc"
