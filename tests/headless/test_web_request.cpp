// What the page sends, read without trust: the router, query strings and JSON fields.
#include "headless/web_request.h"

#include <QJsonDocument>
#include <QTest>

class TestWebRequest : public QObject
{
    Q_OBJECT
private slots:
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("changes");
        // Rows name argument and changes only where they matter. Otherwise the route must carry an
        // empty argument and report no change. The route is stored and compared as an int on both
        // sides.
        const auto row = [](const char* name, const char* method, const char* path, WebRoute route,
                             const QString& argument = {}, bool changes = false) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(path) << int(route) << argument << changes;
        };
        row("root is the page", "GET", "/", WebRoute::PageFile, QStringLiteral("index.html"));
        row("page script", "GET", "/app.js", WebRoute::PageFile, QStringLiteral("app.js"));
        row("HEAD of a file", "HEAD", "/app.css", WebRoute::PageFile, QStringLiteral("app.css"));
        // A known path with a method it does not take gives MethodNotAllowed, not NotFound, so the
        // two refusals stay apart.
        row("posting to a file", "POST", "/app.js", WebRoute::MethodNotAllowed);
        row("a file that is not the page's", "GET", "/etc/passwd", WebRoute::NotFound);
        // Only exact page file names are served. A raw or percent-encoded "..", or an empty first
        // segment, matches no name and ends as NotFound rather than resolving to app.js.
        row("climbing out", "GET", "/../app.js", WebRoute::NotFound);
        row("encoded climb", "GET", "/%2e%2e/app.js", WebRoute::NotFound);
        row("doubled slash", "GET", "//app.js", WebRoute::NotFound);
        // Matching is exact: one trailing slash turns a real API path into NotFound.
        row("trailing slash", "GET", "/api/state/", WebRoute::NotFound);
        row("state", "GET", "/api/state", WebRoute::State);
        row("state posted", "POST", "/api/state", WebRoute::MethodNotAllowed);
        // changes is true only for POST rows in this table, and the same path read by GET is
        // MethodNotAllowed.
        row("run", "POST", "/api/run", WebRoute::Run, {}, true);
        row("run read", "GET", "/api/run", WebRoute::MethodNotAllowed);
        // One path can take both methods: GET and POST both route to SignIn, and only the POST is
        // marked as changing state.
        row("sign-in status", "GET", "/api/sign-in", WebRoute::SignIn);
        row("sign-in", "POST", "/api/sign-in", WebRoute::SignIn, {}, true);
        row("plans", "GET", "/api/plans", WebRoute::Plans);
        row("plan save", "POST", "/api/plans", WebRoute::Plans, {}, true);
        row("plan delete", "POST", "/api/delete-plan", WebRoute::DeletePlan, {}, true);
        // The name after /api/plans/ is percent-decoded and read as UTF-8, and the decoded text
        // becomes the argument.
        row("one plan, Chinese name", "GET", "/api/plans/%E6%97%A9%E7%8F%AD", WebRoute::Plan, QStringLiteral("早班"));
        // A plan may be called "delete": deletion is reached only through POST /api/delete-plan,
        // never through a segment under /api/plans/.
        row("a plan named delete", "GET", "/api/plans/delete", WebRoute::Plan, QStringLiteral("delete"));
        row("deleting by GET", "GET", "/api/delete-plan", WebRoute::MethodNotAllowed);
        // An encoded slash stays inside one segment and becomes part of the name "a/b". A literal
        // slash makes a second segment and gives NotFound.
        row("plan name with an encoded slash", "GET", "/api/plans/a%2Fb", WebRoute::Plan, QStringLiteral("a/b"));
        row("plan path with a slash", "GET", "/api/plans/a/b", WebRoute::NotFound);
        // A cut-off escape or bytes that are not UTF-8 refuse the whole route; they do not yield a
        // damaged name.
        row("plan name broken escape", "GET", "/api/plans/%E6%9", WebRoute::NotFound);
        row("plan name not UTF-8", "GET", "/api/plans/%FF", WebRoute::NotFound);
        row("calculator read", "GET", "/api/calculator", WebRoute::Calculator);
        row("calculator kept", "POST", "/api/calculator", WebRoute::Calculator, {}, true);
        // PUT is known to no route, so a real path answers MethodNotAllowed.
        row("unknown method", "PUT", "/api/plans", WebRoute::MethodNotAllowed);
        row("unknown api", "GET", "/api/secrets", WebRoute::NotFound);
        row("empty", "GET", "", WebRoute::NotFound);
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, route);
        QFETCH(QString, argument);
        QFETCH(bool, changes);
        const RoutedRequest routed = RouteRequest(method, path);
        QCOMPARE(int(routed.route), route);
        QCOMPARE(routed.argument, argument);
        QCOMPARE(routed.changes, changes);
    }

    void formFields_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << QByteArray("after=12&kind=cs") << true << QStringLiteral("12")
                               << QStringLiteral("cs");
        QTest::newRow("plus and escapes")
            << QByteArray("kind=a+b%20c&after=") << true << QString() << QStringLiteral("a b c");
        // With a repeated key the first value is kept: kind ends as "cs", not "cz".
        QTest::newRow("first of two wins")
            << QByteArray("kind=cs&kind=cz") << true << QString() << QStringLiteral("cs");
        // A key with no "=" does not stop the rest of the text from being read.
        QTest::newRow("key without value") << QByteArray("after&kind=cz") << true << QString() << QStringLiteral("cz");
        QTest::newRow("UTF-8") << QByteArray("kind=%E5%87%BA%E5%94%AE") << true << QString() << QStringLiteral("出售");
        QTest::newRow("broken escape") << QByteArray("kind=%4") << false << QString() << QString();
        QTest::newRow("not hex") << QByteArray("kind=%zz") << false << QString() << QString();
        QTest::newRow("not UTF-8") << QByteArray("kind=%C3%28") << false << QString() << QString();
        QTest::newRow("empty") << QByteArray() << true << QString() << QString();
    }
    void formFields()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, after);
        QFETCH(QString, kind);
        QHash<QString, QString> fields;
        // The return value alone says whether the whole text parsed; one bad escape fails the
        // call.
        QCOMPARE(ParseFormFields(text, &fields), ok);
        // After a failed parse the contents of fields are not checked.
        if (!ok)
            return;
        // value() gives an empty QString for a missing key, so the "after" checks pass whether the
        // key was stored empty or never stored.
        QCOMPARE(fields.value(QStringLiteral("after")), after);
        QCOMPARE(fields.value(QStringLiteral("kind")), kind);
    }

    void jsonBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        // Only a JSON object at the top level is accepted. An array or a bare string parses as
        // JSON but is still refused.
        QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("text") << QByteArray(R"("x")") << false;
        QTest::newRow("truncated") << QByteArray(R"({"a":)") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Text after the closing brace fails the parse instead of being ignored.
        QTest::newRow("trailing garbage") << QByteArray(R"({"a":1}x)") << false;
        // A well-formed object is refused for size alone: about 70000 bytes of string, against the
        // seven bytes of the accepted {"a":1}.
        QTest::newRow("too large") << (QByteArray(R"({"a":")") + QByteArray(70000, 'x') + QByteArray(R"("})")) << false;
    }
    void jsonBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QJsonObject object;
        QString why;
        QCOMPARE(ParseJsonObject(body, &object, &why), ok);
        // why is empty exactly when the call succeeds, so a caller can send it as the refusal
        // message.
        QCOMPARE(why.isEmpty(), ok);
    }

    // Every field is checked for its kind and size: a number where text belongs, or text
    // too long, is refused by name, not taken as something else.
    void fields()
    {
        // One object holds each kind of value the field readers must tell apart: text, a number,
        // numeric text, a fraction, a huge number, a bool, bool-like text and a negative.
        const QJsonObject object = QJsonDocument::fromJson(
            R"({"name":"早班","long":"xxxxxxxxxxx","n":3,"ns":" 4 ","f":2.5,"big":1e300,"b":true,"bs":"true","neg":-1})")
                                       .object();
        QString text;
        QString why;
        QVERIFY(TextField(object, QStringLiteral("name"), 10, &text, &why));
        QCOMPARE(text, QStringLiteral("早班"));
        // A missing text field is accepted and clears the output to an empty string. A missing
        // integer field, below, is refused.
        QVERIFY(TextField(object, QStringLiteral("absent"), 10, &text, &why));
        QCOMPARE(text, QString());
        // "long" has 11 characters against a limit of 10, so it is refused, and why names the
        // field.
        QVERIFY(!TextField(object, QStringLiteral("long"), 10, &text, &why));
        QVERIFY(why.contains(QStringLiteral("long")));
        // The number 3 under "n" is not turned into the text "3".
        QVERIFY(!TextField(object, QStringLiteral("n"), 10, &text, &why));

        qint64 number = 0;
        QVERIFY(IntegerField(object, QStringLiteral("n"), 0, 5, &number, &why));
        QCOMPARE(number, 3);
        // Text holding digits with spaces around them is read as an integer: " 4 " gives 4.
        QVERIFY(IntegerField(object, QStringLiteral("ns"), 0, 5, &number, &why));
        QCOMPARE(number, 4);
        // 2.5 is not whole, 1e300 is far above the maximum 5, and -1 is below the minimum 0, so
        // each is refused.
        QVERIFY(!IntegerField(object, QStringLiteral("f"), 0, 5, &number, &why));
        QVERIFY(!IntegerField(object, QStringLiteral("big"), 0, 5, &number, &why));
        QVERIFY(!IntegerField(object, QStringLiteral("neg"), 0, 5, &number, &why));
        QVERIFY(!IntegerField(object, QStringLiteral("absent"), 0, 5, &number, &why));

        bool flag = false;
        QVERIFY(BoolField(object, QStringLiteral("b"), &flag, &why));
        QVERIFY(flag);
        // The string "true" is not taken as a bool.
        QVERIFY(!BoolField(object, QStringLiteral("bs"), &flag, &why));
    }
};

QTEST_GUILESS_MAIN(TestWebRequest)
#include "test_web_request.moc"
