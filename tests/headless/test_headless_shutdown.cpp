// SIGTERM in the middle of a rotation: tavrel-headless's stop (what its signal handler
// calls) keeps the rotation's progress up to the listing on its way and counts an answer
// that comes within the grace, on the simulated portal.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/program/program_core.h"
#include "portal_simulator.h"
#include "support/headless_fixture.h"

#include <QNetworkCookie>
#include <QTest>

class TestHeadlessShutdown : public QObject
{
    Q_OBJECT
private slots:
    void stopDuringARotation_data()
    {
        QTest::addColumn<int>("answerLateMs");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<int>("counted");
        // The portal answers listing 102 within the grace: counted.
        QTest::newRow("answer within the grace") << 300 << 60 * 1000 << 2;
        // It answers only long after: the program ends without it.
        QTest::newRow("answer after the grace") << 60 * 1000 << 1000 << 1;
    }
    void stopDuringARotation()
    {
        QFETCH(int, answerLateMs);
        QFETCH(int, graceMs);
        QFETCH(int, counted);
        PortalSimulator sim;
        QVERIFY(sim.start());
        PortalAccount account = PortalSimulator::demoAccount();
        account.saleIds = { QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103") };
        sim.setAccounts({ account });
        HeadlessFixture h({ sim.hostPort(), sim.hostPort(), sim.hostPort() });
        QVERIFY2(h.start(), qPrintable(h.why));
        ProgramCore& core = h.core();
        RefreshPlan plan;
        plan.nick = QStringLiteral("轮换");
        plan.id = QStringLiteral("101,102,103");
        plan.times = QStringLiteral("08:00");
        plan.sort = QStringLiteral("2");
        plan.num = QStringLiteral("2");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(core.store().ReplacePlan(plan));
        core.planList().reload();
        core.session().AgentId = account.agentId;
        core.http().cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
        // Real waits: the grace is a real time, and so is the portal's late answer.
        h.clock.setRealWaits(true);
        core.runLoop()->setCloseGraceMs(graceMs);
        sim.answerLateAfterRefreshes(1, answerLateMs);

        core.runLoop()->start();
        // 102 has been refreshed by the portal; its answer is on the way.
        QTRY_COMPARE_WITH_TIMEOUT(sim.refreshCount(QStringLiteral("102")), 1, 20000);
        bool ended = false;
        h.program->shutDown([&ended] { ended = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);

        QVERIFY(!core.runLoop()->isRunning());
        QCOMPARE(core.store().ReadDailyTotal(), counted);
        // The next start goes on after 102, whatever became of its answer.
        const RefreshPlan kept = core.store().LoadPlan(plan.nick);
        QCOMPARE(kept.progress, QStringLiteral("102"));
        QCOMPARE(SelectBatch(kept), QStringLiteral("103,101"));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessShutdown)
#include "test_headless_shutdown.moc"
