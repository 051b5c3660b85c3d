#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the file holds, read past the store through a connection of its own.
struct FileState
{
    QString integrity;
    int counted = 0; // all days of table num
    int planToday = 0;
    QString progress;
};

FileState readFile(const QString& path)
{
    FileState state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"crash-check"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        if (q.exec(u"pragma integrity_check"_s) && q.next())
            state.integrity = q.value(0).toString();
        if (q.exec(u"select num from num"_s)) {
            while (q.next())
                state.counted += q.value(0).toInt();
        }
        if (q.exec(u"select today, progress from data where nick='R'"_s) && q.next()) {
            state.planToday = q.value(0).toInt();
            state.progress = q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(u"crash-check"_s);
    return state;
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

class TestCrashConsistency : public QObject
{
    Q_OBJECT

private slots:
    void killedRunLoopLosesNothing();
};

// The real run loop in a child process is killed (SIGKILL) at random moments; after each
// kill the file must be whole, hold every refresh the portal confirmed but the one in
// flight, and the next start must go on after the last listing refreshed.
void TestCrashConsistency::killedRunLoopLosesNothing()
{
    const int trials = envNumber("TAVREL_CRASH_TRIALS", 10);
    const int seed = envNumber("TAVREL_CRASH_SEED", 20260305);
    QRandomGenerator random { quint32(seed) };
    qInfo("%d trials, seed %d (TAVREL_CRASH_TRIALS, TAVREL_CRASH_SEED)", trials, seed);

    TempDataDir dir;
    QStringList ids;
    for (int i = 101; i <= 112; ++i)
        ids.append(QString::number(i));
    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    account.saleIds = ids;
    sim.setAccounts({ account });
    QVERIFY(sim.start());
    // Each request takes a moment, so kills land inside requests too.
    sim.setResponseDelay(3);
    const QString cookie = sim.signInCookie(account.user);
    {
        FakeClock clock;
        PlanStore store(clock);
        QVERIFY(store.OpenPlanStore(dir.databasePath()));
        QStringList nodes;
        for (int m = 0; m < 24 * 60; ++m)
            nodes.append(QTime(m / 60, m % 60).toString(u"hh:mm"_s));
        RefreshPlan plan;
        plan.nick = u"R"_s;
        plan.id = ids.join(u',');
        plan.times = nodes.join(u',');
        plan.sort = u"2"_s;
        plan.num = u"5"_s;
        plan.sort1 = u"1"_s;
        QVERIFY(store.ReplacePlan(plan));
    }

    const auto refreshRequests = [&sim] {
        QStringList requested;
        const QList<PortalRequest> all = sim.requests();
        for (const PortalRequest& r : all) {
            if (r.path.compare(u"/Magent/House/HouseListAction.aspx"_s, Qt::CaseInsensitive) == 0)
                requested.append(r.queryItem(u"houseid"_s));
        }
        return requested;
    };
    const auto confirmed = [&] {
        int total = 0;
        for (const QString& id : ids)
            total += sim.refreshCount(id);
        return total;
    };
    const auto after = [&ids](const QString& progress) {
        const qsizetype at = ids.indexOf(progress);
        return at < 0 ? ids.first() : ids.at((at + 1) % ids.size());
    };

    FileState before = readFile(dir.databasePath());
    int confirmedBefore = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const QString context = u"trial %1 of seed %2"_s.arg(trial).arg(seed);
        sim.clearRequests();
        QProcess child;
        child.start(
            QStringLiteral(TAVREL_CRASH_CHILD), { dir.databasePath(), sim.hostPort(), account.agentId, cookie });
        QVERIFY2(child.waitForStarted(10000), qPrintable(context));
        QVERIFY2(child.waitForReadyRead(20000), qPrintable(context));
        QTest::qWait(int(random.bounded(20, 400)));
        child.kill();
        QVERIFY2(child.waitForFinished(10000), qPrintable(context));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // What the killed program had sent is answered before the counts are compared.
        QTRY_VERIFY_WITH_TIMEOUT(sim.connectionsOpen() == 0 && sim.requestsInFlight() == 0, 10000);

        const FileState now = readFile(dir.databasePath());
        const QStringList requested = refreshRequests();
        const int newlyConfirmed = confirmed() - confirmedBefore;
        const int newlyCounted = now.counted - before.counted;
        QVERIFY2(now.integrity == u"ok", qPrintable(context + u": "_s + now.integrity));
        QVERIFY2(newlyCounted <= newlyConfirmed && newlyCounted >= newlyConfirmed - 1,
            qPrintable(context + u": %1 confirmed, %2 counted"_s.arg(newlyConfirmed).arg(newlyCounted)));
        const int planCounted = now.planToday - before.planToday;
        QVERIFY2(planCounted <= newlyCounted && planCounted >= newlyCounted - 1, qPrintable(context));

        // The rotation went on after the progress the last start found ...
        if (!requested.isEmpty())
            QVERIFY2(requested.first() == after(before.progress), qPrintable(context));
        // ... and the file knows the last listing refreshed, or the one before it when
        // the kill came before its progress was written.
        QStringList served = requested;
        served.prepend(before.progress);
        const QStringList acceptable = served.mid(qMax<qsizetype>(0, served.size() - 2));
        QVERIFY2(acceptable.contains(now.progress),
            qPrintable(context + u": progress %1 after %2"_s.arg(now.progress, served.join(u',').right(40))));

        before = now;
        confirmedBefore += newlyConfirmed;
    }
    QVERIFY(confirmedBefore > 0);
}

QTEST_GUILESS_MAIN(TestCrashConsistency)
#include "test_crash_consistency.moc"
