/*
 * Checks how a page's ticked and unticked listing checkboxes update the collected text of listing
 * IDs, which holds each ID followed by a comma. The local boxes helper turns a short spec into
 * ListingCheckBox values. ApplyExtraction folds a page, box by box in page order, into the
 * collected text. ExtractionBoxes picks the box read at each running number from a page's input
 * elements. ExtractionStatusText reports how many IDs the text holds. The rows cover order,
 * whole-item matching, repeats, values that are not plain decimal numbers, and a large page.
 */
#include "core/portal/listing_extraction.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "101+ 102- all:on-": value with + for ticked, - for not; a name before ":" (default
// selectitem).
QList<ListingCheckBox> boxes(const QString& spec)
{
    QList<ListingCheckBox> out;
    for (const QString& token : spec.split(u' ', Qt::SkipEmptyParts)) {
        ListingCheckBox box;
        box.checked = token.endsWith(u'+');
        // The last character of every token is the tick mark and is dropped, so a token of "+"
        // alone gives an empty value.
        QString body = token.chopped(1);
        const qsizetype colon = body.indexOf(u':');
        // The name and value are split at the first colon only.
        box.name = colon < 0 ? ListingCheckBoxName : body.left(colon);
        box.value = colon < 0 ? body : body.mid(colon + 1);
        out.append(box);
    }
    return out;
}

} // namespace

class ListingExtractionTest : public QObject
{
    Q_OBJECT

private slots:
    void extraction_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("after");

        // clang-format off
        QTest::newRow("first page, header box of another name") << "" << "all:on- 101+ 102- 103+" << "101,103,";
        // 103 is removed together with its comma, leaving "101,".
        QTest::newRow("untick removes with its comma") << "101,103," << "all:on- 101+ 102- 103-" << "101,";
        // A new tick is appended at the end; 101, already held, is not added again.
        QTest::newRow("tick adds at the end") << "101," << "101+ 102+ 103-" << "101,102,";
        // IDs not on the current page are kept untouched.
        QTest::newRow("other page keeps the first page's IDs") << "101,102," << "201+ 202-" << "101,102,201,";
        // Matching is on whole items, so 100 is added even though "1001," contains its digits.
        QTest::newRow("100 is not 1001") << "1001," << "100+" << "1001,100,";
        QTest::newRow("unticking 100 leaves 1001") << "1001,100," << "100-" << "1001,";
        QTest::newRow("unticking 1001 leaves 100") << "100,1001," << "1001-" << "100,";
        QTest::newRow("removal from the middle") << "1,2,3," << "2-" << "1,3,";
        // A tick on a value already held leaves the text as it is.
        QTest::newRow("value already collected") << "101," << "101+" << "101,";
        // A value ticked twice on one page is added once.
        QTest::newRow("same value twice on a page") << "" << "101+ 101+" << "101,";
        // Only boxes of the default name add IDs, while an unticked box of any name removes one.
        QTest::newRow("ticked box of another name adds nothing") << "" << "other:55+" << "";
        QTest::newRow("unticked box of any name removes") << "55," << "other:55-" << "";
        // An empty value neither adds nor removes.
        QTest::newRow("empty value is no listing") << "101," << "+ -" << "101,";
        QTest::newRow("page without boxes") << "7,8," << "" << "7,8,";
        // Boxes are applied in page order, so the later untick undoes the earlier tick.
        QTest::newRow("later untick wins within a page") << "" << "5+ 5-" << "";
        // 1 is removed, then appended again, which moves it after 2.
        QTest::newRow("untick then tick again goes to the end") << "1,2," << "1- 1+" << "2,1,";
        // Removal takes out every occurrence: "5,6,5," without 5 is "6,".
        QTest::newRow("a repeated item goes as a whole") << "5,6,5," << "5-" << "6,";
        // A value holding a comma is ignored whether ticked or not.
        QTest::newRow("value holding a comma is no listing") << "101," << "102,103+ 5,5+" << "101,";
        // clang-format on
    }

    // Values that are not the portal's decimal listing numbers are neither collected
    // nor counted; the numbers beside them are.
    void hostileValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("parameters") << QStringLiteral("90007&agentid=1&action=delhouse");
        QTest::newRow("statement") << QStringLiteral("'; DROP TABLE data; --");
        QTest::newRow("markup") << QStringLiteral("<b>90007</b>");
        QTest::newRow("fragment") << QStringLiteral("90007#x");
        QTest::newRow("line break") << QStringLiteral("90007\r\n12:00:00  forged");
        QTest::newRow("blank") << QStringLiteral(" 90007");
        QTest::newRow("full-width digits") << QStringLiteral("９０００７");
        QTest::newRow("sign") << QStringLiteral("-90007");
        QTest::newRow("21 digits") << QString(21, u'9');
        QTest::newRow("huge") << QString(100000, u'1');
        QTest::newRow("letters") << QStringLiteral("ab");
    }

    void hostileValues()
    {
        QFETCH(QString, value);
        // Twenty ASCII nines are kept while the 21-digit row is refused, so the hostile value sits
        // between two values that must both survive.
        const QList<ListingCheckBox> page = { { ListingCheckBoxName, QStringLiteral("101"), true },
            { ListingCheckBoxName, value, true }, { ListingCheckBoxName, QString(20, u'9'), true } };
        const QString collected = ApplyExtraction(QString(), page);
        // Only 101 and the twenty nines are collected, in page order.
        QCOMPARE(collected, QStringLiteral("101,") + QString(20, u'9') + u',');
        // The count covers the two kept IDs only.
        QCOMPARE(ExtractionStatusText(collected), QStringLiteral("本次累积选择 2 条"));
        // Unticked, it takes nothing out either.
        QCOMPARE(
            ApplyExtraction(QStringLiteral("101,"), { { ListingCheckBoxName, value, false } }), QStringLiteral("101,"));
    }

    // The box read at each running number is the one the page's element lookup finds for
    // that number: a box named, id'd or titled "2" ahead of the second box stands in for it.
    void boxesByRunningNumber_data()
    {
        // Every box is a ticked checkbox of the default name; only its value, id and title vary
        // from row to row.
        QTest::addColumn<QList<InputElement>>("page");
        QTest::addColumn<QStringList>("values");
        auto box = [](const QString& value, const QString& id = {}, const QString& title = {}) {
            return InputElement { QStringLiteral("checkbox"), ListingCheckBoxName, id, title, value, true };
        };
        QTest::newRow("plain") << QList<InputElement> { box(u"11"_s), box(u"12"_s), box(u"13"_s) }
                               << QStringList { u"11"_s, u"12"_s, u"13"_s };
        // The first box, titled 3, is what the lookup for 3 finds ahead of the third box, so the
        // third value read is 11 again.
        QTest::newRow("first box titled 3") << QList<InputElement> { box(u"11"_s, {}, u"3"_s), box(u"12"_s),
            box(u"13"_s) } << QStringList { u"11"_s, u"12"_s, u"11"_s };
        // A box with id 1 in second place comes after the first box, so it does not stand in for
        // it.
        QTest::newRow("later box with id 1 changes nothing")
            << QList<InputElement> { box(u"11"_s), box(u"12"_s, u"1"_s) } << QStringList { u"11"_s, u"12"_s };
        // The lookup compares exact text, so "02" does not answer for 2.
        QTest::newRow("02 is not 2") << QList<InputElement> { box(u"11"_s, u"02"_s), box(u"12"_s) }
                                     << QStringList { u"11"_s, u"12"_s };
        // Id 9 is never looked up on a page of two boxes.
        QTest::newRow("number beyond the count")
            << QList<InputElement> { box(u"11"_s, u"9"_s), box(u"12"_s) } << QStringList { u"11"_s, u"12"_s };
        QTest::newRow("no boxes") << QList<InputElement> {} << QStringList {};
    }

    void boxesByRunningNumber()
    {
        QFETCH(QList<InputElement>, page);
        QFETCH(QStringList, values);
        QStringList got;
        for (const ListingCheckBox& box : ExtractionBoxes(page))
            got.append(box.value);
        QCOMPARE(got, values);
    }

    // A page of 100,000 ticked boxes is one linear pass, not one lookup per box.
    void largePage()
    {
        QList<ListingCheckBox> page;
        for (int i = 0; i < 100000; ++i)
            page.append({ ListingCheckBoxName, QString::number(1000000 + i), i % 2 == 0 });
        const QString collected = ApplyExtraction(QString(), page);
        QCOMPARE(ExtractionStatusText(collected), QStringLiteral("本次累积选择 50000 条"));
        QVERIFY(collected.startsWith(QStringLiteral("1000000,1000002,")));
    }

    void extraction()
    {
        QFETCH(QString, before);
        QFETCH(QString, page);
        QFETCH(QString, after);
        // The spec is turned into boxes by the local helper before the page is applied.
        QCOMPARE(ApplyExtraction(before, boxes(page)), after);
    }

    void status_data()
    {
        QTest::addColumn<QString>("collected");
        QTest::addColumn<QString>("text");
        // The count is the number of comma-ended items: none for the empty text, two for
        // "101,103,".
        QTest::newRow("nothing") << ""
                                 << "本次累积选择 0 条";
        QTest::newRow("two") << "101,103,"
                             << "本次累积选择 2 条";
    }

    void status()
    {
        QFETCH(QString, collected);
        QFETCH(QString, text);
        QCOMPARE(ExtractionStatusText(collected), text);
    }
};

// Builds a main with a QCoreApplication only; the .moc include serves the Q_OBJECT class declared
// in this file.
QTEST_GUILESS_MAIN(ListingExtractionTest)
#include "test_listing_extraction.moc"
