// Nobody else gets in: every refusal of the web page's server, and that a refused
// request changed nothing. The program runs in this process on a free port of 127.0.0.1.
#include "core/alerts/robot_settings.h"
#include "core/engine/run_loop.h"
#include "core/portal/portal_urls.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_password.h"
#include "headless/web_server.h"
#include "support/headless_fixture.h"
#include "support/web_client.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {

// This is the web password of every fixture built with a guard; the tests that sign in send it.
const QString kWebPassword = GuardedHeadless::WebPasswordText;
using Headless = GuardedHeadless;

// A plan the server accepts from its own page, as the last step of foreignPagesAreRefused shows. A
// refusal elsewhere therefore comes from the guard being tested, not from the plan.
QJsonObject aPlan()
{
    return { { QStringLiteral("name"), QStringLiteral("早班") }, { QStringLiteral("ids"), QStringLiteral("1020301") },
        { QStringLiteral("times"), QStringLiteral("08:00") }, { QStringLiteral("perNode"), QStringLiteral("1") },
        { QStringLiteral("mode"), 2 }, { QStringLiteral("sale"), true } };
}

} // namespace

class TestWebSecurity : public QObject
{
    Q_OBJECT
private slots:
    void listeningBeyondLoopbackNeedsAPassword()
    {
        // Unguarded (first argument false) on all interfaces, start fails, the reason points to
        // --set-web-password, and no server object is made.
        Headless bare(false, QStringLiteral("0.0.0.0"));
        QVERIFY(!bare.start());
        QVERIFY2(bare.why.contains(QStringLiteral("--set-web-password")), qPrintable(bare.why));
        QCOMPARE(bare.program->server(), nullptr);

        Headless guarded(true, QStringLiteral("0.0.0.0"));
        QVERIFY2(guarded.start(), qPrintable(guarded.why));
        WebClient web(guarded.port());
        // Once a password is set, a fresh client is not signed in and cannot open a session by
        // asking; only login grants one.
        QCOMPARE(web.get("/api/state").status, 401);
        QVERIFY(!web.openSession());
        QVERIFY(web.login(kWebPassword));
        QCOMPARE(web.get("/api/state").status, 200);
    }

    // On loopback without a password the page gets a session at once; the cookie is one
    // no script reads and no other site's request carries.
    void sessionCookie()
    {
        Headless h(false);
        QVERIFY(h.start());
        WebClient web(h.port());
        // On loopback without a password, /api/session hands out the session cookie and a token.
        const WebAnswer answer = web.get("/api/session");
        QCOMPARE(answer.status, 200);
        const std::string cookie = answer.header("Set-Cookie");
        QVERIFY(cookie.find("HttpOnly") != std::string::npos);
        QVERIFY(cookie.find("SameSite=Strict") != std::string::npos);
        // Over plain HTTP the cookie must not be marked Secure, or the browser would never send it
        // back.
        QVERIFY(cookie.find("Secure") == std::string::npos);
        QVERIFY(!answer.json().value(QStringLiteral("token")).toString().isEmpty());
        // The token is not the cookie: a page that could read one still lacks the other.
        QVERIFY(
            cookie.find(answer.json().value(QStringLiteral("token")).toString().toStdString()) == std::string::npos);
    }

    void changesNeedTheToken_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no token") << QStringLiteral("none");
        QTest::newRow("wrong token") << QStringLiteral("wrong");
        QTest::newRow("another session's token") << QStringLiteral("other");
        QTest::newRow("no session cookie") << QStringLiteral("nocookie");
    }
    void changesNeedTheToken()
    {
        QFETCH(QString, how);
        Headless h(false);
        QVERIFY(h.start());
        WebClient web(h.port());
        QVERIFY(web.openSession());
        WebClient other(h.port());
        QVERIFY(other.openSession());
        httplib::Headers headers;
        // Each row spoils one credential: it clears the token, uses 64 wrong characters, borrows
        // the second client's valid token, or drops the session cookie.
        if (how == u"none")
            web.token.clear();
        else if (how == u"wrong")
            web.token = std::string(64, 'a');
        else if (how == u"other")
            web.token = other.token;
        else
            web.cookie.clear();
        const int expected = how == u"nocookie" ? 403 : 403;
        WebAnswer answer = web.post("/api/plans", aPlan());
        // Without a cookie a loopback page is simply not signed in.
        if (how == u"nocookie")
            QCOMPARE(answer.status, 401);
        else
            QCOMPARE(answer.status, expected);
        QVERIFY(!answer.error().isEmpty());
        // Starting a run is refused the same way. The status may be 401 or 403 depending on which
        // credential is missing.
        answer = web.post("/api/run", { { QStringLiteral("action"), QStringLiteral("start") } });
        QVERIFY(answer.status == 403 || answer.status == 401);
        // A refused request must leave no plan saved and the run loop stopped.
        QCOMPARE(h.planCount(), 0);
        QVERIFY(!h.program->core().runLoop()->isRunning());
    }

    void foreignPagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("another site's origin") << QByteArray("Origin") << QByteArray("https://evil.example");
        QTest::newRow("opaque origin") << QByteArray("Origin") << QByteArray("null");
        QTest::newRow("rebound name as origin") << QByteArray("Origin") << QByteArray("http://evil.example:PORT");
        QTest::newRow("cross-site fetch") << QByteArray("Sec-Fetch-Site") << QByteArray("cross-site");
        QTest::newRow("rebound host") << QByteArray("Host") << QByteArray("evil.example:PORT");
        QTest::newRow("host without port") << QByteArray("Host") << QByteArray("127.0.0.1");
    }
    void foreignPagesAreRefused()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        Headless h(false);
        QVERIFY(h.start());
        WebClient web(h.port());
        QVERIFY(web.openSession());
        // PORT is replaced by the real port, so in the rebound rows only the host name differs
        // from the server's own address.
        const std::string named = value.replace("PORT", QByteArray::number(h.port())).toStdString();
        web.extra.emplace(header.toStdString(), named);
        WebAnswer answer = web.post("/api/plans", aPlan());
        QCOMPARE(answer.status, 403);
        QVERIFY(!answer.error().isEmpty());
        // A read is checked only for the Host and Origin rows; no status is required for a GET
        // under Sec-Fetch-Site.
        answer = web.get("/api/state");
        if (header == "Host" || header == "Origin")
            QCOMPARE(answer.status, 403);
        // A rebound name gets not even the page, nor a session.
        if (header == "Host") {
            // Under a foreign Host even the page file is refused.
            QCOMPARE(web.get("/").status, 403);
            // With the cookie dropped, /api/session would have to issue a new one; it refuses and
            // sets none.
            web.cookie.clear();
            const WebAnswer session = web.get("/api/session");
            QCOMPARE(session.status, 403);
            QVERIFY(session.header("Set-Cookie").empty());
        }
        QCOMPARE(h.planCount(), 0);
        // The same request from the page itself goes through.
        WebClient own(h.port());
        QVERIFY(own.openSession());
        // The same plan, sent with the server's own origin, is saved. That shows the refusals came
        // from the header alone.
        own.extra.emplace("Origin", "http://127.0.0.1:" + std::to_string(h.port()));
        QCOMPARE(own.post("/api/plans", aPlan()).status, 200);
        QCOMPARE(h.planCount(), 1);
    }

    // Guessing: a few tries are free, then each waits longer; while an address waits, even
    // the right password is not heard. Another address is not held up.
    void wrongPasswordsAreSlowed()
    {
        Headless h(true);
        QVERIFY(h.start());
        WebClient guesser(h.port());
        // Five wrong passwords in a row each get 403 with the same message and no cookie.
        for (int i = 0; i < 5; ++i) {
            const WebAnswer answer
                = guesser.post("/api/login", { { QStringLiteral("password"), QStringLiteral("guess%1").arg(i) } });
            QCOMPARE(answer.status, 403);
            QCOMPARE(answer.error(), QStringLiteral("网页密码错误"));
            QVERIFY(answer.header("Set-Cookie").empty());
        }
        // The sixth try is held back with 429 and Retry-After 1, even with the right password, and
        // no session is made.
        WebAnswer answer = guesser.post("/api/login", { { QStringLiteral("password"), kWebPassword } });
        QCOMPARE(answer.status, 429);
        QCOMPARE(answer.header("Retry-After"), std::string("1"));
        QVERIFY(answer.header("Set-Cookie").empty());
        QCOMPARE(guesser.get("/api/state").status, 401);
        // The fixture's steady clock moves on by 1000, after which the right password signs in.
        h.steady += 1000;
        QVERIFY(guesser.login(kWebPassword));
        QCOMPARE(guesser.get("/api/state").status, 200);
        // Right once, the address starts afresh.
        WebClient again(h.port());
        // A new client from the same loopback address gets a plain 403 for a wrong password, not
        // 429. The earlier success cleared the count.
        QCOMPARE(again.post("/api/login", { { QStringLiteral("password"), QStringLiteral("x") } }).status, 403);
    }

    void badInputIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        const QByteArray json = "application/json";
        // About 70 KiB of body is refused as too large with 413, before any JSON parsing.
        QTest::newRow("oversized body") << QStringLiteral("/api/plans")
                                        << (QByteArray("{\"name\":\"") + QByteArray(70 * 1024, 'x') + "\"}") << json
                                        << 413;
        QTest::newRow("malformed JSON") << QStringLiteral("/api/plans") << QByteArray("{\"name\": \"早") << json << 400;
        QTest::newRow("JSON not an object") << QStringLiteral("/api/plans") << QByteArray("[]") << json << 400;
        QTest::newRow("a form, not JSON") << QStringLiteral("/api/plans") << QByteArray("name=x")
                                          << QByteArray("application/x-www-form-urlencoded") << 415;
        // A browser sends text/plain across sites without a CORS preflight, so only
        // application/json is accepted; anything else gets 415 even when it holds valid JSON.
        QTest::newRow("text/plain (no preflight)")
            << QStringLiteral("/api/run") << QByteArray("{\"action\":\"start\"}") << QByteArray("text/plain") << 415;
        QTest::newRow("a number for a name")
            << QStringLiteral("/api/plans") << QByteArray("{\"name\":5,\"mode\":2,\"sale\":true}") << json << 400;
        QTest::newRow("mode out of range")
            << QStringLiteral("/api/plans")
            << QByteArray("{\"name\":\"a\",\"ids\":\"1\",\"times\":\"08:00\",\"mode\":7,\"sale\":true}") << json << 400;
        // perNode must be plain digits; "1e3" is not read as 1000.
        QTest::newRow("per node not a number") << QStringLiteral("/api/plans")
                                               << QByteArray("{\"name\":\"a\",\"ids\":\"1020301\",\"times\":\"08:00\","
                                                             "\"perNode\":\"1e3\",\"mode\":2,\"sale\":true}")
                                               << json << 400;
        QTest::newRow("unknown action") << QStringLiteral("/api/run") << QByteArray("{\"action\":\"reboot\"}") << json
                                        << 400;
        // The robot address must look like a robot's web address; a file URL is refused and the
        // stored URL is left alone.
        QTest::newRow("robot address not a robot's")
            << QStringLiteral("/api/robot") << QByteArray("{\"url\":\"file:///etc/passwd\"}") << json << 400;
        // Valid JSON to an unknown API path gets 404.
        QTest::newRow("unknown path") << QStringLiteral("/api/shutdown") << QByteArray("{}") << json << 404;
    }
    void badInputIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        Headless h(false);
        QVERIFY(h.start());
        WebClient web(h.port());
        QVERIFY(web.openSession());
        // The robot settings are read before the request, so their URL can be compared after the
        // refusal.
        const RobotSettings before = ReadRobotSettings(h.program->core().settings());
        const WebAnswer answer = web.postRaw(path.toStdString(), body.toStdString(), type.toStdString());
        QCOMPARE(answer.status, status);
        // Every refusal carries an error text; on failure the raw body is printed.
        QVERIFY2(!answer.error().isEmpty(), answer.body.c_str());
        QCOMPARE(h.planCount(), 0);
        QVERIFY(!h.program->core().runLoop()->isRunning());
        QCOMPARE(ReadRobotSettings(h.program->core().settings()).url, before.url);
        // Refusals carry the same guards as every answer.
        QVERIFY(answer.header("Content-Security-Policy").find("frame-ancestors 'self'") != std::string::npos);
        QCOMPARE(answer.header("X-Content-Type-Options"), std::string("nosniff"));
    }

    void onlyThePagesFilesAreServed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("the page") << QStringLiteral("/") << 200;
        QTest::newRow("its script") << QStringLiteral("/app.js") << 200;
        // Files that sit beside the program, such as the database, settings and cookies, are not
        // served by name.
        QTest::newRow("the database") << QStringLiteral("/data.mdb") << 404;
        QTest::newRow("the settings") << QStringLiteral("/pz.ini") << 404;
        QTest::newRow("climbing out") << QStringLiteral("/../../etc/passwd") << 404;
        QTest::newRow("encoded climb") << QStringLiteral("/%2e%2e/%2e%2e/etc/passwd") << 404;
        // The path of the page's embedded resources is not a way in from a URL either.
        QTest::newRow("the resource path") << QStringLiteral("/:/tavrel-page/app.js") << 404;
        QTest::newRow("the cookies") << QStringLiteral("/cookies.txt") << 404;
    }
    void onlyThePagesFilesAreServed()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        Headless h(false);
        QVERIFY(h.start());
        WebClient web(h.port());
        const WebAnswer answer = web.get(path.toStdString());
        QCOMPARE(answer.status, status);
        QVERIFY(answer.header("Content-Security-Policy").find("frame-ancestors 'self'") != std::string::npos);
        QCOMPARE(answer.header("X-Content-Type-Options"), std::string("nosniff"));
        // A served file must have real content, more than 100 bytes, not just a 200 status.
        if (status == 200)
            QVERIFY(answer.body.size() > 100);
    }

    // The portal password, the cookies and the robot's key stay in the program.
    void secretsNeverReachThePage()
    {
        Headless h(false);
        // The secrets are written to the settings file before start, so the program loads them as
        // it starts.
        SettingsFile settings(h.dir.settingsPath());
        settings.WriteSetting(RememberedAccountSection, RememberedUserKey, QStringLiteral("demo"));
        settings.WriteSetting(RememberedAccountSection, RememberedPassKey, QStringLiteral("portal-secret-77"));
        WriteRobotSettings(
            settings, { QStringLiteral("http://127.0.0.1:9/robot/send"), QStringLiteral("SECrobotkey99"), {} });
        QVERIFY(h.start());
        WebClient web(h.port());
        QVERIFY(web.openSession());
        for (const char* path :
            { "/api/state", "/api/log", "/api/sign-in", "/api/plans", "/api/history", "/api/session" }) {
            const WebAnswer answer = web.get(path);
            QCOMPARE(answer.status, 200);
            QVERIFY2(answer.body.find("portal-secret-77") == std::string::npos, path);
            QVERIFY2(answer.body.find("SECrobotkey99") == std::string::npos, path);
            // No argon2 hash text may appear either.
            QVERIFY2(answer.body.find("$argon2") == std::string::npos, path);
        }
        // The page learns only that a robot key exists, never the key itself.
        QCOMPARE(web.get("/api/state").json().value(QStringLiteral("robotHasSecret")).toBool(), true);
        // Saving the robot without a key keeps the one set.
        QCOMPARE(web.post("/api/robot", { { QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/robot/send") } })
                     .status,
            200);
        // The settings file is read again from disk, so this checks what was stored, not what the
        // program holds in memory.
        QCOMPARE(ReadRobotSettings(SettingsFile(h.dir.settingsPath())).secret, QStringLiteral("SECrobotkey99"));
    }

    void passwordIsKeptAsASlowHash()
    {
        const QByteArray hash = WebPassword::hash(kWebPassword);
        QVERIFY(hash.startsWith("$argon2id$"));
        QVERIFY(!hash.contains(kWebPassword.toUtf8()));
        // Two hashes of the same password differ, so each hash carries its own salt.
        QVERIFY(hash != WebPassword::hash(kWebPassword)); // salted
        QVERIFY(WebPassword::verify(hash, kWebPassword));
        QVERIFY(!WebPassword::verify(hash, kWebPassword + u'x'));
        // An empty hash, or text that is not a hash, never verifies.
        QVERIFY(!WebPassword::verify(QByteArray(), QString()));
        QVERIFY(!WebPassword::verify("not a hash", kWebPassword));
        // A password this short is refused: hash returns an empty result.
        QVERIFY(WebPassword::hash(QStringLiteral("short")).isEmpty());
    }

    // With a certificate the page is served over TLS and the cookie says Secure.
    void tls()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Without openssl the test fails instead of being skipped.
        QVERIFY2(!openssl.isEmpty(), "openssl is installed with the build's dependencies");
        Headless h(false);
        const QString cert = h.dir.root() + QStringLiteral("/cert.pem");
        const QString key = h.dir.root() + QStringLiteral("/key.pem");
        QProcess make;
        make.start(openssl,
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert });
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
        h.setup.certFile = cert;
        // A certificate with a missing key must stop start, and the reason must name the
        // certificate or key.
        h.setup.keyFile = QStringLiteral("/nonexistent/key.pem");
        QVERIFY(!h.start());
        QVERIFY(h.why.contains(QStringLiteral("证书或私钥")));
        h.setup.keyFile = key;
        QVERIFY2(h.start(), qPrintable(h.why));
        QVERIFY(h.program->pageAddress().startsWith(QStringLiteral("https://")));
        const quint16 port = h.port();
        // The blocking TLS client runs through RunBesideEventLoop, since the server answering it
        // lives in this same process.
        const WebAnswer answer = RunBesideEventLoop([port] {
            httplib::SSLClient client("127.0.0.1", port);
            // The certificate is self-signed, so the client does not verify it.
            client.enable_server_certificate_verification(false);
            WebAnswer result;
            // If no response comes, status stays at its default and the check below fails.
            if (auto response = client.Get("/api/session")) {
                result.status = response->status;
                result.headers = response->headers;
            }
            return result;
        });
        QCOMPARE(answer.status, 200);
        // Bound to this host and https: no other port's page can plant one it would send.
        QVERIFY(answer.header("Set-Cookie").rfind("__Host-tavrel_session=", 0) == 0);
        QVERIFY(answer.header("Set-Cookie").find("; Secure") != std::string::npos);
        QVERIFY(answer.header("Strict-Transport-Security").find("max-age=") != std::string::npos);
        // Plain HTTP to the TLS port gets nothing.
        WebClient plain(port);
        // Status 0 means plain HTTP to the TLS port got no HTTP answer at all.
        QCOMPARE(plain.get("/api/session").status, 0);
    }
};

QTEST_GUILESS_MAIN(TestWebSecurity)
#include "test_web_security.moc"
