/*
 * Checks the time-node helpers through Qt Test data tables. GenerateTimeNodesFromInputs gets six
 * raw text boxes and is checked for both its comma-joined node list and its message.
 * GenerateTimeNodes is checked over a full day. CountPlannedRefreshes and PlannedRefreshesText are
 * checked for the totals they derive from a node list, an ID list and a per-node count. Each _data
 * slot builds named rows whose columns its paired slot fetches by name, so the names and types
 * must match between the two.
 */
#include "core/plans/time_nodes.h"

#include <QTest>

class TestTimeNodes : public QObject
{
    Q_OBJECT

private slots:
    void generateFromInputs_data();
    void generateFromInputs();
    void fullDayOfMinutes();
    void hugeSpanStaysBounded();
    void countPlannedRefreshes_data();
    void countPlannedRefreshes();
    void plannedRefreshesText_data();
    void plannedRefreshesText();
};

void TestTimeNodes::generateFromInputs_data()
{
    // An empty message column means the inputs were accepted. Empty nodes with an empty message
    // means every node was filtered out, which is not an error.
    QTest::addColumn<QStringList>("boxes"); // start h, start m, end h, end m, interval, filter
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<QString>("message");

    const QString badSpan = QStringLiteral("请正确填写开始时间和结束时间");
    const QString badInterval = QStringLiteral("间隔时间不能小于1分钟");
    auto boxes = [](const char* sh, const char* sm, const char* eh, const char* em, const char* i, const char* f) {
        return QStringList { QString::fromUtf8(sh), QString::fromUtf8(sm), QString::fromUtf8(eh), QString::fromUtf8(em),
            QString::fromUtf8(i), QString::fromUtf8(f) };
    };

    // Nodes start at the start time and step by the interval, and the end is included when a step
    // lands on it: 08:00 plus 3 × 20 minutes is 09:00.
    QTest::newRow("end on a node") << boxes("8", "0", "9", "0", "20", "") << QStringLiteral("08:00,08:20,08:40,09:00")
                                   << QString();
    // The step after 08:40 is 09:00, which is past 08:50, so the list stops at 08:40.
    QTest::newRow("end between nodes") << boxes("8", "0", "8", "50", "20", "") << QStringLiteral("08:00,08:20,08:40")
                                       << QString();
    // From 08:00 in 5-minute steps, filter 10 removes the nodes on multiples of 10 minutes (08:00,
    // 08:10, 08:20, 08:30), leaving 05, 15 and 25.
    QTest::newRow("filter 10") << boxes("8", "0", "8", "30", "5", "10") << QStringLiteral("08:05,08:15,08:25")
                               << QString();
    // A filter of 0 removes nothing, so all three steps remain.
    QTest::newRow("filter 0 is none") << boxes("8", "0", "8", "10", "5", "0") << QStringLiteral("08:00,08:05,08:10")
                                      << QString();
    // A negative filter gives the same nodes as its positive value.
    QTest::newRow("negative filter") << boxes("8", "0", "8", "30", "5", "-10") << QStringLiteral("08:05,08:15,08:25")
                                     << QString();
    // 09:00, 09:30 and 10:00 all fall on multiples of 30, so nothing is left, and no message is
    // given.
    QTest::newRow("filter removes all") << boxes("9", "0", "10", "0", "30", "30") << QString() << QString();
    // Leading zeros are read as plain numbers, and the output is always padded to two digits.
    QTest::newRow("leading zeros typed") << boxes("08", "05", "08", "07", "1", "")
                                         << QStringLiteral("08:05,08:06,08:07") << QString();
    // Hours are not capped at 23: 25 is printed as 25:00.
    QTest::newRow("hour 25 accepted") << boxes("23", "0", "25", "0", "60", "") << QStringLiteral("23:00,24:00,25:00")
                                      << QString();
    // A start minute of 70 carries into the hour, so 8:70 becomes 09:10 and the list starts there.
    QTest::newRow("minutes over 59 carry")
        << boxes("8", "70", "9", "30", "10", "") << QStringLiteral("09:10,09:20,09:30") << QString();
    // Text after the leading digits of a box is ignored.
    QTest::newRow("text after digits") << boxes("8点", "0", "8", "2分", "1", "") << QStringLiteral("08:00,08:01,08:02")
                                       << QString();
    // Equal start and end is refused with the span message rather than giving a single node.
    QTest::newRow("start equals end") << boxes("10", "0", "10", "0", "5", "") << QString() << badSpan;
    QTest::newRow("start after end") << boxes("10", "0", "9", "0", "5", "") << QString() << badSpan;
    // With every box empty, the span check fails before the interval is looked at.
    QTest::newRow("all empty") << boxes("", "", "", "", "", "") << QString() << badSpan;
    // When both the span and the interval are bad, the span message wins, which fixes the order of
    // the checks.
    QTest::newRow("span checked before interval") << boxes("10", "0", "9", "0", "0", "") << QString() << badSpan;
    // Any interval that is not a positive whole number (empty, 0, negative or letters) gives the
    // interval message.
    QTest::newRow("interval empty") << boxes("8", "0", "9", "0", "", "") << QString() << badInterval;
    QTest::newRow("interval 0") << boxes("8", "0", "9", "0", "0", "") << QString() << badInterval;
    QTest::newRow("interval negative") << boxes("8", "0", "9", "0", "-5", "") << QString() << badInterval;
    QTest::newRow("interval not a number") << boxes("8", "0", "9", "0", "abc", "") << QString() << badInterval;
}

void TestTimeNodes::generateFromInputs()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, nodes);
    QFETCH(QString, message);
    // The indices follow the box order given in the first column's comment.
    const TimeNodeGeneration g
        = GenerateTimeNodesFromInputs(boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5]);
    QCOMPARE(g.message, message);
    QCOMPARE(g.nodes, nodes);
}

void TestTimeNodes::fullDayOfMinutes()
{
    // From minute 0 to minute 1439 in 1-minute steps with no filter gives one node per minute,
    // 1440 in all.
    const QString nodes = GenerateTimeNodes(0, 23 * 60 + 59, 1, 0);
    const QStringList list = nodes.split(u',');
    QCOMPARE(list.size(), 1440);
    QCOMPARE(list.first(), QStringLiteral("00:00"));
    // Index 605 is 605 minutes after midnight, which is 10 hours and 5 minutes.
    QCOMPARE(list.at(605), QStringLiteral("10:05"));
    QCOMPARE(list.last(), QStringLiteral("23:59"));
    // The stored column must hold a full day: 1,440 nodes of five characters and 1,439 commas.
    QCOMPARE(nodes.size(), 8639);
    // One ID in mode 1 gives one refresh per node, so 1440 × 1 = 1440; the per-node count of 0
    // plays no part.
    QCOMPARE(CountPlannedRefreshes(nodes, QStringLiteral("1"), 0, 1), 1440);
}

void TestTimeNodes::hugeSpanStaysBounded()
{
    // A typed hour far past the day must not build an unbounded text.
    const TimeNodeGeneration g = GenerateTimeNodesFromInputs(QStringLiteral("0"), QStringLiteral("0"),
        QStringLiteral("2147483647"), QStringLiteral("2147483647"), QStringLiteral("1"), QString());
    // The huge span is valid, so no error is reported; only the length of the output is held down.
    QVERIFY(g.message.isEmpty());
    QVERIFY(g.nodes.startsWith(QStringLiteral("00:00,00:01,")));
    QVERIFY(g.nodes.size() < 2'000'000);
}

void TestTimeNodes::countPlannedRefreshes_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<qint64>("perNode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("count");

    const QString three = QStringLiteral("08:00,09:00,10:00");
    const QString two = QStringLiteral("101,102");
    // Mode 1 multiplies nodes by IDs, 3 × 2 = 6, and ignores the per-node count.
    QTest::newRow("every listing") << three << two << qint64(0) << 1 << qint64(6);
    // Mode 2 multiplies nodes by the per-node count, 3 × 5 = 15, and ignores how many IDs there
    // are.
    QTest::newRow("rotation") << three << two << qint64(5) << 2 << qint64(15);
    // Empty times give 0 in either mode.
    QTest::newRow("no times") << QString() << two << qint64(5) << 1 << qint64(0);
    QTest::newRow("no times rotation") << QString() << two << qint64(5) << 2 << qint64(0);
    // Empty IDs give 0 in mode 1.
    QTest::newRow("no ids") << three << QString() << qint64(5) << 1 << qint64(0);
    // Items are counted by splitting on commas, not by their content, so "08:00,09:00," is 3
    // items, × 1 ID = 3.
    QTest::newRow("trailing comma counted")
        << QStringLiteral("08:00,09:00,") << QStringLiteral("1") << qint64(0) << 1 << qint64(3);
    // The empty middle item counts as well: 3 items × 2 IDs = 6.
    QTest::newRow("empty inner item counted") << QStringLiteral("08:00,,09:00") << two << qint64(0) << 1 << qint64(6);
    // Mode 0 gives -1 as the count.
    QTest::newRow("other mode") << three << two << qint64(5) << 0 << qint64(-1);
    // 3 × 2147483647 = 6442450941 is past the int range, so the product must be formed in 64 bits.
    QTest::newRow("large counts do not wrap") << three << two << qint64(2147483647) << 2 << qint64(3) * 2147483647;
}

void TestTimeNodes::countPlannedRefreshes()
{
    QFETCH(QString, times);
    QFETCH(QString, ids);
    QFETCH(qint64, perNode);
    QFETCH(int, mode);
    QFETCH(qint64, count);
    QCOMPARE(CountPlannedRefreshes(times, ids, perNode, mode), count);
}

void TestTimeNodes::plannedRefreshesText_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("perNode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");

    // In mode 1 the per-node text "9" is ignored and 3 × 2 = 6 is reported.
    QTest::newRow("every listing") << QStringLiteral("08:00,09:00,10:00") << QStringLiteral("101,102")
                                   << QStringLiteral("9") << 1 << QStringLiteral("共需刷新 6 次");
    QTest::newRow("rotation") << QStringLiteral("08:00,09:00,10:00") << QStringLiteral("101,102") << QStringLiteral("5")
                              << 2 << QStringLiteral("共需刷新 15 次");
    // The trailing comma again makes 3 items; the empty per-node text is unused in mode 1.
    QTest::newRow("trailing comma") << QStringLiteral("08:00,09:00,") << QStringLiteral("101") << QString() << 1
                                    << QStringLiteral("共需刷新 3 次");
    // An empty per-node box reads as 0 in mode 2, so 1 × 0 = 0.
    QTest::newRow("empty count box") << QStringLiteral("08:00") << QStringLiteral("101") << QString() << 2
                                     << QStringLiteral("共需刷新 0 次");
    // Surrounding spaces still count as one item. The per-node text is read from its leading
    // digits as 3, giving 1 × 3 = 3; mode 2 never looks at the blank IDs.
    QTest::newRow("untrimmed texts") << QStringLiteral(" 08:00 ") << QStringLiteral(" ") << QStringLiteral("3个") << 2
                                     << QStringLiteral("共需刷新 3 次");
}

void TestTimeNodes::plannedRefreshesText()
{
    QFETCH(QString, times);
    QFETCH(QString, ids);
    QFETCH(QString, perNode);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QCOMPARE(PlannedRefreshesText(times, ids, perNode, mode), text);
}

// This builds a main with a QCoreApplication only. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestTimeNodes)
#include "test_time_nodes.moc"
