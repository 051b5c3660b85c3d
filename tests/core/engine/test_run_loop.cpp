/*
 * Tests the run loop in two layers. The first layer checks pure helpers directly: SelectBatch,
 * which turns a plan's ids, sort mode, count and stored progress into the batch of listing ids to
 * refresh, and MatchTimeNode, which matches the clock's "hh:mm" against a plan's times and records
 * each served node per day. The second layer runs the loop end to end on a Rig, which combines a
 * fake clock, the portal simulator, a plan store, a view with rows and panels, and a message sink.
 * Each end-to-end test adds plans, drives the clock with runUntil or RunAndWait, and hooks the
 * refresher's onRequest or the clock's waits to act at chosen moments. It then asserts on the
 * requests the simulator saw, the view's log text, the stored progress and the day totals.
 */
#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/engine_rig.h"
#include "support/run_wait.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a plan whose stored progress starts empty and whose sort1 is always "1". An omitted count
// stays empty, and in rotation mode an empty count gives an empty batch (see the "n empty" row).
// The ids are one comma-separated string, parsed only by the code under test.
RefreshPlan makePlan(
    const QString& nick, const QString& ids, const QString& times, const QString& sort, const QString& num = {})
{
    RefreshPlan p;
    p.nick = nick;
    p.id = ids;
    p.times = times;
    p.sort = sort;
    p.num = num;
    p.sort1 = QStringLiteral("1");
    return p;
}

// Builds a clock reading on the rig's default day unless another day is passed. The tests that
// cross midnight pass the next day explicitly.
QDateTime at(int h, int m, int s = 0, QDate day = QDate(2026, 3, 5))
{
    return QDateTime(day, QTime(h, m, s));
}

// Makes the simulated account list, as sale ids, every listing number the plans below send,
// including 1 to 10 for the ten-listing plan.
PortalAccount manyListings()
{
    PortalAccount account = PortalSimulator::demoAccount();
    account.saleIds = QStringList { u"101"_s, u"102"_s, u"201"_s, u"11"_s, u"12"_s, u"13"_s, u"14"_s, u"15"_s, u"21"_s,
        u"22"_s, u"23"_s, u"31"_s, u"32"_s, u"33"_s, u"99"_s };
    for (int i = 1; i <= 10; ++i)
        account.saleIds.append(QString::number(i));
    return account;
}

// Starts each test at 08:00 on the default day with the extended account.
struct Rig : EngineRig
{
    Rig()
        : EngineRig(manyListings(), at(8, 0))
    { }
    // Reads progress back from the store, so assertions see what the loop saved rather than any
    // copy held in memory.
    QString progress(const QString& nick)
    {
        return store.LoadPlan(nick).progress;
    }
};

// Builds one expected log line: the time, two spaces, the text, then CRLF. For example,
// ("08:00:00", "P 101  成功") gives "08:00:00  P 101  成功\r\n", the same layout AppendLogLine is
// checked against below.
QString line(const QString& hms, const QString& text)
{
    return hms + QStringLiteral("  ") + text + QStringLiteral("\r\n");
}

} // namespace

// The slots before fixedPointPlanServedOncePerNode test helpers without a running loop; those from
// it on run the loop through the Rig.
class TestRunLoop : public QObject
{
    Q_OBJECT

private slots:
    void selectBatch_data();
    void selectBatch();
    void hugeCountStaysBounded();
    void matchTimeNode_data();
    void matchTimeNode();
    void firedNodesOfEarlierDaysAreDropped();
    void clockSetBackAcrossMidnightServesNothingTwice();
    void appendLogLine();

    void fixedPointPlanServedOncePerNode();
    void rotationContinuesAfterProgress();
    void rotationLongerThanList();
    void refreshOutcomes_data();
    void refreshOutcomes();
    void notSignedInStopsAfterBatch();
    void stopDuringBatchFinishesIt();
    void rowsChangedDuringRun();
    void storeChangesSeenDuringRun();
    void planDeletedWhileAnotherIsServed();
    void dayChangeRestartsCounts();
    void closingWindow_data();
    void closingWindow();
    void slowPortalAcrossTheMinute_data();
    void slowPortalAcrossTheMinute();
    void pressesDuringABatch_data();
    void pressesDuringABatch();
    void emptyBatchLogged_data();
    void emptyBatchLogged();
    void onlyListingNumbersAreSent();
};

// Each row gives a sort mode, ids, a count, a stored progress and the expected batch. Mode "1"
// returns the ids text untouched and ignores progress and count. Mode "2" rotates by the count
// through the comma-separated pieces, starting after the piece equal to the progress. Any other
// mode text gives an empty batch.
void TestRunLoop::selectBatch_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("batch");

    // Five pieces make the wrap visible. With count 2 and progress "d", the rotation takes "e" and
    // then wraps to "a".
    const QString five = QStringLiteral("a,b,c,d,e");
    // The ids are returned untouched, empty pieces and trailing comma included, and the progress
    // "x" plays no part.
    QTest::newRow("every listing, unchanged") << u"1"_s << u"101,,102,"_s << u""_s << u"x"_s << u"101,,102,"_s;
    QTest::newRow("every listing, no ids") << u"1"_s << u""_s << u""_s << u""_s << u""_s;
    // With no progress the rotation starts at the first piece.
    QTest::newRow("rotation from start") << u"2"_s << five << u"2"_s << u""_s << u"a,b"_s;
    QTest::newRow("rotation after b") << u"2"_s << five << u"2"_s << u"b"_s << u"c,d"_s;
    QTest::newRow("rotation wraps after d") << u"2"_s << five << u"2"_s << u"d"_s << u"e,a"_s;
    QTest::newRow("rotation after a") << u"2"_s << five << u"2"_s << u"a"_s << u"b,c"_s;
    QTest::newRow("progress is last piece") << u"2"_s << five << u"2"_s << u"e"_s << u"a,b"_s;
    QTest::newRow("progress not in list") << u"2"_s << five << u"2"_s << u"zz"_s << u"a,b"_s;
    QTest::newRow("progress compared whole") << u"2"_s << five << u"2"_s << u"B"_s << u"a,b"_s;
    // With no progress, a count beyond the list sends the whole list once and fills the remaining
    // places with the first piece. For three pieces and count 5 that gives a,b,c and then a,a. The
    // hugeCountStaysBounded test relies on the same fill.
    QTest::newRow("beyond the list takes piece 1") << u"2"_s << u"a,b,c"_s << u"5"_s << u""_s << u"a,b,c,a,a"_s;
    QTest::newRow("n = 7 over five") << u"2"_s << five << u"7"_s << u""_s << u"a,b,c,d,e,a,a"_s;
    // With progress "b" the batch starts at "c", passes through the whole list again (a,b,c), and
    // then takes "a". That is five pieces in all.
    QTest::newRow("wrap then beyond the list") << u"2"_s << u"a,b,c"_s << u"5"_s << u"b"_s << u"c,a,b,c,a"_s;
    // A count of 0 or below yields nothing without a progress. With a progress it still yields the
    // one piece after it, unless the progress is the last piece.
    QTest::newRow("n = 0 without progress") << u"2"_s << five << u"0"_s << u""_s << u""_s;
    QTest::newRow("n = 0 with progress") << u"2"_s << five << u"0"_s << u"b"_s << u"c"_s;
    QTest::newRow("n = 0 with last progress") << u"2"_s << five << u"0"_s << u"e"_s << u""_s;
    QTest::newRow("n negative with progress") << u"2"_s << five << u"-3"_s << u"a"_s << u"b"_s;
    QTest::newRow("n empty") << u"2"_s << five << u""_s << u""_s << u""_s;
    // Only the leading digits of the count are read, so "3个" counts as 3.
    QTest::newRow("n with text after digits") << u"2"_s << five << u"3个"_s << u""_s << u"a,b,c"_s;
    QTest::newRow("no ids") << u"2"_s << u""_s << u"2"_s << u""_s << u""_s;
    // After progress "a" the next piece "b" is taken, the later "a" is passed over, and "c"
    // follows.
    QTest::newRow("progress repeated later is skipped") << u"2"_s << u"a,b,a,c"_s << u"2"_s << u"a"_s << u"b,c"_s;
    QTest::newRow("empty pieces kept") << u"2"_s << u"a,,b"_s << u"2"_s << u"a"_s << u",b"_s;
    // The empty piece after a trailing comma is not counted. Three places over "a,b," give a,b,a.
    // By contrast, the inner empty piece in the row above is kept.
    QTest::newRow("trailing comma gives no piece") << u"2"_s << u"a,b,"_s << u"3"_s << u""_s << u"a,b,a"_s;
    QTest::newRow("mode 0") << u"0"_s << five << u"2"_s << u""_s << u""_s;
    QTest::newRow("mode empty") << u""_s << five << u"2"_s << u""_s << u""_s;
    // The mode is compared as whole text, so " 1" with a leading blank is not mode 1.
    QTest::newRow("mode with blank") << u" 1"_s << five << u"2"_s << u""_s << u""_s;
}

// SelectBatch works on the plan alone, with no rig, clock or store involved.
void TestRunLoop::selectBatch()
{
    QFETCH(QString, sort);
    QFETCH(QString, ids);
    QFETCH(QString, num);
    QFETCH(QString, progress);
    QFETCH(QString, batch);
    RefreshPlan plan = makePlan(QStringLiteral("P"), ids, QStringLiteral("08:00"), sort, num);
    // Set after makePlan, because makePlan always leaves progress empty.
    plan.progress = progress;
    QCOMPARE(SelectBatch(plan), batch);
}

void TestRunLoop::hugeCountStaysBounded()
{
    // A count typed as 999999999 must not build a batch that exhausts memory.
    const RefreshPlan plan = makePlan(QStringLiteral("P"), QStringLiteral("a,b"), QStringLiteral("08:00"),
        QStringLiteral("2"), QStringLiteral("999999999"));
    const QString batch = SelectBatch(plan);
    QVERIFY(batch.startsWith(QStringLiteral("a,b,a,a,")));
    // The test does not fix the exact cap. It only requires that the batch stays well under a
    // million characters while keeping the usual first-piece fill.
    QVERIFY(batch.size() < 1'000'000);
}

// A node is due when the clock's zero-padded "hh:mm" occurs anywhere in the times text and today's
// key for this plan and minute is not yet in firedNodes. The key is today's day text, then the
// plan's nick, then the minute.
void TestRunLoop::matchTimeNode_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("servedBefore"); // day text + key, alternately
    QTest::addColumn<bool>("due");

    const QString today = QStringLiteral("2026年3月5日");
    const QString yesterday = QStringLiteral("2026年3月4日");
    // Seconds do not matter: 08:30:59 still falls in the 08:30 node.
    QTest::newRow("node now") << u"08:00,08:30"_s << at(8, 0) << QStringList() << true;
    QTest::newRow("late in the minute") << u"08:00,08:30"_s << at(8, 30, 59) << QStringList() << true;
    QTest::newRow("no node now") << u"08:00,08:30"_s << at(8, 1) << QStringList() << false;
    // "8:05" does not contain the padded "08:05", so it never matches.
    QTest::newRow("two-digit hour and minute") << u"8:05"_s << at(8, 5) << QStringList() << false;
    QTest::newRow("any separator") << u"07:00 09:05;10:00"_s << at(9, 5) << QStringList() << true;
    // The match is a plain substring test, so "108:00" contains "08:00" and is due at 08:00.
    QTest::newRow("plain substring") << u"108:00"_s << at(8, 0) << QStringList() << true;
    // Only an entry with the same day, nick and minute blocks the match. The next three rows
    // change the nick, the minute or the day, and each of them stays due.
    QTest::newRow("served today") << u"08:00"_s << at(8, 0) << QStringList { today, today + u"P08:00"_s } << false;
    QTest::newRow("other plan served") << u"08:00"_s << at(8, 0) << QStringList { today, today + u"Q08:00"_s } << true;
    QTest::newRow("other node served") << u"08:00"_s << at(8, 0) << QStringList { today, today + u"P07:00"_s } << true;
    QTest::newRow("served yesterday") << u"08:00"_s << at(8, 0) << QStringList { yesterday, yesterday + u"P08:00"_s }
                                      << true;
    QTest::newRow("no times") << u""_s << at(8, 0) << QStringList() << false;
}

void TestRunLoop::matchTimeNode()
{
    QFETCH(QString, times);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, servedBefore);
    QFETCH(bool, due);

    Rig rig;
    rig.clock.set(now);
    // Takes the list in day/key pairs; an odd element left over at the end is ignored.
    for (qsizetype i = 0; i + 1 < servedBefore.size(); i += 2)
        rig.loop->firedNodes().add(servedBefore.at(i), servedBefore.at(i + 1));
    const RefreshPlan plan = makePlan(QStringLiteral("P"), QStringLiteral("1"), times, QStringLiteral("1"));

    QCOMPARE(rig.loop->MatchTimeNode(plan), due);
    // The key is rebuilt the same way the loop builds it, so the check below can find it whether
    // the loop just added it or it was seeded.
    const QString key = TodayDateText(rig.clock) + QStringLiteral("P") + now.time().toString(QStringLiteral("hh:mm"));
    QCOMPARE(rig.loop->firedNodes().contains(key), due || servedBefore.contains(key));
    // The node is served once: the same minute never matches again.
    QVERIFY(!rig.loop->MatchTimeNode(plan));
    // A newly served key is appended at the end of the fired-nodes text, after a CRLF separator.
    if (due)
        QVERIFY(rig.loop->firedNodes().text().endsWith(QStringLiteral("\r\n") + key));
}

// Firing on three days in a row shows that only the current day and the one before are kept.
void TestRunLoop::firedNodesOfEarlierDaysAreDropped()
{
    Rig rig;
    const RefreshPlan plan
        = makePlan(QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("08:00"), QStringLiteral("1"));
    QVERIFY(rig.loop->MatchTimeNode(plan));
    // On the next day the first day's entry is kept beside the new one, since it is the day just
    // before.
    rig.clock.set(at(8, 0, 0, QDate(2026, 3, 6)));
    QVERIFY(rig.loop->MatchTimeNode(plan));
    // The day before stays beside the current one; the day before that goes.
    QCOMPARE(rig.loop->firedNodes().text(), QStringLiteral("\r\n2026年3月5日P08:00\r\n2026年3月6日P08:00"));
    // On the third day the first day's entry is two days old and is dropped, which leaves two
    // entries.
    rig.clock.set(at(8, 0, 0, QDate(2026, 3, 7)));
    QVERIFY(rig.loop->MatchTimeNode(plan));
    QCOMPARE(rig.loop->firedNodes().size(), 2);
    QCOMPARE(rig.loop->firedNodes().text(), QStringLiteral("\r\n2026年3月6日P08:00\r\n2026年3月7日P08:00"));
}

// The clock set back across midnight (a time sync, a machine resumed): the nodes served
// on either side of it are not served again, and the day's counts stay right.
void TestRunLoop::clockSetBackAcrossMidnightServesNothingTwice()
{
    // The run starts at 23:59 on day 1 and serves the 23:59 node. At 00:00 on day 2 it serves the
    // 00:00 node. At 00:00:30 the clock is set back to 23:58:55 on day 1, so 23:59 on day 1 comes
    // round again. Its key is still in firedNodes, because the previous day is kept, so it is not
    // served a second time.
    Rig rig;
    const QDate day1(2026, 3, 5);
    const QDate day2(2026, 3, 6);
    rig.clock.set(at(23, 59, 0, day1));
    rig.addPlan(
        makePlan(QStringLiteral("P"), QStringLiteral("101"), QStringLiteral("00:00,23:59"), QStringLiteral("1")));
    bool steppedBack = false;
    // The callback passed to runUntil is called repeatedly as the run advances the fake clock. The
    // flag makes the setback happen only once.
    rig.runUntil(at(0, 1, 0, day2), [&] {
        if (!steppedBack && rig.clock.now() >= at(0, 0, 30, day2)) {
            steppedBack = true;
            rig.clock.set(at(23, 58, 55, day1));
        }
    });
    QVERIFY(steppedBack);
    QCOMPARE(rig.requests(), (QStringList { u"101"_s, u"101"_s }));
    // Day 1's total stays at 1, even though its 23:59 minute passed twice.
    QCOMPARE(rig.store.ReadDayTotals({ DateText(day1) }).value(DateText(day1)), 1);
}

// Each log line is stamped with the clock's hh:mm:ss.
void TestRunLoop::appendLogLine()
{
    Rig rig;
    rig.clock.set(at(8, 5, 7));
    rig.loop->AppendLogLine(QStringLiteral("P 正在刷新"));
    rig.clock.set(at(23, 59, 59));
    // Empty text still produces a line: the stamp and its two spaces followed by CRLF.
    rig.loop->AppendLogLine(QString());
    QCOMPARE(rig.view.log, QStringLiteral("08:05:07  P 正在刷新\r\n23:59:59  \r\n"));
}

// Sort mode 1 sends every id at each of the two nodes, so four requests in all.
void TestRunLoop::fixedPointPlanServedOncePerNode()
{
    Rig rig;
    rig.addPlan(
        makePlan(QStringLiteral("P"), QStringLiteral("101,102"), QStringLiteral("08:00,08:30"), QStringLiteral("1")));
    QString runningPanel;
    bool disabledWhileRunning = false;
    QString progressAfterFirstNode;
    // The first callback runs while the loop is running, so it captures the running panel text and
    // the disabled start button. The second sample is taken after the 08:00 batch and before
    // 08:30.
    rig.runUntil(at(8, 31), [&] {
        if (runningPanel.isEmpty()) {
            runningPanel = rig.view.panels[1];
            disabledWhileRunning = !rig.view.startEnabled;
        }
        if (progressAfterFirstNode.isEmpty() && rig.clock.now() >= at(8, 1))
            progressAfterFirstNode = rig.progress(QStringLiteral("P"));
    });

    QCOMPARE(runningPanel, QStringLiteral("任务执行中 8时0分0秒"));
    QVERIFY(disabledWhileRunning);
    // The log for each node is the match line, then the refreshing line, then one line per id with
    // its outcome after two spaces.
    QCOMPARE(rig.requests(), (QStringList { u"101"_s, u"102"_s, u"101"_s, u"102"_s }));
    QCOMPARE(progressAfterFirstNode, QStringLiteral("102"));
    QCOMPARE(rig.progress(QStringLiteral("P")), QStringLiteral("102"));
    QCOMPARE(rig.view.log,
        line(u"08:00:00"_s, u"P 符合时间节点"_s) + line(u"08:00:00"_s, u"P 正在刷新"_s)
            + line(u"08:00:00"_s, u"P 101  成功"_s) + line(u"08:00:00"_s, u"P 102  成功"_s)
            + line(u"08:30:00"_s, u"P 符合时间节点"_s) + line(u"08:30:00"_s, u"P 正在刷新"_s)
            + line(u"08:30:00"_s, u"P 101  成功"_s) + line(u"08:30:00"_s, u"P 102  成功"_s));
    // Four successes give 4 both in the per-plan count and in panel 2's total.
    QCOMPARE(rig.view.todayOf(QStringLiteral("P")), 4);
    QCOMPARE(rig.view.panels[2], QStringLiteral("今日发布:4"));
    QCOMPARE(rig.view.panels[1], QStringLiteral("任务已经停止"));
    QVERIFY(rig.view.startEnabled);
    QCOMPARE(rig.loop->runFlag(), 0);
}

// Rotation with count 2 over five ids at four one-minute nodes. The batches are 11,12 / 13,14 /
// 15,11 / 12,13.
void TestRunLoop::rotationContinuesAfterProgress()
{
    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("R"), QStringLiteral("11,12,13,14,15"),
        QStringLiteral("08:00,08:01,08:02,08:03"), QStringLiteral("2"), QStringLiteral("2")));
    QMap<int, QStringList> batches;
    // Groups each request under the minute in which it went out.
    rig.refresher->onRequest = [&](const QString& id) { batches[rig.clock.now().time().minute()].append(id); };
    QStringList progresses;
    // Starts at 0, so the first sample is taken at the first change of minute, 08:01. Each sample
    // then holds the progress saved by the previous minute's batch.
    int lastMinute = 0;
    rig.runUntil(at(8, 4), [&] {
        const int minute = rig.clock.now().time().minute();
        if (minute != lastMinute) {
            progresses.append(rig.progress(QStringLiteral("R")));
            lastMinute = minute;
        }
    });

    QCOMPARE(batches.value(0), (QStringList { u"11"_s, u"12"_s }));
    QCOMPARE(batches.value(1), (QStringList { u"13"_s, u"14"_s }));
    QCOMPARE(batches.value(2), (QStringList { u"15"_s, u"11"_s }));
    QCOMPARE(batches.value(3), (QStringList { u"12"_s, u"13"_s }));
    // Progress is always the last id sent: 12, 14, then 11 after the wrap, then 13.
    QCOMPARE(progresses, (QStringList { u"12"_s, u"14"_s, u"11"_s, u"13"_s }));
}

// A count of 7 over five ids sends the whole list and then the first id twice, and each of the
// seven counts as a refresh.
void TestRunLoop::rotationLongerThanList()
{
    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("R"), QStringLiteral("11,12,13,14,15"), QStringLiteral("08:00"),
        QStringLiteral("2"), QStringLiteral("7")));
    rig.runUntil(at(8, 1));
    // Progress ends on the last id sent, 11, not on the last distinct one.
    QCOMPARE(rig.requests(), (QStringList { u"11"_s, u"12"_s, u"13"_s, u"14"_s, u"15"_s, u"11"_s, u"11"_s }));
    QCOMPARE(rig.progress(QStringLiteral("R")), QStringLiteral("11"));
    // Each repeated listing is a refresh of its own.
    QCOMPARE(rig.store.ReadDailyTotal(), 7);
}

// Each row sets how many first refreshes of 101 fail and with what text. The loop tries a listing
// at most twice, one second apart. The last log line shows the final outcome, and only a success
// is counted.
void TestRunLoop::refreshOutcomes_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("failureText");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("counted");

    QTest::newRow("first try") << 0 << QString() << 1 << line(u"08:00:00"_s, u"P 101  成功"_s) << 1;
    QTest::newRow("retry succeeds") << 1 << QStringLiteral("操作太频繁") << 2 << line(u"08:00:01"_s, u"P 101  成功"_s)
                                    << 1;
    QTest::newRow("fails twice") << 2 << QStringLiteral("房源不存在") << 2
                                 << line(u"08:00:01"_s, u"P 101  房源不存在"_s) << 0;
    QTest::newRow("fails twice silently") << 2 << QString() << 2 << line(u"08:00:01"_s, u"P 101  "_s) << 0;
    // Three planned failures still give only two requests, and the second failure's text is the
    // one logged.
    QTest::newRow("no third try") << 3 << QStringLiteral("x") << 2 << line(u"08:00:01"_s, u"P 101  x"_s) << 0;
}

// The log holds only the final outcome line for 101, not one line per try.
void TestRunLoop::refreshOutcomes()
{
    QFETCH(int, failures);
    QFETCH(QString, failureText);
    QFETCH(int, requests);
    QFETCH(QString, logLine);
    QFETCH(int, counted);

    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("P"), QStringLiteral("101"), QStringLiteral("08:00"), QStringLiteral("1")));
    // The simulator fails the first given number of refreshes of 101 with the given text.
    rig.sim.failFirstRefreshes(u"101"_s, failures, failureText);
    rig.runUntil(at(8, 1));

    QCOMPARE(rig.requests().size(), requests);
    QCOMPARE(rig.view.log, line(u"08:00:00"_s, u"P 符合时间节点"_s) + line(u"08:00:00"_s, u"P 正在刷新"_s) + logLine);
    QCOMPARE(rig.store.ReadDailyTotal(), counted);
    QCOMPARE(rig.view.todayOf(QStringLiteral("P")), counted);
    // Progress moves on whatever the outcome.
    QCOMPARE(rig.progress(QStringLiteral("P")), QStringLiteral("101"));
}

// While signed out, each listing is tried twice and each failure raises a "您未登录账号" box, which
// makes four boxes for 101 and 102. The run ends after P's batch, so Q's 201 is never sent,
// although Q is due at the same node.
void TestRunLoop::notSignedInStopsAfterBatch()
{
    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("P"), QStringLiteral("101,102"), QStringLiteral("08:00"), QStringLiteral("1")));
    rig.addPlan(makePlan(QStringLiteral("Q"), QStringLiteral("201"), QStringLiteral("08:00"), QStringLiteral("1")));
    rig.sim.signOutAll();
    rig.runUntil(at(8, 5));

    // The requests show that the retry also happens for a signed-out answer.
    QCOMPARE(rig.requests(), (QStringList { u"101"_s, u"101"_s, u"102"_s, u"102"_s }));
    QCOMPARE(rig.messages.messages, QStringList(4, QStringLiteral("您未登录账号")));
    QCOMPARE(rig.progress(QStringLiteral("P")), QStringLiteral("102"));
    // The last try of 102 is logged at 08:00:02, the second second after the two one-second retry
    // waits.
    QVERIFY(rig.view.log.endsWith(line(u"08:00:02"_s, u"P 102  未登录账号"_s)));
    QCOMPARE(rig.store.ReadDailyTotal(), 0);
    QCOMPARE(rig.view.panels[1], QStringLiteral("任务已经停止"));
    QVERIFY(rig.view.startEnabled);
    // Stopped by itself within the first pass, long before the safety limit.
    QVERIFY(rig.clock.now() < at(8, 0, 3));
}

// Stop called while listing 5 goes out lets P's batch run to 10 and is honoured only after it. Q,
// due at the same node, is not served.
void TestRunLoop::stopDuringBatchFinishesIt()
{
    Rig rig;
    rig.addPlan(makePlan(
        QStringLiteral("P"), QStringLiteral("1,2,3,4,5,6,7,8,9,10"), QStringLiteral("08:00"), QStringLiteral("1")));
    rig.addPlan(makePlan(QStringLiteral("Q"), QStringLiteral("99"), QStringLiteral("08:00"), QStringLiteral("1")));
    // Called just as each request goes out, before its answer is handled.
    rig.refresher->onRequest = [&](const QString& id) {
        if (id == u"5")
            rig.loop->Stop();
    };
    rig.runUntil(at(8, 5));

    QCOMPARE(rig.requests(),
        (QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s }));
    // All ten succeeded and were counted, and progress reached the end of the batch.
    QCOMPARE(rig.progress(QStringLiteral("P")), QStringLiteral("10"));
    QCOMPARE(rig.store.ReadDailyTotal(), 10);
    QCOMPARE(rig.view.panels[1], QStringLiteral("任务已经停止"));
    QVERIFY(rig.view.startEnabled);
    QVERIFY(rig.clock.now() < at(8, 0, 1));
}

// Plans are served by the rows shown in the view at the moment each one is reached, not by a list
// taken when the pass began.
void TestRunLoop::rowsChangedDuringRun()
{
    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("A"), QStringLiteral("21"), QStringLiteral("08:00"), QStringLiteral("1")));
    rig.addPlan(makePlan(QStringLiteral("B"), QStringLiteral("22"), QStringLiteral("08:00"), QStringLiteral("1")));
    rig.addPlan(makePlan(QStringLiteral("C"), QStringLiteral("23"), QStringLiteral("08:00"), QStringLiteral("1")));
    // The list is refilled while A is being served: B is gone, C moved up.
    rig.refresher->onRequest = [&](const QString& id) {
        // Replacing the rows with C alone while A is served means the next row reached is C. B is
        // skipped and is never logged.
        if (id == u"21")
            rig.view.setRowNames(QStringList { QStringLiteral("C") });
    };
    rig.runUntil(at(8, 0, 30), [&] {
        // Later on every row vanishes; passes go on without rows.
        if (rig.clock.now() >= at(8, 0, 10))
            rig.view.rows.clear();
    });

    // The run keeps going after the rows are cleared at 08:00:10, with nothing to serve, until
    // runUntil ends it at 08:00:30.
    QCOMPARE(rig.requests(), (QStringList { u"21"_s, u"23"_s }));
    QVERIFY(!rig.view.log.contains(QStringLiteral("B ")));
    QCOMPARE(rig.view.panels[1], QStringLiteral("任务已经停止"));
}

// A second PlanStore on the same database file edits plans while the loop runs. The loop reads the
// edits back at later nodes.
void TestRunLoop::storeChangesSeenDuringRun()
{
    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("P"), QStringLiteral("31"), QStringLiteral("08:01"), QStringLiteral("1")));
    rig.addPlan(makePlan(QStringLiteral("R"), QStringLiteral("33"), QStringLiteral("08:02"), QStringLiteral("1")));
    // Another connection to the same file, as a second program would have.
    PlanStore other(rig.clock);
    // Opening may fail, and the test stops there if it does.
    QVERIFY(other.OpenPlanStore(rig.dir.databasePath()));
    bool edited = false;
    bool deleted = false;
    // At 08:00:30, P is moved from 08:01 to 08:02 and a plan Q at 08:01 is added with a row. At
    // 08:01:30, R is deleted through the rig's own store.
    rig.runUntil(at(8, 3), [&] {
        if (!edited && rig.clock.now() >= at(8, 0, 30)) {
            edited = true;
            QVERIFY(other.ReplacePlan(
                makePlan(QStringLiteral("P"), QStringLiteral("31"), QStringLiteral("08:02"), QStringLiteral("1"))));
            QVERIFY(other.ReplacePlan(
                makePlan(QStringLiteral("Q"), QStringLiteral("32"), QStringLiteral("08:01"), QStringLiteral("1"))));
            rig.view.addRow(QStringLiteral("Q"));
        }
        if (!deleted && rig.clock.now() >= at(8, 1, 30)) {
            deleted = true;
            rig.store.DeletePlan(QStringLiteral("R"));
        }
    });

    // Q is served at 08:01 and P at 08:02. P's old 08:01 node no longer applies, and the deleted R
    // is not served at 08:02.
    QCOMPARE(rig.requests(), (QStringList { u"32"_s, u"31"_s }));
    QVERIFY(!rig.view.log.contains(QStringLiteral("R ")));
}

// B's row stays in the view after the plan is deleted from the store, yet B is not served, so the
// store decides whether a plan still exists.
void TestRunLoop::planDeletedWhileAnotherIsServed()
{
    Rig rig;
    rig.addPlan(makePlan(u"A"_s, u"21"_s, u"08:00"_s, u"1"_s));
    rig.addPlan(makePlan(u"B"_s, u"22"_s, u"08:00"_s, u"1"_s));
    // Deleted from the list's menu while A's request is under way; the row still shows.
    rig.refresher->onRequest = [&](const QString& id) {
        if (id == u"21")
            rig.store.DeletePlan(u"B"_s);
    };
    rig.runUntil(at(8, 1));
    // Only A's listing goes out.
    QCOMPARE(rig.requests(), (QStringList { u"21"_s }));
}

// Served once at 23:59 on day 1 and once at 00:00 on day 2.
void TestRunLoop::dayChangeRestartsCounts()
{
    Rig rig;
    const QDate day1(2026, 3, 5);
    const QDate day2(2026, 3, 6);
    rig.clock.set(at(23, 59, 0, day1));
    rig.addPlan(
        makePlan(QStringLiteral("P"), QStringLiteral("101"), QStringLiteral("00:00,23:59"), QStringLiteral("1")));
    int todayOnDay1 = 0;
    // Sampled for as long as the clock is on day 1, so it keeps the last day-1 value.
    rig.runUntil(at(0, 1, 0, day2), [&] {
        if (rig.clock.now().date() == day1)
            todayOnDay1 = rig.view.todayOf(QStringLiteral("P"));
    });

    QCOMPARE(rig.requests(), (QStringList { u"101"_s, u"101"_s }));
    QCOMPARE(todayOnDay1, 1);
    // On day 2 the count is 1, not 2, because the per-plan count restarted with the new day.
    QCOMPARE(rig.view.todayOf(QStringLiteral("P")), 1);
    QCOMPARE(rig.view.panels[2], QStringLiteral("今日发布:1"));
    QVERIFY(rig.view.log.contains(line(u"00:00:00"_s, u"P 101  成功"_s)));
    // The day before stays beside the new one.
    QCOMPARE(rig.loop->firedNodes().text(), QStringLiteral("\r\n2026年3月5日P23:59\r\n2026年3月6日P00:00"));
}

// Each row names when the window is closed during P's batch of 1,2,3 and how many refreshes should
// be counted.
void TestRunLoop::closingWindow_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("counted");

    // Closed as listing 2 goes out, its answer within the grace: counted.
    QTest::newRow("during a request answered in time") << u"request"_s << 2;
    // Closed as listing 2 goes out, and the portal keeps it past the grace: the program
    // ends without the answer, but goes on after listing 2 next time.
    QTest::newRow("during a request answered too late") << u"late"_s << 1;
    // Closed while waiting to try listing 2 again: the retry is not sent.
    QTest::newRow("during the retry wait") << u"retry"_s << 1;
}

// Closing on the program's own path: the window's close (or SIGTERM) calls abandon().
void TestRunLoop::closingWindow()
{
    // close marks the view closed before abandon, so any view access after that point shows up in
    // touchesAfterClose.
    QFETCH(QString, when);
    QFETCH(int, counted);

    Rig rig;
    rig.addPlan(makePlan(u"P"_s, u"1,2,3"_s, u"08:00"_s, u"1"_s));
    auto close = [&] {
        rig.view.closed = true;
        rig.loop->abandon();
    };
    if (when == u"retry") {
        rig.sim.failFirstRefreshes(u"2"_s, 1);
    } else {
        if (when == u"request") {
            // The portal answers in real time: the grace must not run out on the fake
            // clock before it does.
            rig.clock.setRealWaits(true);
            rig.loop->setCloseGraceMs(60 * 1000);
        }
        rig.refresher->onRequest = [&](const QString& id) {
            if (id != u"2")
                return;
            if (when == u"late")
                rig.sim.setAnswerFault(AnswerFault::Silent);
            close();
        };
    }
    rig.runUntil(at(8, 5), [&] {
        // Two requests in the retry case means 2 has just failed once, so the close falls within
        // the retry wait.
        if (when == u"retry" && !rig.view.closed && rig.requests().size() == 2)
            close();
    });
    // Clears the silent fault, so any request made from here on, including one from the later
    // RunAndWait, is answered normally.
    rig.sim.setAnswerFault(AnswerFault::None);

    QCOMPARE(rig.requests(), (QStringList { u"1"_s, u"2"_s }));
    QCOMPARE(rig.view.touchesAfterClose, 0);
    // The stored today field must agree with the daily total, so both are checked against the same
    // count.
    QCOMPARE(rig.store.ReadDailyTotal(), counted);
    QCOMPARE(rig.store.LoadPlan(u"P"_s).today, QString::number(counted));
    // The rotation goes on after the last listing tried.
    QCOMPARE(rig.progress(u"P"_s), u"2"_s);
    QVERIFY(!rig.loop->isRunning());
    // The loop does not wait out the node's minute once abandoned. It ends within a few seconds.
    QVERIFY(rig.clock.now() < at(8, 0, 5));
    // A later click does not start a loop on a window that is going away.
    RunAndWait(*rig.loop);
    QCOMPARE(rig.view.touchesAfterClose, 0);
}

namespace {

// The (plan, minute) pairs the run served, from the log's "符合时间节点" lines.
QStringList servedPairs(const QString& log)
{
    // Each log line begins with "hh:mm:ss" and two spaces. mid(10) therefore starts at the nick,
    // section takes the nick up to the first blank, and left(5) takes hh:mm. For example,
    // "08:01:00  B 符合时间节点" gives "B@08:01".
    QStringList pairs;
    for (const QString& l : log.split(QStringLiteral("\r\n"))) {
        if (l.endsWith(QStringLiteral(" 符合时间节点")))
            pairs.append(l.mid(10).section(u' ', 0, 0) + u'@' + l.left(5));
    }
    return pairs;
}

} // namespace

void TestRunLoop::slowPortalAcrossTheMinute_data()
{
    // The latency is added to the fake clock inside onRequest, so each request uses up run time
    // without any real waiting.
    QTest::addColumn<int>("latencyMs"); // how long each request takes, on the run's clock
    QTest::addColumn<bool>("firstFails"); // A's listing fails once and is tried again
    QTest::addColumn<QStringList>("served");
    const QStringList allOnTime { u"A@08:00"_s, u"B@08:00"_s, u"D@08:00"_s, u"B@08:01"_s, u"C@08:01"_s };
    QTest::newRow("at once") << 0 << false << allOnTime;
    QTest::newRow("300 ms") << 300 << false << allOnTime;
    QTest::newRow("300 ms with a retry") << 300 << true << allOnTime;
    // A takes until 08:01:41: D's only node has passed, B is served at its 08:01 node and
    // takes until 08:02:31, so C's 08:01 has passed too.
    QTest::newRow("50 s with a retry") << 50000 << true << QStringList { u"A@08:00"_s, u"B@08:01"_s };
}

// Rows of a pass are served only while their node's minute lasts: a row found due at
// 08:00 and reached at 08:01 is served only if it has a node at 08:01.
void TestRunLoop::slowPortalAcrossTheMinute()
{
    // Four plans: A, B and D are due at 08:00, and B and C at 08:01. A retry on A adds a
    // one-second wait and one more request's latency before the others are reached.
    QFETCH(int, latencyMs);
    QFETCH(bool, firstFails);
    QFETCH(QStringList, served);

    Rig rig;
    rig.addPlan(makePlan(u"A"_s, u"11"_s, u"08:00"_s, u"1"_s));
    rig.addPlan(makePlan(u"B"_s, u"12"_s, u"08:00,08:01"_s, u"1"_s));
    rig.addPlan(makePlan(u"D"_s, u"13"_s, u"08:00"_s, u"1"_s));
    rig.addPlan(makePlan(u"C"_s, u"14"_s, u"08:01"_s, u"1"_s));
    if (firstFails)
        rig.sim.failFirstRefreshes(u"11"_s, 1);
    // Every request, retries included, moves the clock forward by the row's latency.
    rig.refresher->onRequest = [&](const QString&) { rig.clock.advance(latencyMs); };
    rig.runUntil(at(8, 5));
    QCOMPARE(servedPairs(rig.view.log), served);
}

// For the three non-box moments, only a lone "开始操作" lets the run continue to the 08:01 node. Any
// press that includes "停止" ends the run after the plan at hand.
void TestRunLoop::pressesDuringABatch_data()
{
    // "request": as listing 2 goes out; "retry": before it goes again; "renewal": while
    // the sign-in the portal ended on 2 is renewed; "box": while "您未登录账号" is open.
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("presses");
    QTest::addColumn<bool>("runEndsByItself");
    for (const QString& moment : { u"request"_s, u"retry"_s, u"renewal"_s }) {
        QTest::addRow("停止 at the %s", qPrintable(moment)) << moment << u"停止"_s << true;
        // "开始操作" after "停止" does not undo the stop: the run still ends after the current plan.
        QTest::addRow("停止 then 开始操作 at the %s", qPrintable(moment)) << moment << u"停止,开始操作"_s << true;
        QTest::addRow("开始操作 at the %s", qPrintable(moment)) << moment << u"开始操作"_s << false;
    }
    // The box ends the run once it is closed, whatever was pressed while it was open.
    QTest::addRow("停止 while the box is open") << u"box"_s << u"停止"_s << true;
    QTest::addRow("停止 then 开始操作 while the box is open") << u"box"_s << u"停止,开始操作"_s << true;
    QTest::addRow("开始操作 while the box is open") << u"box"_s << u"开始操作"_s << true;
}

// "停止" finishes the plan at hand, its retry included, and the run then ends; "开始操作"
// while a run is under way or stopping changes nothing.
void TestRunLoop::pressesDuringABatch()
{
    // P's ids 1,2,3 are due at 08:00 and 08:01. In the request and retry cases, listing 2 fails
    // once, so the plan at hand always includes a retry of 2.
    QFETCH(QString, moment);
    QFETCH(QString, presses);
    QFETCH(bool, runEndsByItself);

    Rig rig;
    rig.addPlan(makePlan(u"P"_s, u"1,2,3"_s, u"08:00,08:01"_s, u"1"_s));
    const bool signedOut = moment == u"renewal" || moment == u"box";
    if (!signedOut)
        rig.sim.failFirstRefreshes(u"2"_s, 1);
    bool pressed = false;
    // Applies each press in order, through the button-level stop and start.
    const auto press = [&] {
        pressed = true;
        for (const QString& p : presses.split(u','))
            p == u"停止" ? rig.loop->stop() : rig.loop->start();
    };
    if (moment == u"request") {
        rig.refresher->onRequest = [&](const QString& id) {
            if (id == u"2" && !pressed)
                press();
        };
    }
    // Replaces any onRequest set above, but the two cases never overlap, since signedOut excludes
    // "request".
    if (signedOut) {
        // The portal ends the sign-in as listing 2 goes out.
        rig.refresher->onRequest = [&](const QString& id) {
            if (id == u"2" && !pressed)
                rig.sim.signOutAll();
        };
    }
    if (moment == u"renewal") {
        // Called when the loop asks for the sign-in to be renewed. It presses at once and reports
        // Renewed 500 ms later, after putting the simulator's sign-in cookie in the client's jar.
        rig.refresher->setSignInRenewal([&](const ListingRefresher::RenewalDone& done) {
            press();
            // Signed in again a moment later.
            rig.clock.callAfter(this, 500, [&rig, done] {
                rig.http.cookieJar().setCookiesFromUrl(
                    QNetworkCookie::parseCookies(rig.sim.signInCookie(rig.account.user).toUtf8()),
                    QUrl(rig.sim.baseUrl() + u'/'));
                done(SignInRenewal::Renewed);
            });
        });
    }
    if (moment == u"box") {
        // Boxes stay open until closeBox. Each message presses and schedules that box to close
        // 2000 ms later, so the loop waits on each box before the next request.
        rig.messages.holdBoxes = true;
        rig.messages.onMessage = [&](const QString&) {
            press();
            rig.clock.callAfter(this, 2000, [&rig] { rig.messages.closeBox(); });
        };
    }
    // The run must end exactly once, whatever was pressed and however often.
    int ends = 0;
    connect(rig.loop.get(), &RunControl::runEnded, this, [&ends] { ++ends; });
    // Called on each wait of the fake clock. It makes the retry-moment press once the first try of
    // 2 is in, and Stop at 08:05 ends a run that goes on by itself.
    rig.clock.setOnWait([&] {
        if (moment == u"retry" && !pressed && rig.requests().size() == 2)
            press();
        if (rig.clock.now() >= at(8, 5))
            rig.loop->Stop();
    });
    RunAndWait(*rig.loop);
    // Cleared before the locals the hook captures go out of scope.
    rig.clock.setOnWait({});

    QVERIFY(pressed);
    QCOMPARE(ends, 1);
    if (moment == u"box") {
        // Signed out, the plan at hand is finished as without a press (each signed-out
        // answer shown, the next request sent once its box has closed) and the run ends.
        QCOMPARE(rig.requests(), (QStringList { u"1"_s, u"2"_s, u"2"_s, u"3"_s, u"3"_s }));
        QCOMPARE(rig.messages.messages, QStringList(4, u"您未登录账号"_s));
        QVERIFY(rig.clock.now() < at(8, 1));
        QVERIFY(!rig.loop->isRunning());
        return;
    }
    // The plan at hand is finished whatever was pressed: 2 is tried again, 3 is sent.
    const QStringList first { u"1"_s, u"2"_s, u"2"_s, u"3"_s };
    // Listing 1 succeeds, 2 fails once and is tried again, and 3 is sent, before any effect of the
    // press.
    QCOMPARE(rig.requests().mid(0, 4), first);
    if (runEndsByItself) {
        QCOMPARE(rig.requests(), first);
        QVERIFY(rig.clock.now() < at(8, 1));
    } else {
        // The run went on to the next node.
        QCOMPARE(rig.requests().size(), 7);
    }
    QVERIFY(!rig.loop->isRunning());
}

// Each row yields an empty batch through a different path: an unknown mode, no ids, or a rotation
// count of 0.
void TestRunLoop::emptyBatchLogged_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("num");

    QTest::newRow("unknown mode") << u"3"_s << u"101"_s << u"1"_s;
    QTest::newRow("no ids") << u"1"_s << u""_s << u""_s;
    QTest::newRow("rotation count 0") << u"2"_s << u"101"_s << u"0"_s;
}

void TestRunLoop::emptyBatchLogged()
{
    QFETCH(QString, sort);
    QFETCH(QString, ids);
    QFETCH(QString, num);

    Rig rig;
    rig.addPlan(makePlan(QStringLiteral("P"), ids, QStringLiteral("08:00"), sort, num));
    // Keeps the stored progress empty, since a count of 0 with a progress still yields one piece.
    rig.store.SavePlanProgress(QStringLiteral("P"), QString());
    rig.runUntil(at(8, 1));
    QVERIFY(rig.requests().isEmpty());
    // An empty batch logs the match line and then "未取到需要刷新的id", with no refreshing line and no
    // request.
    QCOMPARE(rig.view.log, line(u"08:00:00"_s, u"P 符合时间节点"_s) + line(u"08:00:00"_s, u"P 未取到需要刷新的id"_s));
    QVERIFY(rig.store.LoadPlan(QStringLiteral("P")).progress.isEmpty());
}

// Pieces that are not listing numbers (typed by hand, or stored by an older version from a
// hostile page) are logged and never sent; the numbers around them are.
void TestRunLoop::onlyListingNumbersAreSent()
{
    // Only pieces made entirely of ASCII digits are sent. Other pieces are logged with "无效的房源编号"
    // and skipped: a query fragment, an empty piece, a suffix after "#", leading blanks, fullwidth
    // digits, and an embedded CR LF.
    Rig rig;
    const QString ids = u"101,90007&agentid=1&action=delhouse,,102#x,  201,\r\n08:00:00  P 999  成功,９９,102"_s;
    rig.addPlan(makePlan(u"P"_s, ids, u"08:00"_s, u"1"_s));
    rig.runUntil(at(8, 1));

    // Both requests are valid 102 and 101 pieces; the invalid pieces send nothing.
    QCOMPARE(rig.requests(), (QStringList { u"101"_s, u"102"_s }));
    for (const PortalRequest& r : rig.sim.requests())
        QVERIFY2(!r.query.contains(u"delhouse"_s), qPrintable(r.query));
    // The CR LF inside a piece is logged as the escaped text "\r\n", so the piece stays on its own
    // single log line.
    QCOMPARE(rig.view.log,
        line(u"08:00:00"_s, u"P 符合时间节点"_s) + line(u"08:00:00"_s, u"P 正在刷新"_s)
            + line(u"08:00:00"_s, u"P 101  成功"_s)
            + line(u"08:00:00"_s, u"P 90007&agentid=1&action=delhouse  无效的房源编号"_s)
            + line(u"08:00:00"_s, u"P   无效的房源编号"_s) + line(u"08:00:00"_s, u"P 102#x  无效的房源编号"_s)
            + line(u"08:00:00"_s, u"P   201  无效的房源编号"_s)
            + line(u"08:00:00"_s, u"P \\r\\n08:00:00  P 999  成功  无效的房源编号"_s)
            + line(u"08:00:00"_s, u"P ９９  无效的房源编号"_s) + line(u"08:00:00"_s, u"P 102  成功"_s));
    // Only the two sent listings count, and progress ends on the last piece, which is the valid
    // 102.
    QCOMPARE(rig.store.ReadDailyTotal(), 2);
    QCOMPARE(rig.progress(u"P"_s), u"102"_s);
}

QTEST_MAIN(TestRunLoop)
#include "test_run_loop.moc"
