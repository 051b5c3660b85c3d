/*
 * Tests the request-building helpers without any network: splitting a URL into host, path with
 * query and port, cutting text before a delimiter, composing the request header block, picking the
 * user agent, and reading header lines, cookies and header values from a response. Each data table
 * lists inputs next to the exact expected output, so a row shows the rule it checks. The expected
 * header blocks fix the default order: Accept, Referer, Accept-Language, then Content-Type and
 * Content-Length for a POST with a body, then the Cookie line followed by an empty line.
 */
#include "core/http/header_block.h"
#include "core/http/url_helpers.h"

#include <QtTest>

// The pure parts of a request: URL pieces and the header block.
class TestRequestBuilding : public QObject
{
    Q_OBJECT

private slots:
    void urlParts_data();
    void urlParts();
    void textBeforeFirst_data();
    void textBeforeFirst();
    void headerBlock_data();
    void headerBlock();
    void userAgent_data();
    void userAgent();
    void headerLines();
    void responseCookies_data();
    void responseCookies();
    void responseHeaderValues();
};

void TestRequestBuilding::urlParts_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("port");
    QTest::newRow("port and query") << QStringLiteral("http://host:8080/a?b=c") << QStringLiteral("host")
                                    << QStringLiteral("/a?b=c") << 8080;
    // With no path the path becomes a slash, and with no port http gets 80.
    QTest::newRow("bare host") << QStringLiteral("http://host") << QStringLiteral("host") << QStringLiteral("/") << 80;
    // The host is lower-cased but the path keeps its case.
    QTest::newRow("upper-case host") << QStringLiteral("http://Agent.Domora.COM/Magent/X.aspx")
                                     << QStringLiteral("agent.domora.com") << QStringLiteral("/Magent/X.aspx") << 80;
    QTest::newRow("https") << QStringLiteral("https://secure.host/p") << QStringLiteral("secure.host")
                           << QStringLiteral("/p") << 443;
    QTest::newRow("https with port") << QStringLiteral("https://secure.host:8443/p") << QStringLiteral("secure.host")
                                     << QStringLiteral("/p") << 8443;
    // Only the scheme at the start decides the default port; a later https in the query does not.
    QTest::newRow("https further on") << QStringLiteral("http://host/?next=https://x") << QStringLiteral("host")
                                      << QStringLiteral("/?next=https://x") << 80;
    // A path segment equal to the host name stays in the path.
    QTest::newRow("path holding the host name")
        << QStringLiteral("http://ab/ab/c") << QStringLiteral("ab") << QStringLiteral("/ab/c") << 80;
    // An empty port falls back to the scheme default.
    QTest::newRow("empty port") << QStringLiteral("http://host:/x") << QStringLiteral("host") << QStringLiteral("/x")
                                << 80;
    // 70000 is above 65535, so the default 80 is used rather than a truncated value.
    QTest::newRow("port out of range") << QStringLiteral("http://host:70000/") << QStringLiteral("host")
                                       << QStringLiteral("/") << 80;
    QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:18080/magent/top.aspx") << QStringLiteral("127.0.0.1")
                              << QStringLiteral("/magent/top.aspx") << 18080;
}

void TestRequestBuilding::urlParts()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(QString, object);
    QFETCH(int, port);
    QCOMPARE(UrlHost(url), host);
    QCOMPARE(UrlPathAndQuery(url), object);
    QCOMPARE(UrlPort(url), port);
}

void TestRequestBuilding::textBeforeFirst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("before");
    QTest::newRow("found") << QStringLiteral("a=1; path=/") << QStringLiteral(";") << QStringLiteral("a=1");
    QTest::newRow("first of several") << QStringLiteral("a;b;c") << QStringLiteral(";") << QStringLiteral("a");
    // With no delimiter the result is a null string rather than the whole text.
    QTest::newRow("missing") << QStringLiteral("c=3") << QStringLiteral(";") << QString();
    // A delimiter at position 0 gives an empty result.
    QTest::newRow("at the start") << QStringLiteral(";x") << QStringLiteral(";") << QString();
}

void TestRequestBuilding::textBeforeFirst()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QString, before);
    QCOMPARE(TextBeforeFirst(text, delimiter), before);
}

void TestRequestBuilding::headerBlock_data()
{
    const QString accept = QStringLiteral(
        "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n");
    const QString url = QStringLiteral("http://host/a");
    const QString referer = QStringLiteral("Referer: http://host/a\r\n");
    const QString language = QStringLiteral("Accept-Language: zh-cn\r\n");
    const QString form = QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");

    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cookies");
    QTest::addColumn<QString>("block");
    // With no extra headers all three defaults appear; the Referer is the request URL itself.
    QTest::newRow("plain GET") << QString() << false << QByteArray() << QString() << accept + referer + language;
    // An extra Accept-Language leaves out the default Accept as well; the block is the extra text
    // followed by the Referer.
    QTest::newRow("Accept-Language alone suppresses Accept")
        << QStringLiteral("Accept-Language: en\r\n") << false << QByteArray() << QString()
        << QStringLiteral("Accept-Language: en\r\n") + referer;
    // Supplying Accept and Referer drops both defaults, but the default Accept-Language is still
    // added.
    QTest::newRow("own Accept and Referer")
        << QStringLiteral("Accept: */*\r\nReferer: http://r/\r\n") << false << QByteArray() << QString()
        << QStringLiteral("Accept: */*\r\nReferer: http://r/\r\n") + language;
    // The RefererNo word is cut out but its line ending stays, and no Referer line is added.
    QTest::newRow("RefererNo removes itself") << QStringLiteral("X-A: 1\r\nRefererNo\r\n") << false << QByteArray()
                                              << QString() << QStringLiteral("X-A: 1\r\n\r\n") + accept + language;
    // A Cookie line is followed by an empty line that ends the block.
    QTest::newRow("GET with cookies") << QString() << false << QByteArray() << QStringLiteral("a=1; b=2")
                                      << accept + referer + language + QStringLiteral("Cookie: a=1; b=2\r\n\r\n");
    // A GET never gets content headers, whatever body is passed.
    QTest::newRow("GET ignores a body") << QString() << false << QByteArrayLiteral("0123456789") << QString()
                                        << accept + referer + language;
    QTest::newRow("POST with body") << QString() << true << QByteArrayLiteral("0123456789") << QString()
                                    << accept + referer + language + form + QStringLiteral("Content-Length: 10\r\n");
    // A POST with an empty body gets no content headers, like a GET.
    QTest::newRow("POST without body") << QString() << true << QByteArray() << QString() << accept + referer + language;
    // An extra Content-Type keeps the form type out; extra headers always come first.
    QTest::newRow("POST with own Content-Type and cookies")
        << QStringLiteral("Content-Type: text/plain\r\n") << true << QByteArrayLiteral("abc") << QStringLiteral("s=9")
        << QStringLiteral("Content-Type: text/plain\r\n") + accept + referer + language
            + QStringLiteral("Content-Length: 3\r\nCookie: s=9\r\n\r\n");
    // Content-Length is the body's byte count, 4 here, taken from the raw bytes and not from any
    // decoded text.
    QTest::newRow("length counts bytes") << QString() << true << QByteArray("\xc4\xe3\xba\xc3") << QString()
                                         << accept + referer + language + form
            + QStringLiteral("Content-Length: 4\r\n");
}

void TestRequestBuilding::headerBlock()
{
    QFETCH(QString, extra);
    QFETCH(bool, post);
    QFETCH(QByteArray, body);
    QFETCH(QString, cookies);
    QFETCH(QString, block);
    QCOMPARE(BuildHeaderBlock(extra, QStringLiteral("http://host/a"), post, body, cookies), block);
}

void TestRequestBuilding::userAgent_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("agent");
    QTest::newRow("none given") << QString() << DefaultUserAgent();
    // The header name matches in any case and the value is trimmed of spaces.
    QTest::newRow("given") << QStringLiteral("X: 1\r\nuser-agent:  Probe/2 \r\n") << QStringLiteral("Probe/2");
    // Ideographic spaces around the value are trimmed as well.
    QTest::newRow("ideographic spaces trimmed")
        << QStringLiteral("User-Agent:\u3000Probe\r\n") << QStringLiteral("Probe");
}

void TestRequestBuilding::userAgent()
{
    QFETCH(QString, extra);
    QFETCH(QString, agent);
    QCOMPARE(RequestUserAgent(extra), agent);
    // Only the start of the default agent is fixed; the rest may vary.
    QVERIFY(DefaultUserAgent().startsWith(QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1;")));
}

void TestRequestBuilding::headerLines()
{
    // The empty line and the line without a colon are skipped, a value needs no space after the
    // colon and loses trailing spaces, and Cookie lines are kept.
    const auto lines = HeaderLines(QStringLiteral("A: 1\r\n\r\nnot a header\r\nB:two words \r\nCookie: x=1\r\n\r\n"));
    const QList<QPair<QByteArray, QByteArray>> expected { { "A", "1" }, { "B", "two words" }, { "Cookie", "x=1" } };
    QCOMPARE(lines, expected);
}

void TestRequestBuilding::responseCookies_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("cookies");
    const QString status = QStringLiteral("HTTP/1.1 200 OK\r\n");
    // Each Set-Cookie contributes its text before the first semicolon, with a semicolon after each
    // and no spaces; other headers are ignored.
    QTest::newRow("two cookies") << status
            + QStringLiteral("Set-Cookie: a=1; path=/\r\nContent-Type: text/html\r\nSet-Cookie: b=2; HttpOnly\r\n\r\n")
                                 << QStringLiteral("a=1;b=2;");
    // A cookie without attributes is kept whole.
    QTest::newRow("no attributes") << status + QStringLiteral("Set-Cookie: c=3\r\n\r\n") << QStringLiteral("c=3;");
    // The header name matches in any case.
    QTest::newRow("any case") << status + QStringLiteral("set-cookie: d=4; path=/\r\n\r\n") << QStringLiteral("d=4;");
    QTest::newRow("none") << status + QStringLiteral("Content-Type: text/html\r\n\r\n") << QString();
    // A 3000-character header comes first, so the cookie must be found beyond the first 2048
    // bytes.
    QTest::newRow("past 2048 bytes") << status + QStringLiteral("X-Pad: ") + QString(3000, u'p')
            + QStringLiteral("\r\nSet-Cookie: e=5; path=/\r\n\r\n")
                                     << QStringLiteral("e=5;");
}

void TestRequestBuilding::responseCookies()
{
    QFETCH(QString, block);
    QFETCH(QString, cookies);
    QCOMPARE(CollectResponseCookies(block), cookies);
}

void TestRequestBuilding::responseHeaderValues()
{
    // The values are trimmed but not percent-decoded, and X-Location must not match Location
    // because the whole name has to match.
    const QString block = QStringLiteral("HTTP/1.1 302 Found\r\nlocation:  /next?a=%2f \r\nX-Location: no\r\n"
                                         "Set-Cookie: a=1\r\nSET-COOKIE: b=2; path=/\r\n\r\n");
    QCOMPARE(ResponseHeaderValues(block, QLatin1StringView("Location")), QStringList { QStringLiteral("/next?a=%2f") });
    // Repeated headers come back in order whatever their case, with their attributes intact.
    QCOMPARE(ResponseHeaderValues(block, QLatin1StringView("Set-Cookie")),
        (QStringList { QStringLiteral("a=1"), QStringLiteral("b=2; path=/") }));
    // A header that is absent gives an empty list.
    QVERIFY(ResponseHeaderValues(block, QLatin1StringView("Content-Type")).isEmpty());
}

QTEST_GUILESS_MAIN(TestRequestBuilding)
#include "test_request_building.moc"
