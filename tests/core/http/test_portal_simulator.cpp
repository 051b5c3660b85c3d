/*
 * Runs a local portal simulator and drives it through the program's own HttpClient and
 * HttpRequest, checking pages, sign-in, refresh answers and the simulator's settings. Each test
 * gets a freshly started simulator and a new client from init, so cookies, request logs and
 * settings never carry over between tests. Pages are decoded from GBK by get(), and signIn() posts
 * a GBK form body, so both match the default mode; the real-site test decodes UTF-8 itself.
 * Settings such as failing refreshes, daily limits, accounts or real-site mode are applied to the
 * running simulator before the requests they affect. The last test starts the standalone program
 * as a child process and stops it with a signal.
 */
#include "core/base/gbk.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "portal_simulator.h"
#include "support/http_wait.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>

// The simulated portal that the other tests and the demo rely on: its pages, its sign-in
// and its knobs, seen through the program's own HttpRequest.
class TestPortalSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signInPage();
    void wrongPasswordStaysOnSignInPage();
    void pagesAskForSignIn_data();
    void pagesAskForSignIn();
    void listPages_data();
    void listPages();
    void actionPathIgnoresCase_data();
    void actionPathIgnoresCase();
    void failFirstRefreshes();
    void dailyLimitFollowsTheDay();
    void logoutEndsTheSignIn();
    void ownAccounts();
    void realSite();
    void recordsRequests();
    void portIsTakenOnce();
    void programStopsOnSignal_data();
    void programStopsOnSignal();

private:
    // Sends a GET with the client's cookies and decodes the body from GBK, so it only suits the
    // default mode's pages.
    QString get(const QString& path)
    {
        return FromGbk(HttpRequest(*m_client, m_sim->baseUrl() + path));
    }
    // The response is discarded; whether sign-in worked shows only in the pages fetched
    // afterwards.
    void signIn(const QString& user = QStringLiteral("demo"), const QString& password = QStringLiteral("demo123"));
    // For example, refreshPath("1020301") gives the action URL ending in
    // agentid=80001&action=refhouse&houseid=1020301; 80001 is the agent id that the top frame
    // shows after the default sign-in.
    static QString refreshPath(const QString& id, const QString& agent = QStringLiteral("80001"))
    {
        return QStringLiteral("/Magent/House/HouseListAction.aspx?businesstype=cs&agentid=") + agent
            + QStringLiteral("&action=refhouse&houseid=") + id;
    }

    // Recreated in init for every test, so each test sees a new port, a new request log and the
    // default accounts.
    std::unique_ptr<PortalSimulator> m_sim;
    // Holds the cookie jar; replacing it for each test keeps one test's sign-in from reaching the
    // next.
    std::unique_ptr<HttpClient> m_client;
};

void TestPortalSimulator::init()
{
    m_sim = std::make_unique<PortalSimulator>();
    // QVERIFY returns from init on failure, so no client is made for a simulator that did not
    // start.
    QVERIFY(m_sim->start());
    m_client = std::make_unique<HttpClient>();
}

void TestPortalSimulator::cleanup()
{
    // The client is dropped before the simulator, in the reverse order of creation.
    m_client.reset();
    m_sim.reset();
}

void TestPortalSimulator::signIn(const QString& user, const QString& password)
{
    HttpWaitOptions post;
    // The request log in recordsRequests shows this value producing a POST.
    post.method = 1;
    // The values are GBK-encoded but not percent-encoded, so the log holds exactly
    // username=demo&password=demo123.
    post.body = "username=" + ToGbk(user) + "&password=" + ToGbk(password);
    HttpRequest(*m_client, m_sim->baseUrl() + PortalSimulator::signInPath(), post);
}

void TestPortalSimulator::signInPage()
{
    QString headers;
    HttpWaitOptions options;
    // HttpRequest writes the raw response header text into this string.
    options.responseHeaders = &headers;
    const QByteArray raw = HttpRequest(*m_client, m_sim->baseUrl() + QStringLiteral("/"), options);
    // Matches the whole header line up to its CRLF, so the charset must be spelled exactly as gbk.
    QVERIFY(headers.contains(QStringLiteral("Content-Type: text/html; charset=gbk\r\n")));
    QVERIFY(FromGbk(raw).contains(QStringLiteral("href=\"/login.aspx\"")));

    const QString page = get(PortalSimulator::signInPath());
    QVERIFY(page.contains(QStringLiteral("<title>Domora帮登录</title>")));
    // The account box comes first, the password second.
    const QRegularExpression input(QStringLiteral("<input [^>]*name=\"(\\w+)\""));
    QStringList names;
    for (auto it = input.globalMatch(page); it.hasNext();)
        names.append(it.next().captured(1));
    QCOMPARE(names.mid(0, 2), QStringList({ QStringLiteral("username"), QStringLiteral("password") }));
    // The default sign-in page shows the demo credentials; ownAccounts checks that they disappear
    // once the accounts are replaced.
    QVERIFY(page.contains(QStringLiteral("demo")) && page.contains(QStringLiteral("demo123")));
}

void TestPortalSimulator::wrongPasswordStaysOnSignInPage()
{
    signIn(QStringLiteral("demo"), QStringLiteral("nope"));
    QVERIFY(get(QStringLiteral("/magent/top.aspx")).contains(QStringLiteral("请先登录！")));
    // A failed sign-in must leave no cookie in the client at all.
    QVERIFY(m_client->cookieJar().cookies().isEmpty());
}

void TestPortalSimulator::pagesAskForSignIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("top frame") << QStringLiteral("/magent/top.aspx");
    QTest::newRow("sale list") << QStringLiteral("/magent/house/houselist.aspx?businesstype=cs");
    QTest::newRow("rent list") << QStringLiteral("/magent/house/houselist.aspx?businesstype=cz&page=2");
    QTest::newRow("refresh") << refreshPath(QStringLiteral("1020301"));
}

void TestPortalSimulator::pagesAskForSignIn()
{
    QFETCH(QString, path);
    const QString visitor = get(path);
    // QVERIFY2 prints the whole page when the prompt is missing.
    QVERIFY2(visitor.contains(QStringLiteral("请先登录！")), qPrintable(visitor));
    signIn();
    // Checked without the exclamation mark, so any form of the prompt counts as failure.
    QVERIFY(!get(path).contains(QStringLiteral("请先登录")));
}

void TestPortalSimulator::listPages_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstId");
    // Twenty rows per page; sale ids step by 37 from 1020301, so page 3 starts at index 40 with
    // 1020301 + 1480, and its 5 rows imply 45 sale listings.
    QTest::newRow("sale page 1") << QStringLiteral("businesstype=cs") << 20 << QStringLiteral("1020301");
    QTest::newRow("sale page 3") << QStringLiteral("businesstype=cs&page=3") << 5 << QString::number(1020301 + 37 * 40);
    // Rent ids step by 53 from 20456012; page 2 starts at index 20 and holds 5 rows, so there are
    // 25 rent listings.
    QTest::newRow("rent page 2") << QStringLiteral("businesstype=cz&page=2") << 5
                                 << QString::number(20456012 + 53 * 20);
    // A page number beyond the last one yields the last page again.
    QTest::newRow("page past the end") << QStringLiteral("businesstype=cz&page=9") << 5
                                       << QString::number(20456012 + 53 * 20);
}

void TestPortalSimulator::listPages()
{
    QFETCH(QString, query);
    QFETCH(int, rows);
    QFETCH(QString, firstId);
    signIn();
    const QString page = get(QStringLiteral("/magent/house/houselist.aspx?") + query);
    // Matches the unquoted checkbox markup exactly, one per listing row.
    const QRegularExpression box(QStringLiteral("<input type=checkbox name=selectitem value=(\\d+)>"));
    QStringList ids;
    for (auto it = box.globalMatch(page); it.hasNext();)
        ids.append(it.next().captured(1));
    QCOMPARE(ids.size(), rows);
    QCOMPARE(ids.first(), firstId);
    for (const QString& id : std::as_const(ids))
        QVERIFY(id.size() >= 6 && id.size() <= 8);
    QVERIFY(page.contains(QStringLiteral("<input type=checkbox name=checkall")));
    QVERIFY(page.contains(QStringLiteral("houselist.aspx?businesstype=")));
}

void TestPortalSimulator::actionPathIgnoresCase_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("as the program writes it") << QStringLiteral("/Magent/House/HouseListAction.aspx");
    QTest::newRow("lower case") << QStringLiteral("/magent/house/houselistaction.aspx");
}

void TestPortalSimulator::actionPathIgnoresCase()
{
    QFETCH(QString, path);
    signIn();
    QVERIFY(get(path + QStringLiteral("?agentid=80001&action=refhouse&houseid=1020301"))
                .contains(QStringLiteral("alert('刷新成功！')")));
    // Only successful refreshes are counted, here one per case.
    QCOMPARE(m_sim->refreshCount(QStringLiteral("1020301")), 1);
}

void TestPortalSimulator::failFirstRefreshes()
{
    signIn();
    // The first two refreshes of this listing answer with the given alert, the third succeeds; the
    // count stays at one because failed attempts are not counted.
    m_sim->failFirstRefreshes(QStringLiteral("1020301"), 2, QStringLiteral("忙"));
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('忙')")));
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('忙')")));
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('刷新成功！')")));
    QCOMPARE(m_sim->refreshCount(QStringLiteral("1020301")), 1);
    // Other listings are not affected, nor is a wrong agent counted.
    QVERIFY(get(refreshPath(QStringLiteral("1020338"))).contains(QStringLiteral("alert('刷新成功！')")));
    // Agent id 1 does not own the listing, so it gets the no-permission alert and the count stays
    // at one.
    QVERIFY(get(refreshPath(QStringLiteral("1020338"), QStringLiteral("1")))
                .contains(QStringLiteral("alert('您无权刷新该房源！')")));
    QCOMPARE(m_sim->refreshCount(QStringLiteral("1020338")), 1);
}

void TestPortalSimulator::dailyLimitFollowsTheDay()
{
    QDate day(2026, 12, 10);
    // The lambda reads day by reference, so moving day forward later changes the date the
    // simulator sees.
    m_sim->setDateSource([&day] { return day; });
    // Allows one refresh per day for this listing and answers any further refresh with the given
    // alert.
    m_sim->setDailyRefreshLimit(QStringLiteral("1020301"), 1, QStringLiteral("今日已刷新"));
    signIn();
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('刷新成功！')")));
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('今日已刷新')")));
    // The next day starts a new allowance, so the refresh succeeds again.
    day = day.addDays(1);
    QVERIFY(get(refreshPath(QStringLiteral("1020301"))).contains(QStringLiteral("alert('刷新成功！')")));
}

void TestPortalSimulator::logoutEndsTheSignIn()
{
    signIn();
    QVERIFY(get(QStringLiteral("/magent/top.aspx")).contains(QStringLiteral("AgentId: '80001'")));
    get(QStringLiteral("/magent/logout.aspx"));
    QVERIFY(m_client->cookieJar().cookies().isEmpty());
    QVERIFY(get(QStringLiteral("/magent/top.aspx")).contains(QStringLiteral("请先登录！")));
}

void TestPortalSimulator::ownAccounts()
{
    PortalAccount other;
    other.user = QStringLiteral("王经理");
    other.password = QStringLiteral("pw");
    other.agentId = QStringLiteral("90002");
    other.saleIds = { QStringLiteral("555001") };
    // Replaces the whole account list, so the demo account stops working.
    m_sim->setAccounts({ other });
    signIn(QStringLiteral("demo"));
    QVERIFY(get(QStringLiteral("/magent/top.aspx")).contains(QStringLiteral("请先登录！")));
    // The non-ASCII user name reaches the server GBK-encoded by signIn.
    signIn(QStringLiteral("王经理"), QStringLiteral("pw"));
    QVERIFY(get(QStringLiteral("/magent/top.aspx")).contains(QStringLiteral("AgentId: '90002'")));
    QVERIFY(get(refreshPath(QStringLiteral("555001"), QStringLiteral("90002"))).contains(QStringLiteral("刷新成功！")));
    // A listing from the demo account does not exist for this account, so it gets the not-found
    // alert.
    QVERIFY(get(refreshPath(QStringLiteral("1020301"), QStringLiteral("90002")))
                .contains(QStringLiteral("alert('房源不存在或已删除！')")));
    QVERIFY(!get(PortalSimulator::signInPath()).contains(QStringLiteral("demo123")));
}

// The real-site mode is as hard as it says: UTF-8 pages that name their charset, frames
// and scripts from a host that takes the connection and never answers, a tel account box
// with the phone-number account, a sign-in through localhost, 2,000 rows a page. The
// refresh action answers in UTF-8 too, signed in or not, with the charset in the header.
void TestPortalSimulator::realSite()
{
    m_sim->setRealSite(true);
    m_sim->setResponseDelay(0);
    // A port that accepts connections but never answers; the real-site pages point frames and
    // scripts at it.
    const quint16 silent = m_sim->stalledPort();
    QVERIFY(silent != 0);
    const QString never = QStringLiteral("http://127.0.0.1:%1/").arg(silent);

    QString headers;
    HttpWaitOptions options;
    options.responseHeaders = &headers;
    // Decoded as UTF-8 here because get() assumes GBK.
    const QString home = QString::fromUtf8(HttpRequest(*m_client, m_sim->baseUrl() + QStringLiteral("/"), options));
    QVERIFY(headers.contains(QStringLiteral("Content-Type: text/html; charset=utf-8\r\n")));
    QVERIFY(home.contains(QStringLiteral("<meta charset=\"utf-8\"><title>Domora网 经纪人之家</title>")));
    QVERIFY(home.contains(QStringLiteral("<iframe src=\"") + never));

    const QString signInPage
        = QString::fromUtf8(HttpRequest(*m_client, m_sim->baseUrl() + PortalSimulator::signInPath()));
    QVERIFY(signInPage.contains(QStringLiteral("<input type=\"tel\" name=\"username\"")));
    QVERIFY(signInPage.contains(QStringLiteral("window.addEventListener('load'")));
    QVERIFY(signInPage.contains(never));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, silent);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /ad.js HTTP/1.1\r\nHost: x\r\n\r\n");
    // No byte arrives within 300 ms, yet the connection stays open, which is the stall the pages
    // depend on.
    QVERIFY(!socket.waitForReadyRead(300));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

    const PortalAccount phone = PortalSimulator::phoneDemoAccount();
    signIn(phone.user, phone.password);
    const QList<PortalRequest> seen = m_sim->requests();
    QVERIFY(std::any_of(seen.begin(), seen.end(), [](const PortalRequest& r) {
        // The sign-in must pass through /passport/sso.aspx with a Host header that starts with the
        // passport host name followed by a port.
        return r.path == u"/passport/sso.aspx" && r.host.startsWith(PortalSimulator::passportHost() + u':');
    }));
    const QString list = QString::fromUtf8(
        HttpRequest(*m_client, m_sim->baseUrl() + QStringLiteral("/magent/house/houselist.aspx?businesstype=cs")));
    QCOMPARE(list.count(QStringLiteral("name=selectitem")), 2000);
    // The same header string is reused, so it is cleared to hold only the refresh response's
    // headers.
    headers.clear();
    const QByteArray refreshed
        = HttpRequest(*m_client, m_sim->baseUrl() + refreshPath(phone.saleIds.at(1999)), options);
    QVERIFY(headers.contains(QStringLiteral("charset=utf-8")));
    QVERIFY(QString::fromUtf8(refreshed).contains(QStringLiteral("alert('刷新成功！')")));
    // Drops sign-ins on the server while the client still holds its cookie, so the next refresh
    // gets the sign-in prompt in UTF-8.
    m_sim->signOutAll();
    const QByteArray signedOut = HttpRequest(*m_client, m_sim->baseUrl() + refreshPath(phone.saleIds.at(1)), options);
    QVERIFY(headers.contains(QStringLiteral("charset=utf-8")));
    QVERIFY(QString::fromUtf8(signedOut).contains(QStringLiteral("请先登录")));
}

void TestPortalSimulator::recordsRequests()
{
    get(QStringLiteral("/a?x=%2f1"));
    signIn();
    const QList<PortalRequest> seen = m_sim->requests();
    // The first entry is this GET and the second the sign-in POST.
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.at(0).path, QStringLiteral("/a"));
    QCOMPARE(seen.at(0).queryItem(QStringLiteral("x")), QStringLiteral("/1"));
    QCOMPARE(seen.at(1).method, QStringLiteral("POST"));
    QCOMPARE(seen.at(1).body, QByteArray("username=demo&password=demo123"));
    // The recorded Host header equals the simulator's own host and port.
    QCOMPARE(seen.at(1).host, m_sim->hostPort());
    m_sim->clearRequests();
    QVERIFY(m_sim->requests().isEmpty());
}

void TestPortalSimulator::portIsTakenOnce()
{
    PortalSimulator second;
    // A second simulator cannot take the port the first one holds and is left not running.
    QVERIFY(!second.start(m_sim->port()));
    QVERIFY(!second.isRunning());
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    // Once the first simulator stops, a request to that address is expected to return an empty
    // body.
    QCOMPARE(HttpRequest(*m_client, QStringLiteral("http://") + second.hostPort() + QStringLiteral("/")), QByteArray());
}

void TestPortalSimulator::programStopsOnSignal_data()
{
    // Passed as int because QFETCH needs a registered type.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The standalone program says where it listens, serves, and ends cleanly on a signal.
void TestPortalSimulator::programStopsOnSignal()
{
    QFETCH(int, signal);
    // The standalone program is looked up relative to the test binary's directory.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/portal-sim/portal-sim");
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QProcess sim;
    // Port 0 lets the system choose a free port; the program then reports it on its first output
    // line.
    sim.start(program, { QStringLiteral("--port"), QStringLiteral("0") });
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(10000));
    const QString banner = QString::fromUtf8(sim.readLine());
    const QRegularExpressionMatch where
        = QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")).match(banner);
    QVERIFY2(where.hasMatch(), qPrintable(banner));
    // The standalone program serves the GBK sign-in page, just like the default mode.
    QVERIFY(FromGbk(HttpRequest(*m_client, where.captured(1) + PortalSimulator::signInPath()))
                .contains(QStringLiteral("Domora帮登录")));
    ::kill(pid_t(sim.processId()), signal);
    QVERIFY(sim.waitForFinished(10000));
    // A child ended by an unhandled signal would report a crash exit, so a normal exit with code 0
    // shows the program caught the signal and shut down by itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

// Runs the tests under a QCoreApplication; the moc include is needed because the Q_OBJECT class
// lives in this file.
QTEST_GUILESS_MAIN(TestPortalSimulator)
#include "test_portal_simulator.moc"
