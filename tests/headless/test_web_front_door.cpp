// The page's front door as someone else on the agent's network tries it: the real
// program on 127.0.0.1, other computers played by clients bound to other addresses of
// 127.0.0.0/8. Header floods, huge bodies, slow and idle connections, too many of them,
// guesses sent at once, a password file that cannot be read, a reverse proxy, the robot's
// key, plan names, and a stop while calls wait.
#include "core/alerts/robot_settings.h"
#include "core/engine/run_loop.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/headless_view.h"
#include "headless/web_password.h"
#include "headless/web_server.h"
#include "support/fake_robot.h"
#include "support/headless_fixture.h"
#include "support/raw_http.h"
#include "support/web_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kWebPassword = GuardedHeadless::WebPasswordText;

struct Door : GuardedHeadless
{
    using GuardedHeadless::GuardedHeadless;
    std::string host() const
    {
        return "127.0.0.1:" + std::to_string(program->server()->port());
    }
    bool logSays(const QString& text)
    {
        for (const HeadlessView::Line& line : program->view().linesAfter(0, HeadlessView::KeptLines)) {
            if (line.text.contains(text))
                return true;
        }
        return false;
    }
};

// Sends bytes from a source address and reads the answer, while this thread's event loop
// serves the program.
std::string exchange(quint16 port, const std::string& bytes, const char* source = "127.0.0.2")
{
    return RunBesideEventLoop([&] {
        RawConnection connection(port, source);
        if (!connection.connected())
            return std::string();
        connection.send(bytes);
        return connection.readAnswer();
    });
}

std::string jsonPost(const std::string& host, const std::string& path, const std::string& body,
    const std::string& cookie = {}, const std::string& token = {}, const std::string& extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n")
        + (token.empty() ? "" : "X-Tavrel-Token: " + token + "\r\n") + extra + "\r\n" + body;
}

std::string planBody(const QString& name)
{
    const QJsonObject plan { { QStringLiteral("name"), name }, { QStringLiteral("ids"), QStringLiteral("1020301") },
        { QStringLiteral("times"), QStringLiteral("08:00") }, { QStringLiteral("perNode"), QStringLiteral("1") },
        { QStringLiteral("mode"), 2 }, { QStringLiteral("sale"), true } };
    return QJsonDocument(plan).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

class TestWebFrontDoor : public QObject
{
    Q_OBJECT
private slots:
    // A process the program starts after its server (the browser helper) inherits none of
    // the server's sockets: once the server has gone the port refuses at once, and a
    // connection the server closed is closed for the client, whatever the child does.
    void socketsStayWithTheServer()
    {
        HeadlessFixture h;
        QVERIFY2(h.start(), qPrintable(h.why));
        const quint16 port = h.port();
        QTcpSocket open;
        open.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(open.waitForConnected(5000));
        QProcess child;
        child.start(QStringLiteral("sleep"), { QStringLiteral("60") });
        QVERIFY(child.waitForStarted());
        h.program.reset();
        // The connection the server had open is closed for the client.
        QVERIFY(open.state() == QAbstractSocket::UnconnectedState || open.waitForDisconnected(5000));
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(5000));
        QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
        child.kill();
        child.waitForFinished();
    }
    // Every row was let through, answered wrongly or answered without the page's guards
    // by the server this one replaced.
    void refusedAtTheDoor_data()
    {
        QTest::addColumn<QString>("request"); // HOST, COOKIE and TOKEN are filled in
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        std::string flood;
        for (int i = 0; i < 4000; ++i)
            flood += "X-Flood-" + std::to_string(i) + ": aaaaaaaaaaaaaaaa\r\n";
        const QString floodText = QString::fromStdString(flood);
        QTest::newRow("header block over 16 KiB")
            << (QStringLiteral("GET /api/state HTTP/1.1\r\nHost: HOST\r\n") + floodText + QStringLiteral("\r\n")) << 431
            << QStringLiteral("请求头过大");
        QTest::newRow("header flood before any Host")
            << (QStringLiteral("GET / HTTP/1.1\r\n") + floodText + QStringLiteral("\r\n")) << 431
            << QStringLiteral("请求头过大");
        QTest::newRow("body over 64 KiB by its length") << QStringLiteral(
            "POST /api/plans HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n"
            "Content-Length: 70000\r\n\r\n") << 413 << QStringLiteral("请求内容过大");
        QString chunked = QStringLiteral("POST /api/plans HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n");
        for (int i = 0; i < 9; ++i)
            chunked += QStringLiteral("2000\r\n") + QString(0x2000, u'x') + QStringLiteral("\r\n");
        chunked += QStringLiteral("0\r\n\r\n");
        QTest::newRow("chunked body over 64 KiB") << chunked << 413 << QStringLiteral("请求内容过大");
        QTest::newRow("not HTTP") << QStringLiteral("HELLO THERE\r\n\r\n") << 400 << QStringLiteral("请求格式错误");
        QTest::newRow("two session cookies")
            << QStringLiteral("GET /api/state HTTP/1.1\r\nHost: HOST\r\nCookie: tavrel_session=0000; COOKIE\r\n\r\n")
            << 400 << QStringLiteral("两个会话");
        QTest::newRow("a same-site page") << QStringLiteral(
            "GET /api/state HTTP/1.1\r\nHost: HOST\r\nCookie: COOKIE\r\nSec-Fetch-Site: same-site\r\n\r\n")
                                          << 403 << QStringLiteral("其他网站");
        QTest::newRow("a list page by GET")
            << QStringLiteral("GET /api/listings?kind=cs&page=1 HTTP/1.1\r\nHost: HOST\r\nCookie: COOKIE\r\n\r\n")
            << 405 << QStringLiteral("不支持");
        QTest::newRow("plan name with a line break") << QString::fromStdString(
            jsonPost("HOST", "/api/plans", planBody(QStringLiteral("早\n班")), "COOKIE", "TOKEN"))
                                                     << 400 << QStringLiteral("方案名称不能包含换行或控制字符");
        QTest::newRow("plan name with a tab") << QString::fromStdString(
            jsonPost("HOST", "/api/plans", planBody(QStringLiteral("早\t班")), "COOKIE", "TOKEN"))
                                              << 400 << QStringLiteral("方案名称不能包含换行或控制字符");
        QTest::newRow("quote in a plan name") << QString::fromStdString(
            jsonPost("HOST", "/api/plans", planBody(QStringLiteral("早'班")), "COOKIE", "TOKEN"))
                                              << 400 << QStringLiteral("保存失败");
        QTest::newRow("token given twice") << QString::fromStdString(jsonPost(
            "HOST", "/api/plans", planBody(QStringLiteral("早班")), "COOKIE", "TOKEN", "X-Tavrel-Token: TOKEN\r\n"))
                                           << 403 << QStringLiteral("页面已过期");
    }
    void refusedAtTheDoor()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QString, says);
        Door h(false);
        QVERIFY(h.start());
        WebClient page(h.port());
        QVERIFY(page.openSession());
        request.replace(QStringLiteral("HOST"), QString::fromStdString(h.host()));
        request.replace(QStringLiteral("COOKIE"), QString::fromStdString(page.cookie));
        request.replace(QStringLiteral("TOKEN"), QString::fromStdString(page.token));
        const std::string answer = exchange(h.port(), request.toStdString());
        QCOMPARE(RawConnection::statusOf(answer), status);
        const QString error = QJsonDocument::fromJson(QByteArray::fromStdString(RawConnection::bodyOf(answer)))
                                  .object()
                                  .value(QStringLiteral("error"))
                                  .toString();
        QVERIFY2(error.contains(says), qPrintable(error));
        // Refusals carry the page's guards like every answer.
        QVERIFY(RawConnection::headerOf(answer, "Content-Security-Policy").find("frame-ancestors 'self'")
            != std::string::npos);
        QCOMPARE(RawConnection::headerOf(answer, "X-Content-Type-Options"), std::string("nosniff"));
        QCOMPARE(h.planCount(), 0);
        // The page itself is not disturbed.
        QCOMPARE(page.get("/api/state").status, 200);
    }

    // A request has its deadline from its first byte, however slowly the bytes come, and a
    // connection with nothing under way is closed after a short while.
    void slowAndIdleConnectionsAreClosed()
    {
        Door h(false);
        h.setup.webLimits.requestDeadlineMs = 1000;
        h.setup.webLimits.idleMs = 500;
        QVERIFY(h.start());
        const quint16 port = h.port();
        const std::string host = h.host();
        const bool slowCut = RunBesideEventLoop([port, host] {
            RawConnection slow(port, "127.0.0.3");
            const std::string request
                = "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
            // One byte every 50 ms: the whole request would take ten seconds or more.
            for (char c : request) {
                if (!slow.send(std::string_view(&c, 1)))
                    return true;
                // The slow client's pace, not a wait for the server.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (slow.closedWithin(0))
                    return true;
            }
            return false;
        });
        QVERIFY2(slowCut, "a request dribbled byte by byte is cut at its deadline");
        const bool idleCut = RunBesideEventLoop([port] {
            RawConnection idle(port, "127.0.0.4");
            return idle.connected() && idle.closedWithin(10000);
        });
        QVERIFY(idleCut);
        const bool keepAliveCut = RunBesideEventLoop([port, host] {
            RawConnection kept(port, "127.0.0.4");
            kept.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
            return RawConnection::statusOf(kept.readAnswer()) == 200 && kept.closedWithin(10000);
        });
        QVERIFY(keepAliveCut);
    }

    // A handful of connections per address and a bounded number in all: the next one is
    // closed at once, while another address is served.
    void connectionsAreShared()
    {
        Door h(false);
        h.setup.webLimits.idleMs = 60000;
        h.setup.webLimits.maxConnections = 30;
        QVERIFY(h.start());
        const quint16 port = h.port();
        const std::string host = h.host();
        const int perAddress = h.setup.webLimits.connectionsPerAddress;
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < perAddress; ++i) {
            held.push_back(std::make_unique<RawConnection>(port, "127.0.0.7"));
            QVERIFY(held.back()->connected());
        }
        // The held ones are idle but open: wait until the server has taken each of them,
        // which a request of the same address after them tells.
        const bool refused = RunBesideEventLoop([port] {
            RawConnection one(port, "127.0.0.7");
            return one.closedWithin(10000);
        });
        QVERIFY2(refused, "the thirteenth connection of one address is closed");
        QCOMPARE(
            RawConnection::statusOf(exchange(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "127.0.0.8")), 200);
        // Filling the rest from other addresses: then nobody new gets in.
        for (int i = 0; i < 30 - perAddress; ++i)
            held.push_back(std::make_unique<RawConnection>(port, i % 2 ? "127.0.0.9" : "127.0.0.10"));
        const bool full = RunBesideEventLoop([port] {
            RawConnection one(port, "127.0.0.11");
            return one.closedWithin(10000);
        });
        QVERIFY2(full, "beyond the bound in all, a connection is closed");
        held.clear();
        // Once they are gone, a new one is served again.
        QTRY_COMPARE_WITH_TIMEOUT(
            RawConnection::statusOf(exchange(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "127.0.0.12")), 200,
            10000);
    }

    // Five polling browsers, a hundred idle connections and eight slow ones: the agent's
    // page is still answered (the server this replaced gave no answer for 100 s).
    void manyClientsDoNotHoldThePage()
    {
        Door h(false);
        QVERIFY(h.start());
        const quint16 port = h.port();
        const std::string host = h.host();
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 100; ++i) {
            const std::string source = "127.0.1." + std::to_string(10 + i / 10);
            idle.push_back(std::make_unique<RawConnection>(port, source.c_str()));
        }
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<RawConnection>(port, "127.0.2.1"));
            slow.back()->send("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: a");
        }
        std::atomic_bool polling { true };
        std::vector<std::thread> browsers;
        WebClient opener(h.port());
        QVERIFY(opener.openSession());
        const std::string cookie = opener.cookie;
        for (int i = 0; i < 5; ++i) {
            browsers.emplace_back([&polling, port, host, cookie, i] {
                const std::string source = "127.0.3." + std::to_string(i + 1);
                RawConnection browser(port, source.c_str());
                while (polling)
                    browser.send("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie + "\r\n\r\n"),
                        browser.readAnswer(2000);
            });
        }
        const std::string answer = RunBesideEventLoop([port, host, cookie] {
            RawConnection agent(port, "127.0.0.1");
            agent.send("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie + "\r\n\r\n");
            return agent.readAnswer(5000);
        });
        polling = false;
        RunBesideEventLoop([&browsers] {
            for (std::thread& browser : browsers)
                browser.join();
            return 0;
        });
        QCOMPARE(RawConnection::statusOf(answer), 200);
    }

    // Decided at start whether the page opens without a password; a password that cannot
    // be read later keeps it shut and says so in the log.
    void passwordThatCannotBeReadKeepsThePageShut_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QString>("how");
        QTest::newRow("wide listen, pz.ini unreadable")
            << QStringLiteral("0.0.0.0") << true << QStringLiteral("unreadable");
        QTest::newRow("wide listen, pz.ini moved away") << QStringLiteral("0.0.0.0") << true << QStringLiteral("moved");
        QTest::newRow("loopback with a password, pz.ini unreadable")
            << QStringLiteral("127.0.0.1") << true << QStringLiteral("unreadable");
        QTest::newRow("loopback without a password, pz.ini unreadable")
            << QStringLiteral("127.0.0.1") << false << QStringLiteral("unreadable");
    }
    void passwordThatCannotBeReadKeepsThePageShut()
    {
        QFETCH(QString, listen);
        QFETCH(bool, withPassword);
        QFETCH(QString, how);
        Door h(withPassword, listen);
        QVERIFY2(h.start(), qPrintable(h.why));
        const QString settings = h.dir.settingsPath();
        const QString aside = settings + QStringLiteral(".aside");
        QVERIFY(QFile::rename(settings, aside) || !withPassword);
        if (how == u"unreadable")
            QVERIFY(QDir().mkdir(settings)); // there, and no file to read
        WebClient web(h.port());
        const WebAnswer session = web.get("/api/session");
        QCOMPARE(session.status, 200);
        QCOMPARE(session.json().value(QStringLiteral("signedIn")).toBool(), false);
        QCOMPARE(session.json().value(QStringLiteral("passwordSet")).toBool(), true);
        QVERIFY(session.json().value(QStringLiteral("token")).toString().isEmpty());
        QVERIFY(session.header("Set-Cookie").empty());
        const WebAnswer login = web.post("/api/login", { { QStringLiteral("password"), kWebPassword } });
        QCOMPARE(login.status, 503);
        QVERIFY(login.header("Set-Cookie").empty());
        QCOMPARE(web.get("/api/state").status, 401);
        QTRY_VERIFY(h.logSays(QStringLiteral("网页密码无法读取")));
        // Readable again, the right password opens it.
        if (how == u"unreadable")
            QVERIFY(QDir().rmdir(settings));
        if (withPassword) {
            QVERIFY(QFile::rename(aside, settings));
            QVERIFY(web.login(kWebPassword));
            QCOMPARE(web.get("/api/state").status, 200);
        }
    }

    // Behind a reverse proxy everyone comes from loopback: a password is needed, the
    // client is the proxy's X-Forwarded-For, and the cookie is Secure when the proxy
    // speaks https.
    void behindAReverseProxy()
    {
        Door bare(false);
        bare.setup.serverNames = { QStringLiteral("tavrel.example.org") };
        QVERIFY(!bare.start());
        QVERIFY2(bare.why.contains(QStringLiteral("--set-web-password")), qPrintable(bare.why));

        Door h(true);
        h.setup.serverNames = { QStringLiteral("tavrel.example.org") };
        QVERIFY2(h.start(), qPrintable(h.why));
        WebClient guesser(h.port());
        guesser.extra.emplace("Host", "tavrel.example.org");
        guesser.extra.emplace("X-Forwarded-For", "198.51.100.7");
        guesser.extra.emplace("X-Forwarded-Proto", "https");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(guesser.post("/api/login", { { QStringLiteral("password"), QStringLiteral("guess-%1").arg(i) } })
                         .status,
                403);
        QCOMPARE(guesser.post("/api/login", { { QStringLiteral("password"), kWebPassword } }).status, 429);
        // The agent, another client of the same proxy, is not held.
        WebClient agent(h.port());
        agent.extra.emplace("Host", "tavrel.example.org");
        agent.extra.emplace("X-Forwarded-For", "127.0.0.1, 198.51.100.20");
        agent.extra.emplace("X-Forwarded-Proto", "https");
        const WebAnswer login = agent.post("/api/login", { { QStringLiteral("password"), kWebPassword } });
        QCOMPARE(login.status, 200);
        const std::string cookie = login.header("Set-Cookie");
        QVERIFY2(cookie.rfind("__Host-tavrel_session=", 0) == 0, cookie.c_str());
        QVERIFY(cookie.find("; Secure") != std::string::npos);
        agent.cookie = cookie.substr(0, cookie.find(';'));
        agent.token = login.json().value(QStringLiteral("token")).toString().toStdString();
        QCOMPARE(agent.get("/api/state").status, 200);
        // Without a password nobody gets a session through the proxy.
        WebClient stranger(h.port());
        stranger.extra.emplace("Host", "tavrel.example.org");
        QVERIFY(!stranger.openSession());
    }

    // Sixteen guesses at once from one client: five are heard, the rest wait, and the
    // right password of another client is heard at once.
    void guessesAtOnceAreSlowedAsInARow()
    {
        Door h(true, QStringLiteral("0.0.0.0"));
        QVERIFY2(h.start(), qPrintable(h.why));
        const quint16 port = h.port();
        const std::string host = h.host();
        const std::string guess = jsonPost(host, "/api/login", "{\"password\":\"wrong-guess\"}");
        const std::vector<int> statuses = RunBesideEventLoop([port, guess] {
            std::vector<std::unique_ptr<RawConnection>> connections;
            for (int i = 0; i < 8; ++i) {
                connections.push_back(std::make_unique<RawConnection>(port, "127.0.0.6"));
                // Two at once on each: sixteen in all.
                connections.back()->send(guess + guess);
            }
            std::vector<int> got;
            for (auto& connection : connections) {
                for (int i = 0; i < 2; ++i)
                    got.push_back(RawConnection::statusOf(connection->readAnswer(60000)));
            }
            return got;
        });
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 403)), 5);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 429)), 11);
        const std::string right = exchange(port,
            jsonPost(host, "/api/login",
                QJsonDocument(QJsonObject { { QStringLiteral("password"), kWebPassword } })
                    .toJson(QJsonDocument::Compact)
                    .toStdString()),
            "127.0.0.16");
        QCOMPARE(RawConnection::statusOf(right), 200);
    }

    // The stored key signs for the stored address only; the page sees the address masked
    // and a test's answer never carries another page's body.
    void robotKeyStaysHome()
    {
        FakeRobot stored;
        FakeRobot other;
        Door h(false);
        {
            SettingsFile settings(h.dir.settingsPath());
            WriteRobotSettings(settings,
                { stored.url(QStringLiteral("/robot/send?access_token=SECRETTOKEN123456")), QStringLiteral("SECkey99"),
                    {} });
        }
        QVERIFY(h.start());
        WebClient web(h.port());
        QVERIFY(web.openSession());
        const QString shown = web.get("/api/state").json().value(QStringLiteral("robotUrl")).toString();
        QVERIFY2(!shown.contains(QStringLiteral("SECRETTOKEN")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("3456")));

        // Another address without a key of its own: sent unsigned.
        other.setReply(FakeRobot::Reply::Ok);
        WebAnswer answer = web.post("/api/robot/test", { { QStringLiteral("url"), other.url() } });
        QCOMPARE(answer.status, 200);
        QCOMPARE(other.count(), 1);
        QVERIFY(!other.received().first().target.contains("sign="));
        // The stored address, as the page shows it: signed with the stored key.
        answer = web.post("/api/robot/test", { { QStringLiteral("url"), shown } });
        QCOMPARE(answer.json().value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(stored.count(), 1);
        QVERIFY(stored.received().first().target.contains("access_token=SECRETTOKEN123456"));
        QVERIFY(stored.received().first().target.contains("sign="));
        // A page that is not a robot's: the short reason only.
        other.setReply(FakeRobot::Reply::Page);
        answer = web.post("/api/robot/test", { { QStringLiteral("url"), other.url() } });
        QCOMPARE(answer.json().value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answer.json().value(QStringLiteral("text")).toString(), QStringLiteral("应答无法识别"));
        // Saving another address without a key drops the stored key.
        QCOMPARE(web.post("/api/robot", { { QStringLiteral("url"), other.url() } }).status, 200);
        QCOMPARE(ReadRobotSettings(SettingsFile(h.dir.settingsPath())).secret, QString());
    }

    // Stopping answers the calls still waiting for the program at once.
    void stopAnswersWaitingCalls()
    {
        std::atomic_int called { 0 };
        std::vector<ApiReply> held;
        WebServer::Setup setup;
        setup.port = 0;
        setup.openWithoutPassword = true;
        setup.now = [] { return qint64(0); };
        setup.api = [&called, &held](const ApiCall&, const ApiReply& reply) {
            held.push_back(reply); // never answered
            ++called;
        };
        auto server = std::make_unique<WebServer>(setup);
        QString why;
        QVERIFY(server->start(&why));
        WebClient web(server->port());
        QVERIFY(web.openSession());
        const quint16 port = server->port();
        const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nCookie: " + web.cookie + "\r\n\r\n";
        std::string answer;
        std::thread client([&answer, port, request] {
            RawConnection connection(port, "127.0.0.2");
            connection.send(request);
            answer = connection.readAnswer(30000);
        });
        QTRY_COMPARE_WITH_TIMEOUT(called.load(), 1, 10000);
        server->stop();
        client.join();
        QCOMPARE(RawConnection::statusOf(answer), 503);
        QVERIFY(RawConnection::bodyOf(answer).find("程序正在退出") != std::string::npos);
        // A reply after the stop goes nowhere, and harms nothing.
        held.front()(ApiAnswer { 200, {} });
        server.reset();
        held.front()(ApiAnswer { 200, {} });
    }
};

QTEST_GUILESS_MAIN(TestWebFrontDoor)
#include "test_web_front_door.moc"
