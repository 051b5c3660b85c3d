/*
 * Checks how FindInputElement turns an identifier into an element of a hand-built input snapshot.
 * The identifier can be a 1-based position, a name, an id or a title. The tests also check which
 * number the function reports through its counter, how ReportedInputType folds input types, and
 * how FindSignInBoxes picks the account and password boxes. Every page is built from plain
 * InputElement values, so no browser runs. The lookup slot reads one table row at a time, and the
 * sign-in test checks FindSignInBoxes against FindInputElement on the same snapshot.
 */
#include "core/portal/input_element.h"

#include <QTest>

namespace {

// Sets only the type and the three attributes a lookup can match. The value stays empty and the
// last flag false, so type, name, id and title are all that tell the fixture's elements apart.
InputElement input(const QString& type, const QString& name = {}, const QString& id = {}, const QString& title = {})
{
    return { type, name, id, title, {}, false };
}

// Returns the named page as its input list plus a second list. Only the buttons page fills the
// second list, and lookups report its elements as the Button collection. Any other name, such as
// "empty", gives an empty snapshot.
InputSnapshot fixture(const QString& which)
{
    const QString text = QStringLiteral("text");
    const QString checkbox = QStringLiteral("checkbox");
    // The hidden field sits at index 0 and the check box at index 2, so positions and indices
    // differ: input box 1 is index 1 and input box 2 is index 3.
    if (which == u"login")
        return { { input(QStringLiteral("hidden"), QStringLiteral("__VIEWSTATE")), input(text, QStringLiteral("user")),
                     input(checkbox, QStringLiteral("remember")),
                     input(QStringLiteral("password"), QStringLiteral("pw")) },
            {} };
    // A box named "2" ahead of two others, so one identifier can pick a box by name or a different
    // box by position.
    if (which == u"named2")
        return {
            { input(text, QStringLiteral("2")), input(text, QStringLiteral("a")), input(text, QStringLiteral("b")) }, {}
        };
    // Three boxes with one name, to show how skip passes over earlier matches one at a time.
    if (which == u"repeated")
        return { { input(text, QStringLiteral("user")), input(text, QStringLiteral("user")),
                     input(text, QStringLiteral("user")) },
            {} };
    // The third box's title equals the second box's id, which shows the order in which attributes
    // of different boxes are tried.
    if (which == u"attributes")
        return { { input(text, QStringLiteral("n1"), QStringLiteral("i1"), QStringLiteral("t1")),
                     input(text, QStringLiteral("n2"), QStringLiteral("i2"), QStringLiteral("t2")),
                     input(text, {}, {}, QStringLiteral("i2")) },
            {} };
    if (which == u"checkboxes")
        return { { input(checkbox, QStringLiteral("all")), input(text, QStringLiteral("q")),
                     input(checkbox, QStringLiteral("selectitem")), input(checkbox, QStringLiteral("selectitem")) },
            {} };
    if (which == u"numbered")
        // An earlier box whose name is a later box's number takes that number's place.
        return { { input(checkbox, QStringLiteral("3")), input(checkbox, QStringLiteral("x")),
                     input(checkbox, QStringLiteral("y")) },
            {} };
    // Inputs of type button are numbered before the elements of the second list.
    if (which == u"buttons")
        return { { input(QStringLiteral("button"), QStringLiteral("b0")), input(text, QStringLiteral("q")) },
            { input(QStringLiteral("submit"), QStringLiteral("go")), input(QStringLiteral("button")) } };
    return {};
}

using C = ElementRef::Collection;

} // namespace

// Each slot with a _data twin runs once for every row added there, and QFETCH reads that row's
// columns by name.
class FindInputElementTest : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("skip");
        // The expected ElementRef. On a miss collection is None and index is -1.
        QTest::addColumn<int>("collection");
        QTest::addColumn<int>("index");
        // The number written through the last argument: the match's 1-based place among elements
        // of the listed types, or -1 when nothing matches.
        QTest::addColumn<int>("counter");

        const QString boxes = InputBoxTypes;
        const QString ticks = CheckBoxTypes;
        const int none = int(C::None), in = int(C::Input), btn = int(C::Button);
        // clang-format off
        QTest::newRow("first input box skips hidden") << "login" << boxes << "1" << 0 << in << 1 << 1;
        QTest::newRow("second input box skips check box") << "login" << boxes << "2" << 0 << in << 3 << 2;
        QTest::newRow("third input box is missing") << "login" << boxes << "3" << 0 << none << -1 << -1;
        QTest::newRow("first check box of login page") << "login" << ticks << "1" << 0 << in << 2 << 1;
        QTest::newRow("by name") << "login" << boxes << "pw" << 0 << in << 3 << 2;
        QTest::newRow("hidden field is never an input box") << "login" << boxes << "__VIEWSTATE" << 0 << none << -1 << -1;
        QTest::newRow("names compare case-sensitively") << "login" << boxes << "User" << 0 << none << -1 << -1;
        QTest::newRow("zero is no position") << "login" << boxes << "0" << 0 << none << -1 << -1;
        QTest::newRow("text that is no number") << "login" << boxes << "abc" << 0 << none << -1 << -1;
        QTest::newRow("box named 2 found first") << "named2" << boxes << "2" << 0 << in << 0 << 1;
        // With the one name match skipped, "2" is read as a position instead: the second text box,
        // at index 1.
        QTest::newRow("skipped name falls back to position") << "named2" << boxes << "2" << 1 << in << 1 << 2;
        QTest::newRow("skip none of three") << "repeated" << boxes << "user" << 0 << in << 0 << 1;
        QTest::newRow("skip one of three") << "repeated" << boxes << "user" << 1 << in << 1 << 2;
        QTest::newRow("skip two of three") << "repeated" << boxes << "user" << 2 << in << 2 << 3;
        QTest::newRow("skip all three") << "repeated" << boxes << "user" << 3 << none << -1 << -1;
        QTest::newRow("by id") << "attributes" << boxes << "i1" << 0 << in << 0 << 1;
        QTest::newRow("by title") << "attributes" << boxes << "t2" << 0 << in << 1 << 2;
        QTest::newRow("id of one before title of a later one") << "attributes" << boxes << "i2" << 0 << in << 1 << 2;
        QTest::newRow("check box position counts check boxes only") << "checkboxes" << ticks << "2" << 0 << in << 2 << 2;
        QTest::newRow("last check box") << "checkboxes" << ticks << "3" << 0 << in << 3 << 3;
        QTest::newRow("one past the last check box") << "checkboxes" << ticks << "4" << 0 << none << -1 << -1;
        QTest::newRow("earlier name wins over position") << "numbered" << ticks << "3" << 0 << in << 0 << 1;
        // The type list names button, so the second list is searched after the inputs. Input b0
        // counts 1, go counts 2 and the unnamed button counts 3, which is index 1 of the Button
        // collection.
        QTest::newRow("buttons searched when the list names button") << "buttons" << "button|submit" << "3" << 0 << btn << 1 << 3;
        QTest::newRow("button found by name") << "buttons" << "button|submit" << "go" << 0 << btn << 0 << 2;
        QTest::newRow("button input before button elements") << "buttons" << "button|submit" << "1" << 0 << in << 0 << 1;
        // Without button in the list the second list is never searched, so even its named element
        // is not found.
        QTest::newRow("buttons left out otherwise") << "buttons" << "submit" << "go" << 0 << none << -1 << -1;
        QTest::newRow("empty page") << "empty" << boxes << "1" << 0 << none << -1 << -1;
        // clang-format on
    }

    void lookup()
    {
        QFETCH(QString, page);
        QFETCH(QString, types);
        QFETCH(QString, identifier);
        QFETCH(int, skip);
        QFETCH(int, collection);
        QFETCH(int, index);
        QFETCH(int, counter);

        // Starts at a value no row expects, so every row proves the counter is written, including
        // the -1 on a miss.
        int seen = 12345;
        const ElementRef ref = FindInputElement(fixture(page), types, identifier, skip, &seen);
        QCOMPARE(int(ref.collection), collection);
        QCOMPARE(ref.index, index);
        QCOMPARE(seen, counter);
    }

    // HTML5 boxes read as the text boxes the old browser took them for; the types it knew
    // stay apart, so a tel box is box "1" before the password box, never a check box.
    void reportedTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reported");
        // The empty type is among those reported as text.
        for (const char* html5 : { "tel", "email", "number", "search", "url", "date", "color", "", "week" })
            QTest::newRow(html5) << QString::fromLatin1(html5) << QStringLiteral("text");
        for (const char* known :
            { "text", "password", "file", "checkbox", "radio", "hidden", "submit", "reset", "button", "image" })
            QTest::newRow(known) << QString::fromLatin1(known) << QString::fromLatin1(known);
        // An upper-case type name is reported in lower case.
        QTest::newRow("upper case") << QStringLiteral("CheckBox") << QStringLiteral("checkbox");
    }

    void reportedTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, reported);
        QCOMPARE(ReportedInputType(type), reported);
    }

    void telBoxIsTheFirstInputBox()
    {
        const QStringList types = { QStringLiteral("hidden"), QStringLiteral("tel"), QStringLiteral("checkbox"),
            QStringLiteral("password") };
        InputSnapshot page;
        // Types pass through ReportedInputType the way a page's inputs would, so the tel box at
        // index 1 arrives as text.
        for (const QString& type : types)
            page.inputs.append({ ReportedInputType(type), {}, {}, {}, {}, false });
        // This overload takes no counter pointer, so only the reference is compared.
        QCOMPARE(FindInputElement(page, InputBoxTypes, QStringLiteral("1"), 0), (ElementRef { C::Input, 1 }));
        QCOMPARE(FindInputElement(page, InputBoxTypes, QStringLiteral("2"), 0), (ElementRef { C::Input, 3 }));
        QCOMPARE(FindInputElement(page, CheckBoxTypes, QStringLiteral("1"), 0), (ElementRef { C::Input, 2 }));
    }

    // Which boxes of a sign-in page hold the account and the password: the pair of the
    // password's form, whatever else the page has around it.
    void signInBoxes_data()
    {
        QTest::addColumn<QList<InputElement>>("inputs");
        // Both are 1-based input-box numbers as FindInputElement counts them, not list indices.
        QTest::addColumn<int>("account");
        QTest::addColumn<int>("password");
        // form is an index, with -1 meaning no form, and shown false marks a box that is not
        // visible. Any value given here is replaced in signInBoxes.
        const auto box = [](const QString& type, int form, const QString& value = {}, bool shown = true) {
            InputElement e { type, {}, {}, {}, value, false };
            e.form = form;
            e.shown = shown;
            return e;
        };
        const QString text = QStringLiteral("text");
        const QString password = QStringLiteral("password");
        QTest::newRow("plain form") << QList<InputElement> { box(text, 0), box(password, 0) } << 1 << 2;
        QTest::newRow("search form in the header")
            << QList<InputElement> { box(text, 0), box(text, 1), box(password, 1), box(text, 2) } << 2 << 3;
        // The unshown text box still takes number 2, so the password is box 3, yet the account is
        // box 1.
        QTest::newRow("hidden box between")
            << QList<InputElement> { box(text, 0), box(text, 0, {}, false), box(password, 0) } << 1 << 3;
        // The hidden field and the check box take no number: the text box is 1 and the password is
        // 2.
        QTest::newRow("hidden fields and a check box count as no box") << QList<InputElement> {
            box(QStringLiteral("hidden"), 0), box(text, 0), box(QStringLiteral("checkbox"), 0), box(password, 0)
        } << 1 << 2;
        QTest::newRow("boxes in no form") << QList<InputElement> { box(text, -1), box(password, -1) } << 1 << 2;
        // With no text box in the password's form, the answer falls back to the first two boxes.
        QTest::newRow("no text box in the password's form: the first two")
            << QList<InputElement> { box(text, 0), box(password, 1) } << 1 << 2;
        QTest::newRow("no password box: the first two") << QList<InputElement> { box(text, 0), box(text, 0) } << 1 << 2;
    }
    void signInBoxes()
    {
        QFETCH(QList<InputElement>, inputs);
        QFETCH(int, account);
        QFETCH(int, password);
        // Each value is its own index as text, so equal values identify the exact element chosen.
        for (int i = 0; i < inputs.size(); ++i)
            inputs[i].value = QString::number(i);
        const SignInBoxes boxes = FindSignInBoxes({ inputs, {} });
        QCOMPARE(boxes.account, account);
        QCOMPARE(boxes.password, password);
        // The values are those of the boxes found, read from the same snapshot.
        const ElementRef accountRef = FindInputElement({ inputs, {} }, InputBoxTypes, QString::number(account), 0);
        QCOMPARE(boxes.accountValue, inputs.at(accountRef.index).value);
    }
};

QTEST_GUILESS_MAIN(FindInputElementTest)
#include "test_find_input_element.moc"
