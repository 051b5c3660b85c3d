// Who gets in: the names the program answers to, the pages it takes changes from, its
// sessions and how fast a password may be guessed.
#include "headless/web_guard.h"

#include <QTest>

namespace {

WebGuard makeGuard(
    const QString& host, quint16 port, const QStringList& names = {}, bool tls = false,
    std::function<qint64()> now = [] { return qint64(0); })
{
    // Setup takes its fields in the order host, port, tls, names, clock, which differs from this
    // helper's parameter order, so the braced initialiser reorders them.
    return WebGuard(WebGuard::Setup { host, port, tls, names, std::move(now) });
}

} // namespace

class TestWebGuard : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the address the guard listens on, the extra names it accepts, the Host header
    // a request carries and whether it must pass; every guard here listens on port 8370.
    void hosts_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        const QStringList none;
        const QString loop = QStringLiteral("127.0.0.1");
        const QString all = QStringLiteral("0.0.0.0");
        const QString lan = QStringLiteral("192.168.1.5");
        const QStringList proxy = { QStringLiteral("tavrel.example.org") };
        QTest::newRow("loopback address") << loop << none << QStringLiteral("127.0.0.1:8370") << true;
        QTest::newRow("localhost") << loop << none << QStringLiteral("LocalHost:8370") << true;
        QTest::newRow("IPv6 loopback") << loop << none << QStringLiteral("[::1]:8370") << true;
        QTest::newRow("wrong port") << loop << none << QStringLiteral("127.0.0.1:8371") << false;
        // A bare address with no port is refused, while a listed name may come bare (the proxy row
        // below), so only the listed names are excused from carrying the port.
        QTest::newRow("no port") << loop << none << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("rebound name") << loop << none << QStringLiteral("attacker.example:8370") << false;
        QTest::newRow("empty") << loop << none << QString() << false;
        QTest::newRow("lan address") << lan << none << QStringLiteral("192.168.1.5:8370") << true;
        // The loopback names pass only when the guard listens on loopback; on a LAN address,
        // "localhost" is refused even with the right port.
        QTest::newRow("lan, loopback name") << lan << none << QStringLiteral("localhost:8370") << false;
        QTest::newRow("every address, an address") << all << none << QStringLiteral("10.0.0.7:8370") << true;
        QTest::newRow("every address, IPv6") << all << none << QStringLiteral("[fe80::1]:8370") << true;
        // Listening on every address lets any literal IPv4 or IPv6 address through with port 8370,
        // but no unlisted name.
        QTest::newRow("every address, a name") << all << none << QStringLiteral("nas.local:8370") << false;
        QTest::newRow("every address, wrong port") << all << none << QStringLiteral("10.0.0.7:80") << false;
        QTest::newRow("listed name with port") << loop << proxy << QStringLiteral("tavrel.example.org:8370") << true;
        QTest::newRow("listed name bare, from a proxy")
            << loop << proxy << QStringLiteral("tavrel.example.org") << true;
        // A name listed with its own port is matched with that port (443 here), not with the
        // listening port 8370.
        QTest::newRow("listed name given with its port")
            << loop << QStringList { QStringLiteral("tavrel.example.org:443") }
            << QStringLiteral("tavrel.example.org:443") << true;
        // Names are compared whole, so a name that only ends with a listed one is refused.
        QTest::newRow("a name that ends like a listed one")
            << loop << proxy << QStringLiteral("eviltavrel.example.org:8370") << false;
    }
    void hosts()
    {
        QFETCH(QString, listen);
        QFETCH(QStringList, names);
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        // The port is fixed at 8370 for every row, matching the ports written in the Host values.
        QCOMPARE(makeGuard(listen, 8370, names).hostAllowed(host), allowed);
    }

    void origins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("allowed");
        // An empty origin passes, while the literal string "null" (opaque origin) is refused.
        QTest::newRow("none (same-origin GET, or no browser)") << QString() << true;
        QTest::newRow("own page") << QStringLiteral("http://127.0.0.1:8370") << true;
        QTest::newRow("own page by localhost") << QStringLiteral("http://localhost:8370") << true;
        // The https origin has no port, yet it passes against the name listed with :443, so the
        // scheme's default port is matched.
        QTest::newRow("behind a TLS proxy") << QStringLiteral("https://tavrel.example.org") << true;
        QTest::newRow("another site") << QStringLiteral("https://evil.example") << false;
        QTest::newRow("rebound name") << QStringLiteral("http://evil.example:8370") << false;
        QTest::newRow("another port") << QStringLiteral("http://127.0.0.1:9999") << false;
        QTest::newRow("opaque") << QStringLiteral("null") << false;
        QTest::newRow("a file") << QStringLiteral("file://") << false;
        // An origin must be only scheme, host and port; a trailing path makes it fail.
        QTest::newRow("with a path") << QStringLiteral("http://127.0.0.1:8370/x") << false;
    }
    void origins()
    {
        QFETCH(QString, origin);
        QFETCH(bool, allowed);
        const WebGuard guard
            = makeGuard(QStringLiteral("127.0.0.1"), 8370, { QStringLiteral("tavrel.example.org:443") });
        QCOMPARE(guard.originAllowed(origin), allowed);
    }

    // The clock lambda captures `now` by reference, so later changes to `now` move the guard's
    // time.
    void sessions()
    {
        qint64 now = 0;
        WebGuard guard = makeGuard(QStringLiteral("127.0.0.1"), 8370, {}, false, [&now] { return now; });
        QByteArray token;
        const QByteArray id = guard.openSession(&token);
        // Both the id and the token are 64 characters, and they differ.
        QCOMPARE(id.size(), 64);
        QCOMPARE(token.size(), 64);
        QVERIFY(id != token);
        QCOMPARE(guard.sessionToken(id), token);
        // Looking up by the token, or by an empty id, returns an empty array: only the id finds
        // the session.
        QCOMPARE(guard.sessionToken(token), QByteArray());
        QCOMPARE(guard.sessionToken(QByteArray()), QByteArray());
        QByteArray other;
        QVERIFY(guard.openSession(&other) != id);
        QVERIFY(other != token);
        // Used, a session stays; left alone for longer than the idle time, it ends.
        now += WebGuard::SessionIdleMs - 1;
        QCOMPARE(guard.sessionToken(id), token);
        // The last lookup was at SessionIdleMs - 1; `now` is now 2 * SessionIdleMs, a gap of
        // SessionIdleMs + 1, just past the idle limit.
        now += WebGuard::SessionIdleMs + 1;
        QCOMPARE(guard.sessionToken(id), QByteArray());
        // A null pointer is accepted when the caller wants only the id.
        const QByteArray third = guard.openSession(nullptr);
        // Closing ends the session at once, without waiting for the idle time.
        guard.closeSession(third);
        QCOMPARE(guard.sessionToken(third), QByteArray());
    }

    // With no clock given, time stays at 0, so no session idles out here; the first session is
    // lost only because the count is capped.
    void sessionsAreBounded()
    {
        WebGuard guard = makeGuard(QStringLiteral("127.0.0.1"), 8370);
        const QByteArray first = guard.openSession(nullptr);
        // This opens MaxSessions + 10 more sessions, more than the cap, and the one opened first
        // is no longer found.
        for (int i = 0; i < WebGuard::MaxSessions + 10; ++i)
            guard.openSession(nullptr);
        QCOMPARE(guard.sessionToken(first), QByteArray());
    }

    // A few mistakes cost nothing; then every guess waits twice as long as the last, per
    // client, up to a bound; the right password ends the waiting for that client. A guess
    // counts when it arrives, so guesses sent at once are held as guesses in a row.
    void passwordGuessesSlowDown()
    {
        // The clock starts at 1000 rather than 0, so the waits are measured from a non-zero start.
        qint64 now = 1000;
        WebGuard guard = makeGuard(QStringLiteral("0.0.0.0"), 8370, {}, false, [&now] { return now; });
        const QString guesser = QStringLiteral("10.0.0.9");
        // Each of the FreeGuesses guesses proceeds with no wait, and none leaves a wait behind.
        for (int i = 0; i < WebGuard::FreeGuesses; ++i) {
            QCOMPARE(guard.passwordWaitMs(guesser), 0);
            QCOMPARE(guard.beginGuess(guesser), 0);
        }
        // Sixteen sent together: the five above were heard, none of the rest.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(guard.beginGuess(guesser), 1000);
        // Eleven guesses arrived at time 1000 and were each told to wait 1000 ms; 400 ms later,
        // 600 ms remain.
        now += 400;
        QCOMPARE(guard.passwordWaitMs(guesser), 600);
        now += 600;
        // At exactly 1000 ms the guess proceeds, and the next wait doubles from 1000 to 2000 ms.
        QCOMPARE(guard.beginGuess(guesser), 0);
        QCOMPARE(guard.passwordWaitMs(guesser), 2000);
        // Another client is not held, nor is the same one by another spelling.
        QCOMPARE(guard.passwordWaitMs(QStringLiteral("10.0.0.10")), 0);
        // The IPv4-mapped spelling gives the same client key, so it shares the 2000 ms wait.
        QCOMPARE(guard.passwordWaitMs(QStringLiteral("::ffff:10.0.0.9")), 2000);
        // Each guess comes MaxWaitMs after the last, so every one proceeds, and the doubling stops
        // at MaxWaitMs.
        for (int i = 0; i < 40; ++i) {
            now += WebGuard::MaxWaitMs;
            QCOMPARE(guard.beginGuess(guesser), 0);
        }
        QCOMPARE(guard.passwordWaitMs(guesser), WebGuard::MaxWaitMs);
        // The bracketed, mapped spelling of the address clears the wait for the plain IPv4 key.
        guard.passwordAccepted(QStringLiteral("[::ffff:10.0.0.9]"));
        QCOMPARE(guard.passwordWaitMs(guesser), 0);
    }

    // Keys reduce IPv4-mapped addresses to dotted IPv4 and any other IPv6 address to its /64
    // prefix, written lower-case and compressed.
    void clientKeys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("IPv4") << QStringLiteral("192.168.1.7") << QStringLiteral("192.168.1.7");
        QTest::newRow("IPv4 mapped") << QStringLiteral("::ffff:192.168.1.7") << QStringLiteral("192.168.1.7");
        // The mapped address is written in hex with an upper-case prefix, and it still gives the
        // dotted key.
        QTest::newRow("IPv4 mapped, bracketed") << QStringLiteral("[::FFFF:c0a8:107]") << QStringLiteral("192.168.1.7");
        QTest::newRow("IPv6 by its /64") << QStringLiteral("2001:db8:1:2:aaaa:bbbb:cccc:dddd")
                                         << QStringLiteral("2001:db8:1:2::/64");
        QTest::newRow("IPv6 spelled otherwise")
            << QStringLiteral("2001:0DB8:0001:0002:0:0:0:1") << QStringLiteral("2001:db8:1:2::/64");
        // Even loopback ::1 is grouped by its /64, giving ::/64.
        QTest::newRow("loopback v6") << QStringLiteral("::1") << QStringLiteral("::/64");
    }
    void clientKeys()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(WebGuard::ClientKey(address), key);
    }

    void loopbackAddresses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("127.1.2.3") << QStringLiteral("127.1.2.3") << true;
        QTest::newRow("::1") << QStringLiteral("::1") << true;
        QTest::newRow("[::1]") << QStringLiteral("[::1]") << true;
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("any") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("::") << QStringLiteral("::") << false;
        QTest::newRow("lan") << QStringLiteral("192.168.1.5") << false;
        QTest::newRow("name") << QStringLiteral("box.local") << false;
    }
    void loopbackAddresses()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(IsLoopbackAddress(host), loopback);
    }
};

// The tests need an event loop but no GUI, so a guiless main is enough.
QTEST_GUILESS_MAIN(TestWebGuard)
#include "test_web_guard.moc"
