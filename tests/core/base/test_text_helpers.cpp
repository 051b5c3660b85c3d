/*
 * Table-driven QtTest cases fix the behaviour of the small text helpers. They cover trimming of
 * ASCII and ideographic spaces, text between two markers, separator counts, comma splitting of
 * listing IDs, lenient integer parsing, date and time text, GBK conversion, and the day-keyed set
 * of fired plan nodes. Each _data slot declares columns and adds rows, and QtTest then runs the
 * slot of the same name once per row. That slot fetches the row and compares one helper call with
 * the expected value. The last slot walks one FiredNodeSet through a sequence of days.
 */
#include "core/base/clock.h"
#include "core/base/fired_node_set.h"
#include "core/base/gbk.h"
#include "core/base/text_helpers.h"
#include "support/fake_clock.h"

#include <QTest>
#include <QTimer>

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    void trimSpaces_data();
    void trimSpaces();
    void textBetween_data();
    void textBetween();
    void countSeparators_data();
    void countSeparators();
    void splitListingIds_data();
    void splitListingIds();
    void numberFromText_data();
    void numberFromText();
    void dateText_data();
    void dateText();
    // hmsText and gbkEdges have no _data slot; they check fixed values directly.
    void hmsText();
    void gbkRoundTrip_data();
    void gbkRoundTrip();
    void gbkEdges();
    void firedNodeSetKeepsTheDayBefore();
};

void TestTextHelpers::trimSpaces_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Only the ASCII space and U+3000 count as blanks, and only at the two ends: tabs, CR/LF and
    // an inner U+3000 all survive, so a trailing line break after an ID list is kept.
    QTest::newRow("ascii") << QStringLiteral("  ab c  ") << QStringLiteral("ab c");
    QTest::newRow("full-width") << QStringLiteral("\u3000方案\u3000 ") << QStringLiteral("方案");
    QTest::newRow("tab kept") << QStringLiteral("\tab\t") << QStringLiteral("\tab\t");
    QTest::newRow("line break kept") << QStringLiteral(" 101,102\r\n") << QStringLiteral("101,102\r\n");
    QTest::newRow("inner blanks kept") << QStringLiteral("a\u3000b") << QStringLiteral("a\u3000b");
    // Input made only of blanks trims to an empty string, which compares equal to a default
    // QString.
    QTest::newRow("only spaces") << QStringLiteral(" \u3000 ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestTextHelpers::trimSpaces()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TrimSpaces(input), expected);
}

void TestTextHelpers::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");
    // Both markers are matched without regard to case, the end marker is searched only after the
    // start marker, and a missing start, a missing end or an end found only before the start all
    // give an empty result.
    QTest::newRow("agent id") << QStringLiteral("var x = { AgentId: '12345', y: 1 }") << QStringLiteral("AgentId: '")
                              << QStringLiteral("'") << QStringLiteral("12345");
    QTest::newRow("start marker case") << QStringLiteral("AGENTID: '7'") << QStringLiteral("agentid: '")
                                       << QStringLiteral("'") << QStringLiteral("7");
    QTest::newRow("end marker case") << QStringLiteral("<B>x</b>") << QStringLiteral("<b>") << QStringLiteral("</B>")
                                     << QStringLiteral("x");
    // In a('one' and ('two') the first (' is found at index 1, the first quote after it closes
    // one, so the later pair is never consulted.
    QTest::newRow("first start, first end after it") << QStringLiteral("a('one' and ('two')") << QStringLiteral("('")
                                                     << QStringLiteral("'") << QStringLiteral("one");
    QTest::newRow("start missing") << QStringLiteral("alert(x)") << QStringLiteral("('") << QStringLiteral("'")
                                   << QString();
    QTest::newRow("end missing") << QStringLiteral("alert('x") << QStringLiteral("('") << QStringLiteral("'")
                                 << QString();
    QTest::newRow("end only before start")
        << QStringLiteral("' then ('x") << QStringLiteral("('") << QStringLiteral("'") << QString();
    // The marker #引号 stands for a double quote in both start and end, so value=#引号 matches value="
    // and the result is 42.
    QTest::newRow("quote marker") << QStringLiteral("value=\"42\"") << QStringLiteral("value=#引号")
                                  << QStringLiteral("#引号") << QStringLiteral("42");
    // Markers with nothing between them give an empty result, the same value a missing marker
    // gives.
    QTest::newRow("empty between") << QStringLiteral("('')") << QStringLiteral("('") << QStringLiteral("'")
                                   << QString();
}

void TestTextHelpers::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(TextBetween(text, start, end), expected);
}

void TestTextHelpers::countSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("expected");
    // Matches are counted case-insensitively and may overlap: in aaa the separator aa is found at
    // positions 0 and 1, giving 2. A trailing separator counts like any other.
    QTest::newRow("three items") << QStringLiteral("a,b,c") << QStringLiteral(",") << 2;
    QTest::newRow("trailing comma") << QStringLiteral("a,b,") << QStringLiteral(",") << 2;
    QTest::newRow("single item") << QStringLiteral("a") << QStringLiteral(",") << 0;
    QTest::newRow("empty") << QString() << QStringLiteral(",") << 0;
    QTest::newRow("adjacent") << QStringLiteral(",,") << QStringLiteral(",") << 2;
    QTest::newRow("overlapping") << QStringLiteral("aaa") << QStringLiteral("aa") << 2;
    QTest::newRow("case-insensitive") << QStringLiteral("xAbyaB") << QStringLiteral("ab") << 2;
    QTest::newRow("chinese") << QStringLiteral("房源,房源") << QStringLiteral("房") << 2;
}

void TestTextHelpers::countSeparators()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(int, expected);
    QCOMPARE(CountSeparators(text, separator), expected);
}

void TestTextHelpers::splitListingIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Splitting keeps empty leading and inner pieces but drops one trailing empty piece: a,, gives
    // a and one empty string, a lone comma gives one empty string, and empty input gives an empty
    // list. Pieces are never trimmed.
    QTest::newRow("plain") << QStringLiteral("101,102") << QStringList { QStringLiteral("101"), QStringLiteral("102") };
    QTest::newRow("empty inner piece kept")
        << QStringLiteral("a,,b") << QStringList { QStringLiteral("a"), QString(), QStringLiteral("b") };
    QTest::newRow("no trailing empty piece")
        << QStringLiteral("a,b,") << QStringList { QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("two trailing commas") << QStringLiteral("a,,") << QStringList { QStringLiteral("a"), QString() };
    QTest::newRow("leading comma") << QStringLiteral(",a") << QStringList { QString(), QStringLiteral("a") };
    QTest::newRow("only comma") << QStringLiteral(",") << QStringList { QString() };
    QTest::newRow("empty") << QString() << QStringList {};
    QTest::newRow("blanks stay") << QStringLiteral("1 , 2")
                                 << QStringList { QStringLiteral("1 "), QStringLiteral(" 2") };
}

void TestTextHelpers::splitListingIds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitListingIds(text), expected);
}

void TestTextHelpers::numberFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Parsing skips leading blanks, reads an optional sign and leading ASCII digits, and stops at
    // the first other character. If no digit is read the result is 0, and 3.9 stops at the dot to
    // give 3.
    QTest::newRow("digits") << QStringLiteral("42") << 42;
    QTest::newRow("leading integer") << QStringLiteral("12abc") << 12;
    QTest::newRow("fraction truncated") << QStringLiteral("3.9") << 3;
    QTest::newRow("negative") << QStringLiteral("-5") << -5;
    QTest::newRow("blanks before") << QStringLiteral("  7") << 7;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << 0;
    // Values beyond int range clamp to the int limits instead of wrapping. The minimum is written
    // as -2147483647 - 1 because the literal 2147483648 is not an int.
    QTest::newRow("huge clamps") << QStringLiteral("99999999999999") << 2147483647;
    QTest::newRow("huge negative clamps") << QStringLiteral("-99999999999999") << int(-2147483647 - 1);
    // Full-width digits are not ASCII digits, so no digit is read and the result is 0.
    QTest::newRow("full-width digits are not digits") << QStringLiteral("１２") << 0;
}

void TestTextHelpers::numberFromText()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(NumberFromText(text), expected);
}

void TestTextHelpers::dateText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    // Year, month and day are joined by the 年 月 日 markers with no zero padding.
    QTest::newRow("no leading zeros") << QDate(2015, 3, 5) << QStringLiteral("2015年3月5日");
    QTest::newRow("two digits") << QDate(2014, 7, 18) << QStringLiteral("2014年7月18日");
    QTest::newRow("year end") << QDate(2026, 12, 31) << QStringLiteral("2026年12月31日");
}

void TestTextHelpers::dateText()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(DateText(date), expected);
    // TodayDateText takes its date from the clock, so a fake clock one second before midnight must
    // give the same text as DateText for that day.
    FakeClock clock(QDateTime(date, QTime(23, 59, 59)));
    QCOMPARE(TodayDateText(clock), expected);
}

void TestTextHelpers::hmsText()
{
    // Hours are not wrapped at 24; 25 is written as given.
    QCOMPARE(HmsText(1, 2, 5), QStringLiteral("1时2分5秒"));
    QCOMPARE(HmsText(25, 0, 0), QStringLiteral("25时0分0秒"));
}

void TestTextHelpers::gbkRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gbk");
    // Each row is checked three ways: encoding, decoding, and GbkByteLength, which must equal the
    // encoded size.
    QTest::newRow("ascii") << QStringLiteral("abc") << QByteArray("abc");
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << QByteArray("\xa1\xa1");
    QTest::newRow("chinese") << QStringLiteral("刷新成功！") << QByteArray::fromHex("cba2d0c2b3c9b9a6a3a1");
}

void TestTextHelpers::gbkRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, gbk);
    QCOMPARE(ToGbk(text), gbk);
    QCOMPARE(FromGbk(gbk), text);
    QCOMPARE(GbkByteLength(text), gbk.size());
}

// What GBK cannot hold, and bytes that are not GBK: neither comes back as it went in,
// and neither crashes or swallows what follows.
void TestTextHelpers::gbkEdges()
{
    // An emoji and a character outside GBK's table become one "?" each.
    QCOMPARE(ToGbk(QStringLiteral("中\U0001F600文")), QByteArray("\xd6\xd0?\xce\xc4"));
    // The emoji is a surrogate pair in UTF-16 but encodes to a single replacement byte, so its GBK
    // length is 1.
    QCOMPARE(GbkByteLength(QStringLiteral("\U0001F600")), 1);
    // A lead byte without its trail byte at the end, and one followed by an ASCII control.
    QVERIFY(!FromGbk(QByteArray("ok\xd6")).startsWith(QStringLiteral("ok\u4e2d")));
    QVERIFY(FromGbk(QByteArray("ok\xd6")).startsWith(QStringLiteral("ok")));
    // A lead byte followed by a line feed is not joined with it, so the valid pair after it still
    // decodes at the end.
    QVERIFY(FromGbk(QByteArray("\xd6\x0a\xce\xc4")).endsWith(QStringLiteral("文")));
}

void TestTextHelpers::firedNodeSetKeepsTheDayBefore()
{
    FiredNodeSet set;
    const QString day1 = QStringLiteral("2026年3月5日");
    const QString day2 = QStringLiteral("2026年3月6日");
    set.add(day1, day1 + QStringLiteral("早间08:00"));
    set.add(day1, day1 + QStringLiteral("早间08:30"));
    // The duplicate is ignored: text() lists two entries in insertion order, each preceded by
    // CRLF.
    set.add(day1, day1 + QStringLiteral("早间08:30"));
    QVERIFY(set.contains(day1 + QStringLiteral("早间08:00")));
    QCOMPARE(set.text(), QStringLiteral("\r\n2026年3月5日早间08:00\r\n2026年3月5日早间08:30"));
    // The day before stays beside the new one: a clock set back finds it.
    set.add(day2, day2 + QStringLiteral("早间08:00"));
    QVERIFY(set.contains(day1 + QStringLiteral("早间08:00")));
    QVERIFY(set.contains(day2 + QStringLiteral("早间08:00")));
    // Size counts entries across all kept days: two from day1 plus one from day2.
    QCOMPARE(set.size(), 3);
    // Set back to the day before: what is served then is that day's, and the next day's
    // nodes are still known when the clock comes back.
    set.add(day1, day1 + QStringLiteral("早间23:59"));
    // Adding under the older day1 again must not discard day2's entries.
    QVERIFY(set.contains(day2 + QStringLiteral("早间08:00")));
    set.add(day2, day2 + QStringLiteral("早间08:30"));
    QVERIFY(set.contains(day1 + QStringLiteral("早间23:59")));
    // Two days on, the first is gone.
    const QString day3 = QStringLiteral("2026年3月7日");
    // Day3 drops all three day1 entries, while day2's two entries and day3's one remain, so the
    // size is again 3.
    set.add(day3, day3 + QStringLiteral("早间08:00"));
    QVERIFY(!set.contains(day1 + QStringLiteral("早间08:00")));
    QVERIFY(set.contains(day2 + QStringLiteral("早间08:30")));
    QCOMPARE(set.size(), 3);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTextHelpers)
#include "test_text_helpers.moc"
