#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/engine_rig.h"
#include "support/run_wait.h"
#include "support/store_refusal.h"
#include "support/temp_data_dir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Time this thread has spent waiting for a processor, where the system tells it (Linux
// schedstat): a gap between two ticks caused by a busy machine is not the program's stall.
qint64 waitedForCpuMs()
{
    QFile file(u"/proc/thread-self/schedstat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() / 1000000 : 0;
}

QStringList numberedIds(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids.append(QString::number(1000 + i));
    return ids;
}

PortalAccount withListings(const QStringList& ids)
{
    PortalAccount account = PortalSimulator::demoAccount();
    account.saleIds = ids;
    return account;
}

// The engine with one plan at 08:00 over the given listings.
struct Rig : EngineRig
{
    Rig(const QStringList& ids, const QString& sort, const QString& num = {})
        : EngineRig(withListings(ids), QDateTime(QDate(2026, 3, 5), QTime(8, 0)))
    {
        RefreshPlan plan;
        plan.nick = u"P"_s;
        plan.id = ids.join(u',');
        plan.times = u"08:00"_s;
        plan.sort = sort;
        plan.num = num;
        plan.sort1 = u"1"_s;
        addPlan(plan);
    }

    // Runs the loop until done() holds after a wait, or the clock reaches the limit.
    void runUntil(const std::function<bool()>& done, const QTime& limit = QTime(8, 1))
    {
        EngineRig::runUntil(QDateTime(QDate(2026, 3, 5), limit), [this, done] {
            if (done())
                loop->Stop();
        });
    }

    int confirmed(const QStringList& ids) const
    {
        int total = 0;
        for (const QString& id : ids)
            total += sim.refreshCount(id);
        return total;
    }
};

} // namespace

class TestRunLoopFaults : public QObject
{
    Q_OBJECT

private slots:
    void progressSavedAfterEachListing();
    void stopIsShownUntilStopped();
    void countsKeptWhileStoreRefusesWrites_data();
    void countsKeptWhileStoreRefusesWrites();
    void lockedStoreKeepsWindowResponsive();
    void failedReadIsReadAgain();
    void failedReadServesTheNextBatch();
};

void TestRunLoopFaults::progressSavedAfterEachListing()
{
    const QStringList ids { u"11"_s, u"12"_s, u"13"_s, u"14"_s, u"15"_s };
    Rig rig(ids, u"2"_s, u"4"_s);
    // What a second program (or the next start after a kill) reads from the file.
    FakeClock otherClock;
    PlanStore other(otherClock);
    QVERIFY(other.OpenPlanStore(rig.dir.databasePath()));
    QStringList seen;
    rig.refresher->onRequest = [&](const QString&) { seen.append(other.LoadPlan(u"P"_s).progress); };
    rig.runUntil([] { return false; });
    QCOMPARE(seen, (QStringList { QString(), u"11"_s, u"12"_s, u"13"_s }));
    QCOMPARE(other.LoadPlan(u"P"_s).progress, u"14"_s);
}

void TestRunLoopFaults::stopIsShownUntilStopped()
{
    const QStringList ids = numberedIds(6);
    Rig rig(ids, u"1"_s);
    QStringList panels;
    rig.refresher->onRequest = [&](const QString& id) {
        if (id == ids.at(2))
            rig.loop->Stop();
        panels.append(rig.view.panels[1]);
    };
    RunAndWait(*rig.loop);
    QCOMPARE(panels.mid(0, 2), QStringList(2, u"任务执行中 8时0分0秒"_s));
    QCOMPARE(panels.mid(2), QStringList(4, u"正在停止…"_s));
    QCOMPARE(rig.view.panels[1], u"任务已经停止"_s);
    // A press while nothing runs leaves the panel alone.
    rig.loop->Stop();
    QCOMPARE(rig.view.panels[1], u"任务已经停止"_s);
}

void TestRunLoopFaults::countsKeptWhileStoreRefusesWrites_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("read-only file") << Refusal::ReadOnly;
    QTest::newRow("writes fail (full disk)") << Refusal::Failing;
}

void TestRunLoopFaults::countsKeptWhileStoreRefusesWrites()
{
    QFETCH(Refusal, refusal);
    const QStringList ids = numberedIds(40);
    Rig rig(ids, u"1"_s);
    auto fault = std::make_unique<StoreRefusal>(refusal, rig.dir.databasePath(), rig.store.connectionName());
    QString panelDuringFault;
    rig.refresher->onRequest = [&](const QString& id) {
        // The file takes writes again halfway through the batch.
        if (id == ids.at(20)) {
            panelDuringFault = rig.view.panels[1];
            fault->end();
            fault.reset();
        }
    };
    rig.runUntil([] { return false; });

    QCOMPARE(rig.confirmed(ids), 40);
    QCOMPARE(rig.store.ReadDailyTotal(), 40);
    QVERIFY(!rig.store.hasPendingWrites());
    PlanStore reopened(rig.clock);
    QVERIFY(reopened.OpenPlanStore(rig.dir.databasePath()));
    QCOMPARE(reopened.ReadDailyTotal(), 40);
    QCOMPARE(reopened.LoadPlan(u"P"_s).today, u"40"_s);
    QCOMPARE(reopened.LoadPlan(u"P"_s).progress, ids.last());
    QCOMPARE(rig.view.todayOf(u"P"_s), 40);
    QCOMPARE(rig.view.panels[2], u"今日发布:40"_s);

    QCOMPARE(rig.view.log.count(u"计数无法写入数据库"_s), 1);
    QCOMPARE(rig.view.log.count(u"计数已写入数据库"_s), 1);
    QVERIFY(rig.view.log.indexOf(u"计数无法写入数据库"_s) < rig.view.log.indexOf(u"计数已写入数据库"_s));
    QCOMPARE(panelDuringFault, u"计数无法写入数据库"_s);
    QCOMPARE(rig.view.panels[1], u"任务已经停止"_s);
}

void TestRunLoopFaults::lockedStoreKeepsWindowResponsive()
{
    const QStringList ids = numberedIds(40);
    Rig rig(ids, u"1"_s);
    rig.clock.setRealWaits(true);
    rig.sim.setResponseDelay(20);

    std::unique_ptr<StoreRefusal> lock;
    QElapsedTimer sinceTick;
    qint64 cpuWaitAtTick = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(5);
    // While the lock is held. (Writing the backlog afterwards costs one sync to the disk,
    // whose time depends on the machine's disk; bench_store_lock_stall shows it.)
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        const qint64 cpuWait = waitedForCpuMs();
        if (lock)
            longestGap = qMax(longestGap, sinceTick.elapsed() - (cpuWait - cpuWaitAtTick));
        cpuWaitAtTick = cpuWait;
        sinceTick.restart();
    });
    rig.refresher->onRequest = [&](const QString& id) {
        // Another program holds a write transaction for 3 s from the first listing on.
        if (id == ids.first()) {
            lock = std::make_unique<StoreRefusal>(Refusal::Locked, rig.dir.databasePath(), rig.store.connectionName());
            sinceTick.start();
            cpuWaitAtTick = waitedForCpuMs();
            ticks.start();
            QTimer::singleShot(3000, &ticks, [&] {
                lock->end();
                lock.reset();
            });
        }
    };
    bool released = false;
    rig.runUntil(
        [&] {
            released = released || (!lock && ticks.isActive());
            return released && rig.confirmed(ids) == 40 && !rig.store.hasPendingWrites();
        },
        QTime(8, 0, 20));
    QVERIFY2(longestGap <= 100, qPrintable(u"the window stood still for %1 ms"_s.arg(longestGap)));
    QCOMPARE(rig.confirmed(ids), 40);
    PlanStore reopened(rig.clock);
    QVERIFY(reopened.OpenPlanStore(rig.dir.databasePath()));
    QCOMPARE(reopened.ReadDailyTotal(), 40);
    QCOMPARE(reopened.LoadPlan(u"P"_s).today, u"40"_s);
    QCOMPARE(rig.view.log.count(u"  成功"_s), 40);
    // A lock of a few seconds is waited out without a word.
    QVERIFY(!rig.view.log.contains(u"计数无法写入数据库"_s));
}

// The plans cannot be read when the run starts (another program has the table away for a
// moment): that is told once, and once they can be read again they are served at their
// node. A lock cannot stop a read of this store (its journal lets readers through), so
// the table is renamed away and back.
void TestRunLoopFaults::failedReadIsReadAgain()
{
    Rig rig(numberedIds(2), u"1"_s);
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"renaming-other"_s);
    other.setDatabaseName(rig.dir.databasePath());
    QVERIFY(other.open());
    QVERIFY(QSqlQuery(other).exec(u"alter table data rename to data_away"_s));
    int passes = 0;
    rig.runUntil([&] {
        if (++passes == 5)
            QSqlQuery(other).exec(u"alter table data_away rename to data"_s);
        return rig.confirmed(numberedIds(2)) == 2;
    });
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"renaming-other"_s);
    QVERIFY(passes >= 5);
    QCOMPARE(rig.confirmed(numberedIds(2)), 2);
    QCOMPARE(rig.view.log.count(u"方案读取失败，下一轮再读"_s), 1);
}

// The store cannot be read back after a rotation batch was served (another program holds
// it): the next node goes on with the next batch, not the same one again.
void TestRunLoopFaults::failedReadServesTheNextBatch()
{
    Rig rig(numberedIds(3), u"2"_s, u"1"_s);
    RefreshPlan plan = rig.store.LoadPlan(u"P"_s);
    plan.times = u"08:00,08:01"_s;
    QVERIFY(rig.store.ReplacePlan(plan));
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"renaming-other"_s);
    other.setDatabaseName(rig.dir.databasePath());
    QVERIFY(other.open());
    bool away = false;
    rig.refresher->onRequest = [&](const QString&) {
        if (!away)
            away = QSqlQuery(other).exec(u"alter table data rename to data_away"_s);
    };
    bool back = false;
    rig.runUntil(
        [&] {
            if (!back && rig.requests().size() == 2)
                back = QSqlQuery(other).exec(u"alter table data_away rename to data"_s);
            return false;
        },
        QTime(8, 2));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"renaming-other"_s);
    QVERIFY(away && back);
    QCOMPARE(rig.requests(), (QStringList { u"1001"_s, u"1002"_s }));
}

QTEST_MAIN(TestRunLoopFaults)
#include "test_run_loop_faults.moc"
