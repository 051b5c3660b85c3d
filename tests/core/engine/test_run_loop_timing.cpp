#include "core/base/clock.h"
#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/engine/run_observer.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/engine_rig.h"
#include "support/process_memory.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QElapsedTimer>
#include <QEventLoop>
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

// The plans served, in order and per plan.
class DueCounter final : public RunObserver
{
public:
    void runStarted() override
    { }
    void planDue(const QString& nick) override
    {
        ++due[nick];
        order.append(nick);
    }
    void signInLost() override
    { }
    void refreshRecorded(const QString&) override
    { }
    void runEnded(RunEnd) override
    { }

    QHash<QString, int> due;
    QStringList order;
};

RefreshPlan makePlan(const QString& nick, const QString& ids, const QString& times, const QString& sort = u"1"_s,
    const QString& num = {})
{
    RefreshPlan p;
    p.nick = nick;
    p.id = ids;
    p.times = times;
    p.sort = sort;
    p.num = num;
    p.sort1 = u"1"_s;
    return p;
}

QDateTime at(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 5), QTime(h, m, s, ms));
}

QDateTime minuteStart(const QDateTime& t)
{
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

QString nodeText(int minuteOfDay)
{
    return u"%1:%2"_s.arg(minuteOfDay / 60, 2, 10, QLatin1Char('0')).arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

struct Rig : EngineRig
{
    explicit Rig(const QDateTime& start)
        : EngineRig(PortalSimulator::demoAccount(), start)
    { }
    QString id(int i) const
    {
        return account.saleIds.at(i % account.saleIds.size());
    }
};

} // namespace

class TestRunLoopTiming : public QObject
{
    Q_OBJECT

private slots:
    void firstPassAtMinuteStart_data();
    void firstPassAtMinuteStart();
    void systemClockWaitEndsAtDeadline_data();
    void systemClockWaitEndsAtDeadline();
    void systemClockNestedWaits();
    void nodesFoundAnywhereInTimes_data();
    void nodesFoundAnywhereInTimes();
    void duePlansServedInListOrder();
    void rotationGoesOnAfterStopAndStart();
    void simulatedWeek();
};

void TestRunLoopTiming::firstPassAtMinuteStart_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("stepMs"); // the machine's clock set by this much during the first wait
    QTest::addColumn<QDateTime>("firedAt");

    // Passes 200 ms apart from 08:00:30.130 would reach 08:01:00.130 first.
    QTest::newRow("passes off the minute's grid") << at(8, 0, 30, 130) << qint64(0) << at(8, 1);
    QTest::newRow("clock set forward within the minute") << at(8, 0, 30) << qint64(29950) << at(8, 1);
    QTest::newRow("clock set forward past the minute") << at(8, 0, 30) << qint64(30100) << at(8, 1, 0, 100);
    QTest::newRow("clock set back") << at(8, 0, 59, 900) << qint64(-59950) << at(8, 1);
}

void TestRunLoopTiming::firstPassAtMinuteStart()
{
    QFETCH(QDateTime, start);
    QFETCH(qint64, stepMs);
    QFETCH(QDateTime, firedAt);

    Rig rig(start);
    rig.store.ReplacePlan(makePlan(u"P"_s, rig.id(0), u"08:01"_s));
    rig.view.addRow(u"P"_s);
    QList<QDateTime> requests;
    rig.refresher->onRequest = [&](const QString&) { requests.append(rig.clock.now()); };
    bool stepped = false;
    rig.clock.setOnWaitStart([&] {
        if (!stepped)
            rig.clock.advance(stepMs);
        stepped = true;
    });
    QDateTime previous = rig.clock.now();
    qint64 longestWait = 0;
    rig.runUntil(at(8, 2), [&] {
        longestWait = qMax(longestWait, previous.msecsTo(rig.clock.now()));
        previous = rig.clock.now();
    });

    QCOMPARE(requests, QList<QDateTime> { firedAt });
    // Apart from the step, passes stay 200 ms apart.
    QVERIFY2(
        longestWait <= 200 || (stepMs > 0 && longestWait <= 200 + stepMs), qPrintable(QString::number(longestWait)));
}

void TestRunLoopTiming::systemClockWaitEndsAtDeadline_data()
{
    QTest::addColumn<int>("deadlineInMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<bool>("endsByDeadline");

    QTest::newRow("deadline first") << 50 << 20000 << true;
    QTest::newRow("deadline passed") << -1000 << 20000 << true;
    QTest::newRow("most first") << 60000 << 30 << false;
}

namespace {

// The test waits for the clock's call; the program never waits inside a wait.
void WaitForCall(SystemClock& clock, const QDateTime& deadline, int maxMs)
{
    QEventLoop loop;
    bool called = false;
    clock.callAtOrAfter(&loop, deadline, maxMs, [&] {
        called = true;
        loop.quit();
    });
    if (!called)
        loop.exec();
}

} // namespace

// Bounds far from the waits, so a busy machine cannot fail it: a wait that missed its
// deadline would last its whole maximum.
void TestRunLoopTiming::systemClockWaitEndsAtDeadline()
{
    QFETCH(int, deadlineInMs);
    QFETCH(int, maxMs);
    QFETCH(bool, endsByDeadline);

    SystemClock clock;
    const QDateTime deadline = clock.now().addMSecs(deadlineInMs);
    QElapsedTimer waited;
    waited.start();
    WaitForCall(clock, deadline, maxMs);
    QVERIFY(waited.elapsed() < 10000);
    QCOMPARE(clock.now() >= deadline, endsByDeadline);
}

// A call asked for while another is waiting (one clock, one alarm) leaves the first its
// own deadline.
void TestRunLoopTiming::systemClockNestedWaits()
{
    SystemClock clock;
    const QDateTime outerDeadline = clock.now().addMSecs(300);
    QDateTime innerEnded;
    QTimer::singleShot(0, [&] {
        const QDateTime innerDeadline = clock.now().addMSecs(50);
        WaitForCall(clock, innerDeadline, 20000);
        innerEnded = clock.now();
        QVERIFY(innerEnded >= innerDeadline);
    });
    QElapsedTimer waited;
    waited.start();
    WaitForCall(clock, outerDeadline, 20000);
    QVERIFY(innerEnded.isValid());
    QVERIFY(clock.now() >= outerDeadline);
    QVERIFY(waited.elapsed() < 10000);
    // And the next wait is not cut short by a ring of the ones before.
    const QDateTime next = clock.now().addMSecs(100);
    WaitForCall(clock, next, 20000);
    QVERIFY(clock.now() >= next);
}

void TestRunLoopTiming::nodesFoundAnywhereInTimes_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<bool>("due"); // at 08:05

    QTest::newRow("the node") << u"08:05"_s << true;
    QTest::newRow("among others") << u"07:00,08:05,09:00"_s << true;
    QTest::newRow("other separators") << u"07:00 09:05;08:05"_s << true;
    QTest::newRow("inside longer text") << u"108:050"_s << true;
    QTest::newRow("overlapping a node before") << u"07:08:05"_s << true;
    QTest::newRow("written twice") << u"08:05,08:05"_s << true;
    QTest::newRow("one-digit hour") << u"8:05"_s << false;
    QTest::newRow("one-digit minute") << u"08:5"_s << false;
    QTest::newRow("full-width digit") << u"0８:05"_s << false;
    QTest::newRow("no times") << QString() << false;
    QTest::newRow("past the day") << u"32:05,09:06"_s << false;
}

void TestRunLoopTiming::nodesFoundAnywhereInTimes()
{
    QFETCH(QString, times);
    QFETCH(bool, due);

    Rig rig(at(8, 5));
    rig.store.ReplacePlan(makePlan(u"P"_s, rig.id(0), times));
    rig.view.addRow(u"P"_s);
    int requests = 0;
    rig.refresher->onRequest = [&](const QString&) { ++requests; };
    rig.runUntil(at(8, 6, 30));
    QCOMPARE(requests, due ? 1 : 0);
}

// The list's order, not the store's, and only the plans it lists.
void TestRunLoopTiming::duePlansServedInListOrder()
{
    Rig rig(at(8, 0));
    for (const QString& nick : { u"A"_s, u"B"_s, u"C"_s, u"D"_s })
        rig.store.ReplacePlan(makePlan(nick, rig.id(nick.at(0).unicode()), u"08:00,08:01"_s));
    rig.store.ReplacePlan(makePlan(u"late"_s, rig.id(1), u"08:01"_s));
    rig.view.setRowNames({ u"C"_s, u"gone"_s, u"A"_s, u"late"_s, u"C"_s, u"B"_s });
    DueCounter counter;
    rig.loop->setObserver(&counter);
    rig.runUntil(at(8, 2));
    QCOMPARE(counter.order, (QStringList { u"C"_s, u"A"_s, u"B"_s, u"C"_s, u"A"_s, u"late"_s, u"B"_s }));
}

// Stopped while serving a rotation plan, and started again: the next node's batch goes on
// after the last listing of the one before, as the progress in the store says.
void TestRunLoopTiming::rotationGoesOnAfterStopAndStart()
{
    Rig rig(at(8, 0));
    const QStringList ids { rig.id(0), rig.id(1), rig.id(2), rig.id(3) };
    rig.store.ReplacePlan(makePlan(u"R"_s, ids.join(u','), u"08:00,08:01"_s, u"2"_s, u"2"_s));
    rig.view.addRow(u"R"_s);
    QStringList sent;
    rig.refresher->onRequest = [&](const QString& id) {
        sent.append(id);
        if (sent.size() == 1)
            rig.loop->Stop();
    };
    rig.runUntil(at(8, 5));
    QCOMPARE(sent, ids.mid(0, 2));
    rig.runUntil(at(8, 2));
    QCOMPARE(sent, ids);
}

// A week of minutes with 100 plans: every node fires once a day, the day counts come out
// right every day, and nothing piles up in memory from one day to the next.
void TestRunLoopTiming::simulatedWeek()
{
    const QDate firstDay(2026, 3, 2);
    Rig rig(QDateTime(firstDay, QTime(0, 0)));
    rig.sim.setRecordRequests(false);
    // The week is about the loop, not the disk: the commits need not wait for the medium.
    QSqlQuery(QSqlDatabase::database(rig.store.connectionName())).exec(u"pragma synchronous=OFF"_s);
    constexpr int plans = 100;
    constexpr int nodesPerPlan = 4;
    constexpr int days = 7;
    QHash<QString, int> perDay;
    int dayTotal = 0;
    for (int i = 0; i < plans; ++i) {
        QStringList nodes;
        for (int k = 0; k < nodesPerPlan; ++k)
            nodes.append(nodeText((i * 13 + 17 + k * 360) % (24 * 60)));
        nodes.sort();
        const QString nick = u"方案%1"_s.arg(i);
        // Even plans refresh both their listings, odd ones one of three in rotation.
        const bool every = i % 2 == 0;
        const QString ids = every ? QStringList { rig.id(3 * i), rig.id(3 * i + 1) }.join(u',')
                                  : QStringList { rig.id(3 * i), rig.id(3 * i + 1), rig.id(3 * i + 2) }.join(u',');
        QVERIFY(rig.store.ReplacePlan(makePlan(nick, ids, nodes.join(u','), every ? u"1"_s : u"2"_s, u"1"_s)));
        rig.view.addRow(nick);
        perDay.insert(nick, nodesPerPlan * (every ? 2 : 1));
        dayTotal += perDay.value(nick);
    }
    DueCounter counter;
    rig.loop->setObserver(&counter);

    QElapsedTimer wall;
    wall.start();
    int day = 0;
    qint64 residentDay1 = 0;
    qint64 residentDay7 = 0;
    QStringList faults;
    qint64 waitedBefore = 0;
    rig.clock.setOnWait([&] {
        // Only the wait between passes moves on to the next minute, where it would end
        // anyway; the passes in between find nothing more to do.
        const qint64 waited = rig.clock.totalWaitedMs() - waitedBefore;
        waitedBefore = rig.clock.totalWaitedMs();
        if (waited > 200)
            return;
        const QDateTime now = rig.clock.now();
        const QDateTime next = minuteStart(now).addSecs(60);
        if (next.date() != now.date()) {
            ++day;
            const QString dayText = DateText(now.date());
            if (rig.store.ReadDayTotals({ dayText }).value(dayText) != dayTotal)
                faults.append(dayText + u" total"_s);
            for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
                if (rig.view.todayOf(it.key()) != it.value() || counter.due.value(it.key()) != nodesPerPlan)
                    faults.append(dayText + u' ' + it.key());
            }
            // The day's nodes, and from the second day on the day before's beside them.
            if (rig.loop->firedNodes().size() != plans * nodesPerPlan * (day == 1 ? 1 : 2))
                faults.append(dayText + u" served nodes"_s);
            counter.due.clear();
            // The window's log is bounded on its own; the fake view would keep it all.
            rig.view.log.clear();
            rig.view.log.squeeze();
            if (day == 1)
                residentDay1 = ResidentBytes();
            if (day == days) {
                residentDay7 = ResidentBytes();
                rig.loop->Stop();
            }
        }
        rig.clock.set(next);
    });
    RunAndWait(*rig.loop);
    rig.clock.setOnWait({});

    QCOMPARE(day, days);
    QCOMPARE(faults, QStringList());
    QVERIFY(rig.messages.messages.isEmpty());
    if (residentDay1 > 0) {
        QVERIFY2(residentDay7 <= residentDay1 * 105 / 100,
            qPrintable(u"day 1: %1 KiB, day 7: %2 KiB"_s.arg(residentDay1 / 1024).arg(residentDay7 / 1024)));
    }
    qInfo("a week of minutes in %lld ms; resident day 1 %lld KiB, day 7 %lld KiB", qlonglong(wall.elapsed()),
        qlonglong(residentDay1 / 1024), qlonglong(residentDay7 / 1024));
}

QTEST_MAIN(TestRunLoopTiming)
#include "test_run_loop_timing.moc"
