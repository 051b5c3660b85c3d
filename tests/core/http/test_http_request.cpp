/*
 * Drives HttpRequest and HttpPendingRequest through an HttpClient against a PortalSimulator and
 * checks what the simulator recorded. The checks cover the exact request line, header lines and
 * body, the cookies chosen from the client's store, redirects, the outcome when an answer is
 * missing, timeouts, and nested or abandoned requests. init starts a fresh simulator, a temporary
 * directory and a client whose cookie file lies in it, and cleanup drops them client first.
 * HttpRequest returns only with its answer, yet timers and nested calls still run while it waits.
 * HttpPendingRequest returns at once and later emits finished once. Bodies come back as GBK bytes
 * and are read with FromGbk.
 */
#include "core/base/gbk.h"
#include "core/http/curl_session.h"
#include "core/http/header_block.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "portal_simulator.h"
#include "support/http_wait.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

// Needed so these enums can serve as columns in the data-driven tests.
Q_DECLARE_METATYPE(AnswerFault)
Q_DECLARE_METATYPE(HttpEnd)

// HttpRequest against the portal simulator on 127.0.0.1.
class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyUrlSendsNothing_data();
    void emptyUrlSendsNothing();
    void urlWithoutSchemeGetsHttp();
    void httpsInQueryStaysPlainHttp();
    void requestGoesOutAsBuilt_data();
    void requestGoesOutAsBuilt();
    void targetIsSentAsWritten_data();
    void targetIsSentAsWritten();
    void hostNamesPortOnlyWhenNotDefault_data();
    void hostNamesPortOnlyWhenNotDefault();
    void storeCookiesFollowBrowserRules_data();
    void storeCookiesFollowBrowserRules();
    void cookieWithoutPathIsForTheWholeHost();
    void connectionIsKeptAlive();
    void extraUserAgentReplacesDefault();
    void postRoundTrip();
    void signInCookiesCarriedByNextRequest();
    void cookiesSurviveJarRestart();
    void explicitCookiesBypassStore();
    void redirects_data();
    void redirects();
    void longHeaderBlockKeepsEveryCookie();
    void cookieGoesBackByteForByte();
    void locationGoesOnByteForByte_data();
    void locationGoesOnByteForByte();
    void redirectLoopEndsAfterTenRedirects();
    void outcomeTellsWhyAnswerIsMissing_data();
    void outcomeTellsWhyAnswerIsMissing();
    void timeoutReturnsTextWhileTimersFire_data();
    void timeoutReturnsTextWhileTimersFire();
    void timeoutZeroEndsAtFirstWakeUp();
    void programExitGivesUpTheRequest();
    void nestedRequestsEachGetTheirOwnAnswer();
    void proxyIsUsedForHttp();
    void unreachableHostGivesEmptyAnswer();
    void pendingRequestFollowsRedirectsWithoutWaiting();
    void pendingRequestWithoutCookieStore();
    void pendingRequestEndsAtItsLimit();
    void abortedPendingRequestTellsNothing();

private:
    // The simulator listens on the port it got at start, so every address is built from its base
    // URL.
    QString url(const QString& path) const
    {
        return m_sim->baseUrl() + path;
    }
    QString signInThroughPage();
    // Sends requests for agent.example (any port) to the simulator; Host stays as named.
    void routeAgentExample(int port);

    // Rebuilt for each test function by init. cleanup resets the client first and the directory
    // last, so the client goes while its cookie file's directory still exists.
    std::unique_ptr<PortalSimulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpClient> m_client;
};

void TestHttpRequest::init()
{
    m_sim = std::make_unique<PortalSimulator>();
    QVERIFY(m_sim->start());
    m_dir = std::make_unique<QTemporaryDir>();
    m_client = std::make_unique<HttpClient>(m_dir->filePath(QStringLiteral("data/cookies.txt")));
}

void TestHttpRequest::cleanup()
{
    m_client.reset();
    m_sim.reset();
    m_dir.reset();
}

void TestHttpRequest::routeAgentExample(int port)
{
    const QByteArray from = QByteArrayLiteral("agent.example:") + QByteArray::number(port);
    const QByteArray to = QByteArrayLiteral(":127.0.0.1:") + QByteArray::number(m_sim->port());
    // The second entry serves the sub-domain row of the cookie test.
    m_client->session().setConnectTo({ from + to, "sub." + from + to });
}

QString TestHttpRequest::signInThroughPage()
{
    HttpWaitOptions post;
    // Method 1 is POST, as the request lines in requestGoesOutAsBuilt show.
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=demo123");
    // Signs in as demo with redirects followed by default, so the store ends up holding the
    // sign-in cookies and the text of the last page comes back.
    return FromGbk(HttpRequest(*m_client, url(QStringLiteral("/login.aspx")), post));
}

void TestHttpRequest::emptyUrlSendsNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
    // Full-width ideographic spaces count as blank, just as ASCII spaces do.
    QTest::newRow("ideographic spaces") << QStringLiteral("\u3000 \u3000");
}

void TestHttpRequest::emptyUrlSendsNothing()
{
    QFETCH(QString, url);
    QString headers = QStringLiteral("untouched");
    HttpWaitOptions options;
    options.responseHeaders = &headers;
    // An empty address returns no bytes and leaves the caller's header string as it was.
    QCOMPARE(HttpRequest(*m_client, url, options), QByteArray());
    QCOMPARE(headers, QStringLiteral("untouched"));
    // Nothing reaches the simulator at all.
    QVERIFY(m_sim->requests().isEmpty());
}

void TestHttpRequest::urlWithoutSchemeGetsHttp()
{
    const QString page = FromGbk(HttpRequest(*m_client, m_sim->hostPort() + QStringLiteral("/login.aspx")));
    QVERIFY(page.contains(QStringLiteral("<title>Domora帮登录</title>")));
}

// Finding "https://" further on in the URL does not turn a plain http request into a
// TLS request to port 443.
void TestHttpRequest::httpsInQueryStaysPlainHttp()
{
    const QString page = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/?next=https://x"))));
    QVERIFY(page.contains(QStringLiteral("经纪人登录")));
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().path, QStringLiteral("/"));
    QCOMPARE(seen.first().query, QStringLiteral("next=https://x"));
}

void TestHttpRequest::requestGoesOutAsBuilt_data()
{
    // The default Accept line, compared byte for byte with what the portal receives.
    const QByteArray accept
        = "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
          "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
    const QByteArray language = "Accept-Language: zh-cn";
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QList<QByteArray>>("lines"); // after Host and User-Agent; "Referer" is filled in
    QTest::newRow("plain GET") << 0 << QString() << QByteArray() << QByteArray("GET /login.aspx?a=1 HTTP/1.1")
                               << QList<QByteArray> { accept, "Referer", language };
    // Only the block's own lines: no Accept of curl's when the block has none.
    QTest::newRow("Accept-Language alone")
        << 0 << QStringLiteral("Accept-Language: en\r\n") << QByteArray() << QByteArray("GET /login.aspx?a=1 HTTP/1.1")
        << QList<QByteArray> { "Accept-Language: en", "Referer" };
    // A body gets the form Content-Type and a Content-Length of its size, which is ten here.
    QTest::newRow("POST with body") << 1 << QString() << QByteArray("0123456789")
                                    << QByteArray("POST /login.aspx?a=1 HTTP/1.1")
                                    << QList<QByteArray> { accept, "Referer", language,
                                           "Content-Type: application/x-www-form-urlencoded", "Content-Length: 10" };
    // An empty POST still states Content-Length: 0 but gets no Content-Type.
    QTest::newRow("POST without body") << 1 << QString() << QByteArray() << QByteArray("POST /login.aspx?a=1 HTTP/1.1")
                                       << QList<QByteArray> { accept, "Referer", language, "Content-Length: 0" };
    // The caller's Content-Length of 99 is corrected to the body's 3. It keeps its place at the
    // head of the caller's lines, ahead of the default Accept.
    QTest::newRow("caller's length follows the body")
        << 1 << QStringLiteral("Content-Length: 99\r\nX-Trace: 7\r\n") << QByteArray("abc")
        << QByteArray("POST /login.aspx?a=1 HTTP/1.1")
        << QList<QByteArray> { "Content-Length: 3", "X-Trace: 7", accept, "Referer", language,
               "Content-Type: application/x-www-form-urlencoded" };
}

// Every line the portal receives, in its order, and nothing else.
void TestHttpRequest::requestGoesOutAsBuilt()
{
    QFETCH(int, method);
    QFETCH(QString, extra);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, requestLine);
    QFETCH(QList<QByteArray>, lines);
    const QString target = url(QStringLiteral("/login.aspx?a=1"));
    HttpWaitOptions options;
    options.method = method;
    options.extraHeaders = extra;
    options.body = body;
    HttpRequest(*m_client, target, options);
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 1);
    const PortalRequest& r = seen.first();
    QCOMPARE(r.requestLine, requestLine);
    // In every row Host comes first, then the default user agent encoded as GBK.
    QList<QByteArray> expected { "Host: " + m_sim->hostPort().toUtf8(), "User-Agent: " + ToGbk(DefaultUserAgent()) };
    for (const QByteArray& line : lines)
        expected.append(line == "Referer" ? "Referer: " + target.toUtf8() : line);
    QCOMPARE(r.headerLines, expected);
    QCOMPARE(r.body, method == 1 ? body : QByteArray());
}

void TestHttpRequest::targetIsSentAsWritten_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("target");
    // Escapes are not normalised: a lower-case %2f stays as written.
    QTest::newRow("escapes keep their case") << QStringLiteral("/x?u=%2fa%3Fb") << QByteArray("/x?u=%2fa%3Fb");
    // The # is sent, not cut off as a fragment.
    QTest::newRow("a hash is no fragment") << QStringLiteral("/x?v=a#b&c=d") << QByteArray("/x?v=a#b&c=d");
    QTest::newRow("stray percent") << QStringLiteral("/x?p=100%&q=%zz") << QByteArray("/x?p=100%&q=%zz");
    QTest::newRow("reserved characters") << QStringLiteral("/a/../b;c?d=[e]&f=g'h")
                                         << QByteArray("/a/../b;c?d=[e]&f=g'h");
    // What cannot stand in a request line is escaped, as a browser does.
    QTest::newRow("blank") << QStringLiteral("/x?id= 7 ") << QByteArray("/x?id=%207%20");
    // CR LF is escaped, so a value cannot start a new header line.
    QTest::newRow("line break") << QStringLiteral("/x?id=1\r\nX: 2") << QByteArray("/x?id=1%0D%0AX:%202");
    // 中 in GBK is D6 D0, so it goes out as %D6%D0.
    QTest::newRow("Chinese in GBK") << QStringLiteral("/x?n=中") << QByteArray("/x?n=%D6%D0");
}

void TestHttpRequest::targetIsSentAsWritten()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, target);
    HttpRequest(*m_client, url(object));
    // value(0) gives an empty target when no request arrived, so the compare fails instead of
    // crashing.
    QCOMPARE(m_sim->requests().value(0).target, target);
}

void TestHttpRequest::hostNamesPortOnlyWhenNotDefault_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("host");
    // The Host line drops :80 whether or not the URL names it.
    QTest::newRow("default port") << QStringLiteral("http://agent.example/magent/top.aspx") << 80
                                  << QByteArray("Host: agent.example");
    QTest::newRow("default port named") << QStringLiteral("http://agent.example:80/magent/top.aspx") << 80
                                        << QByteArray("Host: agent.example");
    // The host name is sent lower-cased.
    QTest::newRow("upper-case host") << QStringLiteral("http://Agent.Example/magent/top.aspx") << 80
                                     << QByteArray("Host: agent.example");
    QTest::newRow("other port") << QStringLiteral("http://agent.example:8080/magent/top.aspx") << 8080
                                << QByteArray("Host: agent.example:8080");
}

void TestHttpRequest::hostNamesPortOnlyWhenNotDefault()
{
    QFETCH(QString, url);
    QFETCH(int, port);
    QFETCH(QByteArray, host);
    // Routes this row's port to the simulator, so agent.example needs no name lookup.
    routeAgentExample(port);
    // The page can only come from the simulator, which proves the routed request reached it.
    QVERIFY(FromGbk(HttpRequest(*m_client, url)).contains(QStringLiteral("请先登录！")));
    const PortalRequest r = m_sim->requests().value(0);
    QCOMPARE(r.target, QByteArray("/magent/top.aspx"));
    QCOMPARE(r.headerLines.value(0), host);
}

void TestHttpRequest::storeCookiesFollowBrowserRules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("sent");
    // deep has the longer path /magent and goes first. sec is secure and other belongs to another
    // domain, so neither goes over plain http.
    QTest::newRow("host and path") << QStringLiteral("http://agent.example/magent/top.aspx")
                                   << QStringList { QStringLiteral("deep=3"), QStringLiteral("host=1"),
                                          QStringLiteral("dom=2") };
    QTest::newRow("other path") << QStringLiteral("http://agent.example/")
                                << QStringList { QStringLiteral("host=1"), QStringLiteral("dom=2") };
    // sub.agent.example is not the host of the host-only cookies, so only the .agent.example
    // cookie applies.
    QTest::newRow("subdomain gets the domain cookie only")
        << QStringLiteral("http://sub.agent.example/magent/top.aspx") << QStringList { QStringLiteral("dom=2") };
}

// The cookies of the shared store that a browser would send with the request, and no
// others: host-only, domain, path and secure rules, longer paths first.
void TestHttpRequest::storeCookiesFollowBrowserRules()
{
    QFETCH(QString, url);
    QFETCH(QStringList, sent);
    // Port 80 also routes sub.agent.example, which the last row needs.
    routeAgentExample(80);
    auto cookie = [](const char* name, const char* value, const char* domain, const char* path, bool secure = false) {
        QNetworkCookie c(name, value);
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QString::fromLatin1(path));
        c.setSecure(secure);
        return c;
    };
    // A domain without a leading dot is the host-only cookie's.
    const QNetworkCookie host = cookie("host", "1", "agent.example", "/");
    const QNetworkCookie dom = cookie("dom", "2", ".agent.example", "/");
    const QNetworkCookie deep = cookie("deep", "3", "agent.example", "/magent");
    const QNetworkCookie secure = cookie("sec", "4", ".agent.example", "/", true);
    const QNetworkCookie other = cookie("other", "5", ".other.example", "/");
    for (const QNetworkCookie& c : { host, dom, deep, secure, other })
        QVERIFY(m_client->cookieJar().insertCookie(c));
    HttpRequest(*m_client, url);
    const PortalRequest r = m_sim->requests().value(0);
    QCOMPARE(r.header(QStringLiteral("Cookie")), sent.join(QStringLiteral("; ")));
}

// A session renewed by an answer deep under /Magent/House/ without a Path goes with the
// next request anywhere on the host; a cookie with a Path keeps it.
void TestHttpRequest::cookieWithoutPathIsForTheWholeHost()
{
    m_sim->addResponseHeader(QStringLiteral("Set-Cookie"), QStringLiteral("renewed=1"));
    m_sim->addResponseHeader(QStringLiteral("Set-Cookie"), QStringLiteral("deep=2; Path=/Magent/House"));
    HttpRequest(*m_client, url(QStringLiteral("/Magent/House/HouseListAction.aspx?action=refhouse")));
    HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx")));
    HttpRequest(*m_client, url(QStringLiteral("/Magent/House/HouseList.aspx")));
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 3);
    // The second request is outside /Magent/House, so only the cookie without a Path goes with it.
    QCOMPARE(seen.at(1).header(QStringLiteral("Cookie")), QStringLiteral("renewed=1"));
    // Back under /Magent/House both go, the longer path first.
    QCOMPARE(seen.at(2).header(QStringLiteral("Cookie")), QStringLiteral("deep=2; renewed=1"));
}

// A portal in UTF-8 sets a cookie with its words unescaped: the next request carries the
// very bytes it sent, not the bytes read as GBK and written back.
void TestHttpRequest::cookieGoesBackByteForByte()
{
    // 房 is put into the header unescaped, as the portal's raw bytes.
    m_sim->addResponseHeader(QStringLiteral("Set-Cookie"), QStringLiteral("city=房; Path=/"));
    HttpRequest(*m_client, url(QStringLiteral("/login.aspx")));
    HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx")));
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 2);
    // On failure every received header line is printed.
    QVERIFY2(seen.at(1).headerLines.contains("Cookie: city=" + QStringLiteral("房").toUtf8()),
        seen.at(1).headerLines.join("\n").constData());
}

void TestHttpRequest::locationGoesOnByteForByte_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("target");
    // 房 once in GBK and once in UTF-8: the Location carries whichever charset the simulator's
    // pages use.
    QTest::newRow("GBK portal") << false << QByteArray("/magent/\xB7\xBF.aspx");
    QTest::newRow("UTF-8 portal") << true << QByteArray("/magent/\xE6\x88\xBF.aspx");
}

// A Location with its Chinese unescaped: the next hop asks for the very bytes the portal
// named, whatever its charset.
void TestHttpRequest::locationGoesOnByteForByte()
{
    QFETCH(bool, utf8);
    QFETCH(QByteArray, target);
    m_sim->setUtf8Pages(utf8);
    HttpRequest(*m_client, url(QStringLiteral("/sim/moved")));
    // Reset right after the request, so later pages are GBK again.
    m_sim->setUtf8Pages(false);
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 2);
    // The target may arrive escaped, so it is decoded before the raw bytes are compared.
    QCOMPARE(QByteArray::fromPercentEncoding(seen.at(1).target), target);
}

void TestHttpRequest::connectionIsKeptAlive()
{
    for (int i = 0; i < 5; ++i)
        HttpRequest(*m_client, url(QStringLiteral("/login.aspx")));
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 5);
    // One client port for all five requests means one reused connection.
    for (const PortalRequest& r : seen)
        QCOMPARE(r.clientPort, seen.first().clientPort);
}

void TestHttpRequest::extraUserAgentReplacesDefault()
{
    HttpWaitOptions options;
    // The caller's User-Agent replaces the default, other lines go along, and the RefererNo line
    // leaves the Referer out.
    options.extraHeaders = QStringLiteral("User-Agent: TavrelTest/1.0\r\nX-Trace: 7\r\nRefererNo\r\n");
    HttpRequest(*m_client, url(QStringLiteral("/")), options);
    const PortalRequest r = m_sim->requests().value(0);
    QCOMPARE(r.header(QStringLiteral("User-Agent")), QStringLiteral("TavrelTest/1.0"));
    QCOMPARE(r.header(QStringLiteral("X-Trace")), QStringLiteral("7"));
    QCOMPARE(r.header(QStringLiteral("Referer")), QString());
}

void TestHttpRequest::postRoundTrip()
{
    QString headers;
    HttpWaitOptions post;
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=wrong");
    post.responseHeaders = &headers;
    const QString page = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/login.aspx")), post));
    QVERIFY(page.contains(QStringLiteral("账号或密码错误！")));
    // responseHeaders holds the raw header block, from the status line to the closing blank line.
    QVERIFY(headers.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n")));
    QVERIFY(headers.contains(QStringLiteral("Content-Type: text/html; charset=gbk\r\n")));
    QVERIFY(headers.endsWith(QStringLiteral("\r\n\r\n")));
    const PortalRequest r = m_sim->requests().value(0);
    QCOMPARE(r.method, QStringLiteral("POST"));
    QCOMPARE(r.body, post.body);
    QCOMPARE(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    // Content-Length matches the body's 28 bytes.
    QCOMPARE(r.header(QStringLiteral("Content-Length")), QString::number(post.body.size()));
}

void TestHttpRequest::signInCookiesCarriedByNextRequest()
{
    // Before sign-in the back office answers with its prompt, so the later success comes from the
    // cookies.
    QVERIFY(FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx"))))
                .contains(QStringLiteral("请先登录！")));
    // The sign-in answer redirects to the back office, which already sees the cookies.
    QVERIFY(signInThroughPage().contains(QStringLiteral("/magent/top.aspx")));
    const QString top = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx"))));
    QVERIFY2(top.contains(QStringLiteral("AgentId: '80001'")), qPrintable(top));
    const PortalRequest last = m_sim->requests().constLast();
    // The request after sign-in carries both the persistent and the session cookie.
    QVERIFY(last.cookies.contains(PortalSimulator::persistentCookieName()));
    QVERIFY(last.cookies.contains(PortalSimulator::sessionCookieName()));
}

void TestHttpRequest::cookiesSurviveJarRestart()
{
    signInThroughPage();
    const QString file = m_client->cookieJar().fileName();
    m_client.reset();
    // A new client on the same cookie file stands for a program restart.
    m_client = std::make_unique<HttpClient>(file);
    // Cleared so that value(0) below is the request made after the restart.
    m_sim->clearRequests();
    const QString top = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx"))));
    QVERIFY2(top.contains(QStringLiteral("AgentId: '80001'")), qPrintable(top));
    // Only the persistent cookie is kept, as a browser keeps it.
    const PortalRequest r = m_sim->requests().value(0);
    QVERIFY(r.cookies.contains(PortalSimulator::persistentCookieName()));
    QVERIFY(!r.cookies.contains(PortalSimulator::sessionCookieName()));
}

void TestHttpRequest::explicitCookiesBypassStore()
{
    signInThroughPage();
    m_sim->clearRequests();
    HttpWaitOptions options;
    // Explicit cookies replace the store's: the stored sign-in cookies are not added, so the
    // portal sees no sign-in.
    options.cookies = QStringLiteral("visitor=1; theme=dark");
    const QString top = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx")), options));
    // The portal sees no sign-in, which shows that the stored sign-in cookies stayed out of the
    // request.
    QVERIFY(top.contains(QStringLiteral("请先登录！")));
    const PortalRequest r = m_sim->requests().value(0);
    QCOMPARE(r.header(QStringLiteral("Cookie")), QStringLiteral("visitor=1; theme=dark"));

    // An explicit sign-in cookie works on its own, and a cookie the answer sets still
    // reaches the store for the request's host.
    HttpClient fresh;
    HttpWaitOptions signedIn;
    signedIn.cookies = m_sim->signInCookie(QStringLiteral("demo"));
    QVERIFY(FromGbk(HttpRequest(fresh, url(QStringLiteral("/magent/top.aspx")), signedIn))
                .contains(QStringLiteral("AgentId: '80001'")));
    HttpWaitOptions logout = signedIn;
    // Redirects are off so the answer to / is the one that sets lang.
    logout.followRedirects = false;
    m_sim->addResponseHeader(QStringLiteral("Set-Cookie"), QStringLiteral("lang=zh; path=/"));
    HttpRequest(fresh, url(QStringLiteral("/")), logout);
    const QList<QNetworkCookie> stored = fresh.cookieJar().cookiesForUrl(QUrl(url(QStringLiteral("/"))));
    // Only lang is stored. The explicit sign-in cookie never enters the store.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().name(), QByteArray("lang"));
    QCOMPARE(stored.first().value(), QByteArray("zh"));
}

void TestHttpRequest::redirects_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("bodyIsBackOffice");
    QTest::newRow("followed") << true << QStringLiteral("HTTP/1.1 200") << true;
    QTest::newRow("not followed") << false << QStringLiteral("HTTP/1.1 302") << false;
}

void TestHttpRequest::redirects()
{
    QFETCH(bool, follow);
    QFETCH(QString, status);
    QFETCH(bool, bodyIsBackOffice);
    QString headers;
    QString cookies;
    HttpWaitOptions post;
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=demo123");
    // Followed, the headers are those of the last answer with 200; not followed, they are the
    // 302's.
    post.followRedirects = follow;
    post.responseHeaders = &headers;
    post.responseCookies = &cookies;
    const QString page = FromGbk(HttpRequest(*m_client, url(QStringLiteral("/login.aspx")), post));
    QVERIFY2(headers.startsWith(status), qPrintable(headers));
    QCOMPARE(page.contains(QStringLiteral("经纪人后台")), bodyIsBackOffice);
    if (!follow) {
        QVERIFY(headers.contains(QStringLiteral("\r\nLocation: /magent/default.aspx\r\n")));
        // One line per Set-Cookie, and the collected name=value pairs.
        QCOMPARE(headers.count(QStringLiteral("\r\nSet-Cookie: ")), 2);
        // responseCookies holds name=value pairs, each ended by ';', the auth cookie first.
        const QRegularExpression pairs(QStringLiteral("^DomoraAuth=[0-9A-F]+;ASP\\.NET_SessionId=[0-9A-F]+;$"));
        QVERIFY2(pairs.match(cookies).hasMatch(), qPrintable(cookies));
    }
    // Either way the sign-in cookies are in the store.
    QVERIFY(FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx"))))
                .contains(QStringLiteral("AgentId: '80001'")));
}

// Header blocks longer than 2048 bytes still yield every cookie.
void TestHttpRequest::longHeaderBlockKeepsEveryCookie()
{
    // A 3000-byte header makes the block longer than 2048 bytes.
    m_sim->addResponseHeader(QStringLiteral("X-Padding"), QString(3000, u'p'));
    m_sim->addResponseHeader(QStringLiteral("Set-Cookie"), QStringLiteral("bare=3"));
    QString headers;
    QString cookies;
    HttpWaitOptions post;
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=demo123");
    post.followRedirects = false;
    post.responseHeaders = &headers;
    post.responseCookies = &cookies;
    HttpRequest(*m_client, url(QStringLiteral("/login.aspx")), post);
    QVERIFY(headers.size() > 3000);
    QVERIFY(headers.contains(QString(3000, u'p')));
    // Three pairs, each ending in ';': bare and the two sign-in cookies.
    QCOMPARE(cookies.count(u';'), 3);
    // bare=3 may come first or between the other pairs.
    QVERIFY2(cookies.startsWith(QStringLiteral("bare=3;")) || cookies.contains(QStringLiteral(";bare=3;")),
        qPrintable(cookies));
    QVERIFY(cookies.contains(QStringLiteral("DomoraAuth=")));
}

void TestHttpRequest::redirectLoopEndsAfterTenRedirects()
{
    m_sim->setAnswerFault(AnswerFault::RedirectLoop);
    QString headers = QStringLiteral("untouched");
    HttpOutcome outcome;
    HttpWaitOptions options;
    options.responseHeaders = &headers;
    options.outcome = &outcome;
    // Without options the loop still ends with no bytes, after the first request plus
    // kHttpMaxRedirects hops.
    QCOMPARE(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx?x=%2f"))), QByteArray());
    QCOMPARE(m_sim->requests().size(), 1 + kHttpMaxRedirects);
    m_sim->clearRequests();
    // Again with an outcome: it names the redirect limit, and the headers are cleared rather than
    // left untouched.
    QCOMPARE(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx?x=%2f")), options), QByteArray());
    QCOMPARE(outcome.end, HttpEnd::TooManyRedirects);
    QCOMPARE(headers, QString());
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 1 + kHttpMaxRedirects);
    // Each hop asks for the address that the Location names, as written.
    for (const PortalRequest& r : seen)
        QCOMPARE(r.target, QByteArray("/magent/top.aspx?x=%2f"));
}

void TestHttpRequest::outcomeTellsWhyAnswerIsMissing_data()
{
    QTest::addColumn<AnswerFault>("fault");
    QTest::addColumn<HttpEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("bodyEmpty");
    QTest::newRow("sound answer") << AnswerFault::None << HttpEnd::Answered << 200 << false;
    QTest::newRow("server error") << AnswerFault::ServerError << HttpEnd::Answered << 500 << false;
    QTest::newRow("empty page") << AnswerFault::EmptyPage << HttpEnd::Answered << 200 << true;
    // Garbage, a reset and a close before any byte each give status 0 and no body, but each ends
    // in its own HttpEnd. A 500 or an empty 200 still counts as Answered.
    QTest::newRow("garbage") << AnswerFault::Garbage << HttpEnd::BadAnswer << 0 << true;
    QTest::newRow("reset") << AnswerFault::Reset << HttpEnd::ConnectionLost << 0 << true;
    QTest::newRow("closed without answer") << AnswerFault::CloseWithoutAnswer << HttpEnd::NothingReceived << 0 << true;
}

void TestHttpRequest::outcomeTellsWhyAnswerIsMissing()
{
    QFETCH(AnswerFault, fault);
    QFETCH(HttpEnd, end);
    QFETCH(int, status);
    QFETCH(bool, bodyEmpty);
    // A connection already open, as in a run: the fault comes on a kept-alive one.
    HttpRequest(*m_client, url(QStringLiteral("/")));
    m_sim->setAnswerFault(fault);
    HttpOutcome outcome;
    HttpWaitOptions options;
    options.outcome = &outcome;
    const QByteArray body = HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx")), options);
    QCOMPARE(outcome.end, end);
    QCOMPARE(outcome.status, status);
    QCOMPARE(body.isEmpty(), bodyEmpty);

    // With the simulator stopped nothing accepts the connection, so the same options report
    // ConnectFailed.
    m_sim->stop();
    QCOMPARE(HttpRequest(*m_client, url(QStringLiteral("/")), options), QByteArray());
    QCOMPARE(outcome.end, HttpEnd::ConnectFailed);
}

void TestHttpRequest::timeoutReturnsTextWhileTimersFire_data()
{
    QTest::addColumn<AnswerFault>("fault");
    QTest::addColumn<int>("delay");
    // A 5-second delay and a silent simulator both outrun the 1-second limit set below.
    QTest::newRow("slow answer") << AnswerFault::None << 5000;
    QTest::newRow("never answers") << AnswerFault::Silent << 0;
}

void TestHttpRequest::timeoutReturnsTextWhileTimersFire()
{
    QFETCH(AnswerFault, fault);
    QFETCH(int, delay);
    m_sim->setAnswerFault(fault);
    m_sim->setResponseDelay(delay);
    int ticks = 0;
    QTimer window;
    connect(&window, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // A 20 ms timer counts how often timers ran during the wait.
    window.start(20);
    QString headers = QStringLiteral("untouched");
    HttpWaitOptions options;
    options.timeoutSeconds = 1;
    options.responseHeaders = &headers;
    QElapsedTimer waited;
    waited.start();
    const QByteArray answer = HttpRequest(*m_client, url(QStringLiteral("/")), options);
    const qint64 ms = waited.elapsed();
    window.stop();
    // A timeout returns HttpTimeoutText rather than empty bytes, while the headers stay untouched.
    QCOMPARE(answer, HttpTimeoutText());
    QCOMPARE(FromGbk(answer),
        QStringLiteral(
            "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"));
    QCOMPARE(headers, QStringLiteral("untouched"));
    // The wait lasts at least the 1000 ms limit and ends well before the 5000 ms answer. At one
    // tick per 20 ms, 1000 ms gives about 50 ticks, so 10 is a loose floor.
    QVERIFY2(ms >= 1000 && ms < 4500, qPrintable(QString::number(ms)));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

    // The abandoned answer is never read: the next request gets its own.
    m_sim->setResponseDelay(0);
    m_sim->setAnswerFault(AnswerFault::None);
    QVERIFY(
        FromGbk(HttpRequest(*m_client, url(QStringLiteral("/login.aspx")))).contains(QStringLiteral("Domora帮登录")));
}

void TestHttpRequest::timeoutZeroEndsAtFirstWakeUp()
{
    HttpWaitOptions options;
    options.timeoutSeconds = 0;
    // A zero limit still yields the timeout text rather than an empty answer.
    QCOMPARE(HttpRequest(*m_client, url(QStringLiteral("/")), options), HttpTimeoutText());
}

void TestHttpRequest::programExitGivesUpTheRequest()
{
    // The user closes the program while a request waits: the request ends at once
    // instead of spinning until its limit.
    m_sim->setResponseDelay(5000);
    // The exit request comes 100 ms into a 30-second limit against a 5-second answer.
    QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
    QString headers = QStringLiteral("untouched");
    HttpWaitOptions options;
    options.timeoutSeconds = 30;
    options.responseHeaders = &headers;
    QElapsedTimer waited;
    waited.start();
    const QByteArray answer = HttpRequest(*m_client, url(QStringLiteral("/")), options);
    const qint64 ms = waited.elapsed();
    // An exit gives empty bytes with the headers cleared, not the timeout text.
    QCOMPARE(answer, QByteArray());
    QCOMPARE(headers, QString());
    QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));

    // Only the application's own loop clears the exit request; let the rest run on.
    m_sim->setResponseDelay(0);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // The zero-delay exit lets exec return as soon as it starts.
    QCoreApplication::exec();
    QVERIFY(
        FromGbk(HttpRequest(*m_client, url(QStringLiteral("/login.aspx")))).contains(QStringLiteral("Domora帮登录")));
}

void TestHttpRequest::nestedRequestsEachGetTheirOwnAnswer()
{
    // Answers take 300 ms, so the handler at 50 ms fires while the outer request still waits and
    // makes its own request inside it.
    m_sim->setResponseDelay(300);
    QByteArray inner;
    // A handler that runs while the first request waits, as a click would.
    QTimer handler;
    handler.setSingleShot(true);
    connect(
        &handler, &QTimer::timeout, this, [&] { inner = HttpRequest(*m_client, url(QStringLiteral("/login.aspx"))); });
    handler.start(50);
    const QByteArray outer = HttpRequest(*m_client, url(QStringLiteral("/")));
    QVERIFY(FromGbk(outer).contains(QStringLiteral("经纪人之家")));
    // Each call got its own page, not the other's.
    QVERIFY(FromGbk(inner).contains(QStringLiteral("Domora帮登录")));
}

void TestHttpRequest::proxyIsUsedForHttp()
{
    HttpWaitOptions options;
    // The simulator is the proxy, so the .invalid host is never resolved or contacted directly.
    options.proxy = m_sim->hostPort();
    HttpRequest(*m_client, QStringLiteral("http://portal.example.invalid/magent/top.aspx"), options);
    const QList<PortalRequest> seen = m_sim->requests();
    QCOMPARE(seen.size(), 1);
    // Through a proxy the request line carries the absolute URL, and Host names the target, not
    // the proxy.
    QCOMPARE(seen.first().target, QByteArray("http://portal.example.invalid/magent/top.aspx"));
    QCOMPARE(seen.first().headerLines.value(0), QByteArray("Host: portal.example.invalid"));
}

void TestHttpRequest::unreachableHostGivesEmptyAnswer()
{
    const QString gone = url(QStringLiteral("/"));
    // Stopped after the address is built, so the port is known but refuses the connection.
    m_sim->stop();
    QString headers = QStringLiteral("x");
    QString cookies = QStringLiteral("x");
    HttpWaitOptions options;
    options.responseHeaders = &headers;
    options.responseCookies = &cookies;
    // Both outputs, preset to x, come back cleared.
    QCOMPARE(HttpRequest(*m_client, gone, options), QByteArray());
    QCOMPARE(headers, QString());
    QCOMPARE(cookies, QString());
}

// The caller goes on at once; the answer comes later, once, redirects followed and
// cookies kept as HttpRequest does.
void TestHttpRequest::pendingRequestFollowsRedirectsWithoutWaiting()
{
    HttpWaitOptions post;
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=demo123");
    HttpPendingRequest request(*m_client, url(QStringLiteral("/login.aspx")), post);
    QSignalSpy finished(&request, &HttpPendingRequest::finished);
    // The constructor returned with finished not yet emitted.
    QCOMPARE(finished.count(), 0);
    // wait runs the event loop for up to 5 seconds until finished arrives.
    QVERIFY(finished.wait(5000));
    QCOMPARE(request.outcome().end, HttpEnd::Answered);
    QCOMPARE(request.outcome().status, 200);
    QVERIFY(FromGbk(request.body()).contains(QStringLiteral("经纪人后台")));
    QVERIFY(request.responseHeaders().startsWith(QStringLiteral("HTTP/1.1 200")));
    QVERIFY(FromGbk(HttpRequest(*m_client, url(QStringLiteral("/magent/top.aspx"))))
                .contains(QStringLiteral("AgentId: '80001'")));
    // A further 50 ms proves finished is not emitted a second time.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// For services that are not the portal: no cookie goes along and none is kept.
void TestHttpRequest::pendingRequestWithoutCookieStore()
{
    signInThroughPage();
    m_sim->clearRequests();
    HttpWaitOptions post;
    post.method = 1;
    post.body = QByteArrayLiteral("username=demo&password=demo123");
    post.followRedirects = false;
    // followRedirects off keeps the 302 and its Set-Cookie in view, and cookieStore off keeps the
    // store out both ways.
    post.cookieStore = false;
    const QUrl site(url(QStringLiteral("/")));
    const QList<QNetworkCookie> before = m_client->cookieJar().cookiesForUrl(site);
    QVERIFY(!before.isEmpty());
    HttpPendingRequest request(*m_client, url(QStringLiteral("/login.aspx")), post);
    QSignalSpy finished(&request, &HttpPendingRequest::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(request.outcome().status, 302);
    QVERIFY(request.responseHeaders().contains(QStringLiteral("Set-Cookie: ")));
    // The store is unchanged even though the answer set cookies.
    QCOMPARE(m_client->cookieJar().cookiesForUrl(site), before);
    // The request carried no cookie although the store held the sign-in.
    QVERIFY(m_sim->requests().first().cookies.isEmpty());
}

void TestHttpRequest::pendingRequestEndsAtItsLimit()
{
    // A 3-second answer against the 1-second limit below.
    m_sim->setResponseDelay(3000);
    HttpWaitOptions options;
    options.timeoutSeconds = 1;
    HttpPendingRequest request(*m_client, url(QStringLiteral("/")), options);
    QSignalSpy finished(&request, &HttpPendingRequest::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(request.outcome().end, HttpEnd::TimedOut);
    QCOMPARE(request.body(), HttpTimeoutText());
    // At the timeout the transfer is dropped, with none left running.
    QCOMPARE(m_client->session().transfersInFlight(), 0);
    // The late answer is never read.
    QTest::qWait(2500);
    QCOMPARE(finished.count(), 1);
}

void TestHttpRequest::abortedPendingRequestTellsNothing()
{
    m_sim->setResponseDelay(500);
    HttpPendingRequest request(*m_client, url(QStringLiteral("/")));
    QSignalSpy finished(&request, &HttpPendingRequest::finished);
    QTest::qWait(100);
    // 100 ms into a 500 ms delay, one transfer is in flight.
    QCOMPARE(m_client->session().transfersInFlight(), 1);
    request.abort();
    // abort removes the transfer at once.
    QCOMPARE(m_client->session().transfersInFlight(), 0);
    QTest::qWait(800);
    // finished never comes, even after the answer would have arrived.
    QCOMPARE(finished.count(), 0);
    // Nothing at all is sent for an empty address, and that is told after the constructor.
    HttpPendingRequest empty(*m_client, QStringLiteral("  "));
    QSignalSpy emptyFinished(&empty, &HttpPendingRequest::finished);
    // finished is emitted later, not inside the constructor, so a spy connected afterwards still
    // sees it.
    QVERIFY(emptyFinished.wait(1000));
    QCOMPARE(empty.outcome().end, HttpEnd::NotSent);
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "test_http_request.moc"
