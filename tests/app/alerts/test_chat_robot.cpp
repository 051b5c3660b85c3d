/*
 * Qt Test cases for the chat-robot notifications. The free functions cover checking a webhook
 * address, DingTalk and Feishu signing, building the JSON body, cutting long texts and reading the
 * robot's answer. The ChatRobot queue is driven against a FakeRobot HTTP server and a FakeClock.
 * init gives each case a fresh temporary directory, an HttpClient, a clock at a fixed morning
 * time, and a ChatRobot whose log lines land in m_log. Queue cases move the fake clock and call
 * pump themselves, then wait with settle for the network side to finish.
 */
#include "core/alerts/chat_robot.h"
#include "core/alerts/daily_report.h"
#include "core/alerts/robot_message.h"
#include "core/http/curl_session.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/store/plan_store.h"
#include "support/fake_clock.h"
#include "support/fake_robot.h"
#include "support/temp_data_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

// QFETCH and addColumn need these two types registered as metatypes.
Q_DECLARE_METATYPE(HttpEnd)
Q_DECLARE_METATYPE(FakeRobot::Reply)

// The robot's message formats, its signatures and answers, and the send queue against a
// fake robot on 127.0.0.1.
class TestChatRobot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void robotUrlIsChecked_data();
    void robotUrlIsChecked();
    void dingTalkSignature_data();
    void dingTalkSignature();
    void feishuSignature_data();
    void feishuSignature();
    void messageFormatFollowsHost_data();
    void messageFormatFollowsHost();
    void signedRequests();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void summaryOfManyPlansFitsOneMessage();
    void answersAreRead_data();
    void answersAreRead();

    void messageGoesOutOnceAsJson();
    void tlsRobotIsTrustedOnlyWithItsCertificate();
    void failedSendIsRetriedAfter1And5And15Minutes_data();
    void failedSendIsRetriedAfter1And5And15Minutes();
    void successAfterRetryEndsTheTries();
    void waitsWhileAnotherRequestIsOnTheWire();
    void turningTheRobotOffDropsTheQueue();
    void unsentMessagesAreSentAtTheNextStart_data();
    void unsentMessagesAreSentAtTheNextStart();

private:
    // Lets the event loop run until the condition holds (or 5 s pass).
    static bool settle(const std::function<bool()>& done)
    {
        // A false result means the 5 s ran out; callers wrap settle in QVERIFY so the case fails
        // instead of hanging.
        return QTest::qWaitFor(done, 5000);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpClient> m_http;
    FakeClock m_clock;
    QStringList m_log;
    // Declared after m_http and m_clock, so even the default member order destroys the robot
    // before the objects it was built on.
    std::unique_ptr<ChatRobot> m_robot;
};

void TestChatRobot::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The cookie file lies in the per-case temporary directory, so no cookies carry over from one
    // case to the next.
    m_http = std::make_unique<HttpClient>(m_dir->filePath(QStringLiteral("cookies.txt")));
    // unsentMessagesAreSentAtTheNextStart sets the clock again from this same moment plus its
    // offset.
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    m_log.clear();
    m_robot = std::make_unique<ChatRobot>(*m_http, m_clock, [this](const QString& line) { m_log.append(line); });
}

void TestChatRobot::cleanup()
{
    // The robot is destroyed first because it was built on *m_http.
    m_robot.reset();
    m_http.reset();
}

// Accepted addresses use http or https in any letter case, with a host and an optional port. Other
// schemes, a missing scheme or host, blanks, CR LF, non-ASCII hosts and over-long addresses are
// refused.
void TestChatRobot::robotUrlIsChecked_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::newRow("wecom") << QStringLiteral("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx")
                           << true;
    QTest::newRow("dingtalk") << QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=abc123") << true;
    QTest::newRow("plain http with port") << QStringLiteral("http://127.0.0.1:8080/hook") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://open.feishu.cn/open-apis/bot/v2/hook/x") << true;
    QTest::newRow("empty") << QStringLiteral("") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/hook") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("no scheme") << QStringLiteral("oapi.dingtalk.com/robot/send") << false;
    QTest::newRow("no host") << QStringLiteral("https:///robot/send") << false;
    QTest::newRow("blank inside") << QStringLiteral("https://example.com/a b") << false;
    QTest::newRow("line break") << QStringLiteral("https://example.com/a\r\nX-Evil: 1") << false;
    QTest::newRow("non-ASCII") << QStringLiteral("https://例子.com/hook") << false;
    QTest::newRow("huge") << QStringLiteral("https://example.com/?k=") + QString(kMaxRobotUrlLength, u'a') << false;
    QTest::newRow("longest taken") << QStringLiteral("https://example.com/?k=") + QString(kMaxRobotUrlLength - 23, u'a')
                                   << true;
}

void TestChatRobot::robotUrlIsChecked()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QCOMPARE(IsValidRobotUrl(url), valid);
}

// Expected values computed with openssl(1) when the test was written:
//   printf '%s\n%s' "$ts" "$secret" | openssl dgst -sha256 -hmac "$secret" -binary | base64
// then percent-encoded.
void TestChatRobot::dingTalkSignature_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<QString>("sign");
    QTest::newRow("short") << QStringLiteral("SECd2b5e8c4f1a0") << qint64(1700000000000)
                           << QStringLiteral("DWOpgdlEk%2FDfYfmRvuZmZZ53gKxUxQ%2Byp2MFebtLMQQ%3D");
    QTest::newRow("as DingTalk issues them")
        << QStringLiteral("SEC7f3c9a1b2e4d6f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7") << qint64(1741161600000)
        << QStringLiteral("%2FjuqjxhhLpomMfFOIWS9CH%2F%2FaKPcdw6WegSLzAzbVak%3D");
}

void TestChatRobot::dingTalkSignature()
{
    QFETCH(QString, secret);
    QFETCH(qint64, timestamp);
    QFETCH(QString, sign);
    // DingTalkSign returns the signature already percent-encoded (%2F, %2B, %3D), ready to append
    // to a query.
    QCOMPARE(DingTalkSign(secret, timestamp), sign);
}

// printf '' | openssl dgst -sha256 -mac HMAC -macopt "key:$ts<LF>$secret" -binary | base64
void TestChatRobot::feishuSignature_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<QString>("sign");
    QTest::newRow("a") << QStringLiteral("abcSecret") << qint64(1599360473)
                       << QStringLiteral("Yv8BHuRMTATHa+EdQ1bStFNisd6WVk5QTuQe5yor6/E=");
    QTest::newRow("b") << QStringLiteral("qx4Kz9Tq0sd") << qint64(1741161600)
                       << QStringLiteral("fZLNOOEhoRl3fG4TVrppJ1/QAqkgJ2YegZwIBhE411c=");
}

void TestChatRobot::feishuSignature()
{
    QFETCH(QString, secret);
    QFETCH(qint64, timestamp);
    QFETCH(QString, sign);
    // Feishu takes the timestamp in seconds, not milliseconds, and its signature stays plain
    // base64 because it travels in the JSON body, not the URL.
    QCOMPARE(FeishuSign(secret, timestamp), sign);
}

void TestChatRobot::messageFormatFollowsHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("feishu");
    QTest::newRow("wecom") << QStringLiteral("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k") << false;
    QTest::newRow("dingtalk") << QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=t") << false;
    QTest::newRow("feishu") << QStringLiteral("https://open.feishu.cn/open-apis/bot/v2/hook/h") << true;
    QTest::newRow("lark") << QStringLiteral("https://open.larksuite.com/open-apis/bot/v2/hook/h") << true;
    QTest::newRow("look-alike host") << QStringLiteral("https://feishu.cn.example.com/hook") << false;
    QTest::newRow("any other host") << QStringLiteral("http://127.0.0.1:9000/hook") << false;
}

void TestChatRobot::messageFormatFollowsHost()
{
    QFETCH(QString, url);
    QFETCH(bool, feishu);
    // Plan names and portal messages hold anything: quotes, backslashes, line breaks, markup.
    const QString text = QStringLiteral("Tavrel：未登录账号\n方案：\"东区\"\\二手房</script>\t\u0001");
    // An empty secret means no signing fields are added.
    const RobotRequest request = BuildRobotRequest(url, QString(), text, 1741161600000);
    QCOMPARE(request.url, url);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(request.body, &error).object();
    // A clean parse shows the quotes, backslash, tab and control character were escaped; comparing
    // the text afterwards shows they round-trip unchanged.
    QCOMPARE(error.error, QJsonParseError::NoError);
    if (feishu) {
        QCOMPARE(json.value(QStringLiteral("msg_type")).toString(), QStringLiteral("text"));
        QCOMPARE(json.value(QStringLiteral("content")).toObject().value(QStringLiteral("text")).toString(), text);
        // Exactly two keys in each format: the body carries only the message type and the text.
        // The look-alike row shows the Feishu format is chosen by the host itself, not by a
        // substring of it.
        QCOMPARE(json.size(), 2);
    } else {
        QCOMPARE(json.value(QStringLiteral("msgtype")).toString(), QStringLiteral("text"));
        QCOMPARE(json.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString(), text);
        QCOMPARE(json.size(), 2);
    }
}

void TestChatRobot::signedRequests()
{
    const QString secret = QStringLiteral("SECd2b5e8c4f1a0");
    const RobotRequest ding = BuildRobotRequest(QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=t"),
        secret, QStringLiteral("x"), 1700000000000);
    // A DingTalk address that already has a query gets &timestamp=…&sign=… appended, with the same
    // sign as the dingTalkSignature "short" row.
    QCOMPARE(ding.url,
        QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=t&timestamp=1700000000000"
                       "&sign=DWOpgdlEk%2FDfYfmRvuZmZZ53gKxUxQ%2Byp2MFebtLMQQ%3D"));
    // Any other host with a secret is signed in the DingTalk style too; having no query of its
    // own, it starts with "?".
    const RobotRequest bare
        = BuildRobotRequest(QStringLiteral("http://127.0.0.1:9/hook"), secret, QStringLiteral("x"), 1700000000000);
    QVERIFY(bare.url.startsWith(QStringLiteral("http://127.0.0.1:9/hook?timestamp=1700000000000&sign=")));

    // For Feishu the URL stays as given. The millisecond time 1599360473999 becomes 1599360473 in
    // the body, truncated rather than rounded. The sign equals the feishuSignature row "a", and
    // the secret itself never appears in the body.
    const RobotRequest feishu = BuildRobotRequest(QStringLiteral("https://open.feishu.cn/open-apis/bot/v2/hook/h"),
        QStringLiteral("abcSecret"), QStringLiteral("x"), 1599360473999);
    QCOMPARE(feishu.url, QStringLiteral("https://open.feishu.cn/open-apis/bot/v2/hook/h"));
    const QJsonObject json = QJsonDocument::fromJson(feishu.body).object();
    QCOMPARE(json.value(QStringLiteral("timestamp")).toString(), QStringLiteral("1599360473"));
    QCOMPARE(
        json.value(QStringLiteral("sign")).toString(), QStringLiteral("Yv8BHuRMTATHa+EdQ1bStFNisd6WVk5QTuQe5yor6/E="));
    QVERIFY(!feishu.body.contains("abcSecret"));
}

void TestChatRobot::longTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("Tavrel：刷新已停止") << false;
    // The limit counts UTF-8 bytes, not characters.
    QTest::newRow("exactly the limit") << QString(kMaxRobotTextBytes, u'a') << false;
    QTest::newRow("one byte more") << QString(kMaxRobotTextBytes + 1, u'a') << true;
    // Three bytes a character: the cut falls between characters.
    QTest::newRow("Chinese") << QString(1000, QChar(0x65B9)) << true;
    // Each emoji is four UTF-8 bytes and two UTF-16 units, so 600 of them make 2400 bytes. A cut
    // between the two units would leave a lone surrogate.
    QTest::newRow("emoji pairs") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(600) << true;
}

void TestChatRobot::longTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const QString fitted = FitRobotText(text);
    QVERIFY(fitted.toUtf8().size() <= kMaxRobotTextBytes);
    QCOMPARE(fitted == text, !cut);
    // A cut text ends in "…", which is three UTF-8 bytes, and the rest is a prefix of the input.
    // The lower bound of the limit minus 8 bytes keeps the cut from falling far short of the room
    // there is.
    if (cut) {
        QVERIFY(fitted.endsWith(QStringLiteral("…")));
        QVERIFY(text.startsWith(fitted.chopped(1)));
        // Nothing broken: it reads back as it was written.
        QCOMPARE(QString::fromUtf8(fitted.toUtf8()), fitted);
        QVERIFY(fitted.toUtf8().size() > kMaxRobotTextBytes - 8);
    }
}

// A robot takes about 2,000 bytes: an office with many plans still gets its summary,
// with whole lines, the first failures and how many plans were left out.
void TestChatRobot::summaryOfManyPlansFitsOneMessage()
{
    TempDataDir dir;
    PlanStore store(m_clock);
    QVERIFY(store.OpenPlanStore(dir.databasePath()));
    DayFailures failures;
    const QDate day = m_clock.now().date();
    for (int i = 0; i < 200; ++i)
        failures.add(day, QStringLiteral("东区二手房方案%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("08:00:01  失败%1").arg(i));
    // 200 plans with one failure each on the clock's day, in an empty store. The report must start
    // with the header and the first plan line and end with the five earliest failures.
    const QString text = DailyReportText(store, failures, day);
    QVERIFY(text.toUtf8().size() <= kMaxRobotTextBytes);
    QVERIFY(text.startsWith(
        QStringLiteral("Tavrel：3月5日 刷新日报\n成功 0 次，失败 200 次\n东区二手房方案000：成功 0，失败 1\n")));
    QVERIFY(text.endsWith(QStringLiteral(
        "\n当天最早的失败：\n08:00:01  失败0\n08:00:01  失败1\n08:00:01  失败2\n08:00:01  失败3\n08:00:01  失败4")));
    // A name holding "%1" comes out as it is.
    DayFailures odd;
    odd.add(day, QStringLiteral("东区%1方案%2"), QStringLiteral("08:00:01  失败"));
    QVERIFY(DailyReportText(store, odd, day).contains(QStringLiteral("\n东区%1方案%2：成功 0，失败 1")));
    // shown counts the plan lines that fit; the rest must be announced. For example, 40 shown
    // lines require "另有 160 个方案".
    const qsizetype shown = text.count(QStringLiteral("：成功 0，失败 1"));
    QVERIFY(shown > 10);
    QVERIFY(text.contains(QStringLiteral("\n另有 %1 个方案\n").arg(200 - shown)));
}

void TestChatRobot::answersAreRead_data()
{
    QTest::addColumn<HttpEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("failure");
    // HTTP 200 with errcode 0, code 0 or StatusCode 0 is success. Any other code gives "错误
    // code：msg", with a line break in msg kept escaped on one line. A non-200 status without a
    // readable code gives "HTTP status", while a code on a non-200 answer is still reported as an
    // error. Non-JSON or a code given as a string gives "应答无法识别：" plus the body. Transport
    // failures map to 超时, 连接失败 and 连接中断.
    QTest::newRow("wecom ok") << HttpEnd::Answered << 200 << QByteArray(R"({"errcode":0,"errmsg":"ok"})") << true
                              << QString();
    QTest::newRow("feishu ok") << HttpEnd::Answered << 200 << QByteArray(R"({"code":0,"msg":"success","data":{}})")
                               << true << QString();
    QTest::newRow("feishu old ok") << HttpEnd::Answered << 200 << QByteArray(R"({"StatusCode":0})") << true
                                   << QString();
    QTest::newRow("dingtalk sign") << HttpEnd::Answered << 200
                                   << QByteArray(R"({"errcode":310000,"errmsg":"sign not match"})") << false
                                   << QStringLiteral("错误 310000：sign not match");
    QTest::newRow("feishu sign")
        << HttpEnd::Answered << 200
        << QByteArray(R"({"code":19021,"msg":"sign match fail or timestamp is not within one hour from current time"})")
        << false << QStringLiteral("错误 19021：sign match fail or timestamp is not within one hour from current time");
    QTest::newRow("message with line break")
        << HttpEnd::Answered << 200 << QByteArray(R"({"errcode":1,"errmsg":"a\nb"})") << false
        << QStringLiteral("错误 1：a\\nb");
    QTest::newRow("500") << HttpEnd::Answered << 500 << QByteArray("<html>oops</html>") << false
                         << QStringLiteral("HTTP 500");
    QTest::newRow("code 0 with 502") << HttpEnd::Answered << 502 << QByteArray(R"({"code":0})") << false
                                     << QStringLiteral("错误 0");
    QTest::newRow("200 not json") << HttpEnd::Answered << 200 << QByteArray("hello") << false
                                  << QStringLiteral("应答无法识别：hello");
    QTest::newRow("code as text") << HttpEnd::Answered << 200 << QByteArray(R"({"errcode":"0"})") << false
                                  << QStringLiteral("应答无法识别：{\"errcode\":\"0\"}");
    QTest::newRow("time-out") << HttpEnd::TimedOut << 0 << QByteArray() << false << QStringLiteral("超时");
    QTest::newRow("refused") << HttpEnd::ConnectFailed << 0 << QByteArray() << false << QStringLiteral("连接失败");
    QTest::newRow("reset") << HttpEnd::ConnectionLost << 0 << QByteArray() << false << QStringLiteral("连接中断");
}

void TestChatRobot::answersAreRead()
{
    QFETCH(HttpEnd, end);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, failure);
    const RobotAnswer answer = ReadRobotAnswer({ end, status }, body);
    QCOMPARE(answer.ok, ok);
    QCOMPARE(answer.failure, failure);
}

// A message the robot did not take (down for every try, or the program ended first) is
// kept on disk and sent by the next program when less than a day old; once taken, it
// is gone from the file.
void TestChatRobot::unsentMessagesAreSentAtTheNextStart_data()
{
    QTest::addColumn<qint64>("restartAfterSeconds");
    QTest::addColumn<bool>("sent");
    // The boundary: a kept message is resent while under 24 hours old. At exactly 24 hours it is
    // not sent, yet the file is still removed.
    QTest::newRow("an hour later") << qint64(3600) << true;
    QTest::newRow("23 hours later") << qint64(23 * 3600) << true;
    QTest::newRow("a day later") << qint64(24 * 3600) << false;
}

void TestChatRobot::unsentMessagesAreSentAtTheNextStart()
{
    QFETCH(qint64, restartAfterSeconds);
    QFETCH(bool, sent);
    const QString kept = m_dir->filePath(QStringLiteral("robot-unsent.json"));
    FakeRobot robot;
    robot.setReply(FakeRobot::Reply::Http500);
    m_robot->keepUnsentIn(kept);
    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("Tavrel：未登录账号，刷新已停止"));
    // Every try fails: after the last one the queue is empty, the message still kept.
    for (int minutes : ChatRobot::kRetryMinutes) {
        const int before = robot.count();
        // Waits until this try has reached the fake robot and finished, then moves the clock by
        // that retry's wait and pumps so the next try starts.
        QVERIFY(settle([&] { return robot.count() > before && !m_robot->isSending(); }));
        m_clock.advance(minutes * 60 * 1000);
        m_robot->pump();
    }
    QVERIFY(settle([&] { return m_robot->queuedCount() == 0 && !m_robot->isSending(); }));
    QCOMPARE(m_robot->keptCount(), 1);
    QVERIFY(QFile::exists(kept));

    // The next program.
    m_robot.reset();
    // The clock is set from the fixed start time, not advanced from where the retries left it.
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(8, 0)).addSecs(restartAfterSeconds));
    robot.setReply(FakeRobot::Reply::Ok);
    const int triesBefore = robot.count();
    m_robot = std::make_unique<ChatRobot>(*m_http, m_clock, [this](const QString& line) { m_log.append(line); });
    m_robot->setTarget(robot.url(), QString());
    m_robot->keepUnsentIn(kept);
    // keepUnsentIn reads the file at once: a young enough message is already queued when the call
    // returns, before any event loop turn. Here the target is set before the file is read, the
    // reverse of the first run.
    QCOMPARE(m_robot->queuedCount(), sent ? 1 : 0);
    QVERIFY(settle([&] { return m_robot->queuedCount() == 0 && !m_robot->isSending(); }));
    QCOMPARE(robot.count(), triesBefore + (sent ? 1 : 0));
    if (sent) {
        const QJsonObject json = QJsonDocument::fromJson(robot.received().last().body).object();
        QCOMPARE(json.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString(),
            QStringLiteral("Tavrel：未登录账号，刷新已停止"));
    }
    // In both rows the file ends up deleted: a sent message is removed and a too-old one is
    // discarded.
    QCOMPARE(m_robot->keptCount(), 0);
    QVERIFY(!QFile::exists(kept));
}

void TestChatRobot::messageGoesOutOnceAsJson()
{
    FakeRobot robot;
    // A cookie the store holds for the robot's host must not go along, nor come back.
    m_http->cookieJar().setCookiesFromUrl(
        { QNetworkCookie("portal", "secret-session") }, QUrl(QStringLiteral("http://127.0.0.1/")));
    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("Tavrel：刷新已停止\n停止时间：08:00:00"));
    QVERIFY(settle([&] { return m_robot->queuedCount() == 0; }));
    QCOMPARE(robot.count(), 1);
    const FakeRobot::Received got = robot.received().first();
    // The request goes to exactly the fake robot's target with no timestamp or sign added, since
    // the secret is empty.
    QCOMPARE(got.target, QByteArray("/robot/send?access_token=t0k"));
    QVERIFY(got.contentType.startsWith("application/json"));
    // There is no Referer and no Cookie header, even though the shared jar holds a cookie for
    // 127.0.0.1.
    QVERIFY(got.referer.isEmpty());
    QVERIFY(got.cookie.isEmpty());
    const QJsonObject json = QJsonDocument::fromJson(got.body).object();
    QCOMPARE(json.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString(),
        QStringLiteral("Tavrel：刷新已停止\n停止时间：08:00:00"));
    // A success writes nothing to the log.
    QVERIFY(m_log.isEmpty());
    // Nothing more goes out later: a look at the queue starts nothing.
    m_clock.advance(3600 * 1000);
    m_robot->pump();
    QVERIFY(!m_robot->isSending());
    QCOMPARE(m_robot->queuedCount(), 0);
    QCOMPARE(robot.count(), 1);
}

void TestChatRobot::tlsRobotIsTrustedOnlyWithItsCertificate()
{
    // This fake robot serves TLS with a self-signed certificate of its own.
    FakeRobot robot(true);
    RobotAnswer answer;
    bool done = false;
    auto capture = [&](const RobotAnswer& a) {
        answer = a;
        done = true;
    };
    // The system's certificates do not know a self-signed robot: verification is on.
    m_robot->sendNow(robot.url(), QStringLiteral("SECd2b5e8c4f1a0"), QStringLiteral("Tavrel：测试通知"), capture, this);
    QVERIFY(settle([&] { return done; }));
    QVERIFY(!answer.ok);
    // A failed certificate check is reported as 连接失败, and no request reaches the robot.
    QCOMPARE(answer.failure, QStringLiteral("连接失败"));
    QCOMPARE(robot.count(), 0);

    // Trusting the robot's certificate file through the shared curl session lets the same send
    // succeed.
    m_http->session().setCaFile(robot.certificateFile());
    done = false;
    m_robot->sendNow(robot.url(), QStringLiteral("SECd2b5e8c4f1a0"), QStringLiteral("Tavrel：测试通知"), capture, this);
    QVERIFY(settle([&] { return done; }));
    QVERIFY2(answer.ok, qPrintable(answer.failure));
    QCOMPARE(robot.count(), 1);
    const FakeRobot::Received got = robot.received().first();
    const QUrlQuery query(QUrl(QString::fromLatin1("https://h" + got.target)));
    QCOMPARE(query.queryItemValue(QStringLiteral("access_token")), QStringLiteral("t0k"));
    const qint64 timestamp = query.queryItemValue(QStringLiteral("timestamp")).toLongLong();
    // The timestamp is the fake clock's time in milliseconds. The sign is read FullyEncoded
    // because DingTalkSign returns it percent-encoded.
    QCOMPARE(timestamp, m_clock.now().toMSecsSinceEpoch());
    QCOMPARE(query.queryItemValue(QStringLiteral("sign"), QUrl::FullyEncoded),
        DingTalkSign(QStringLiteral("SECd2b5e8c4f1a0"), timestamp));
    QVERIFY(!got.target.contains("SECd2b5e8c4f1a0"));
    QVERIFY(!got.body.contains("SECd2b5e8c4f1a0"));
}

void TestChatRobot::failedSendIsRetriedAfter1And5And15Minutes_data()
{
    QTest::addColumn<FakeRobot::Reply>("reply");
    QTest::addColumn<QString>("logLine");
    // Three ways to fail: an error code, an HTTP status, or no answer at all. The last ends as 超时
    // once the attempt limit passes.
    QTest::newRow("error code") << FakeRobot::Reply::ErrorCode
                                << QStringLiteral("通知发送失败：错误 310000：sign not match");
    QTest::newRow("HTTP 500") << FakeRobot::Reply::Http500 << QStringLiteral("通知发送失败：HTTP 500");
    QTest::newRow("never answers") << FakeRobot::Reply::Never << QStringLiteral("通知发送失败：超时");
}

void TestChatRobot::failedSendIsRetriedAfter1And5And15Minutes()
{
    QFETCH(FakeRobot::Reply, reply);
    QFETCH(QString, logLine);
    FakeRobot robot;
    robot.setReply(reply);
    // A one-second attempt limit lets the "never answers" row time out within settle's 5 s.
    m_robot->setAttemptLimitSeconds(1);
    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("Tavrel：刷新已停止"));
    auto attemptsEnded = [&](int n) { return settle([&] { return robot.count() == n && !m_robot->isSending(); }); };
    QVERIFY(attemptsEnded(1));

    const int waits[] = { 1, 5, 15 };
    for (int i = 0; i < 3; ++i) {
        // A second early: the look at the queue starts nothing.
        m_clock.advance(waits[i] * 60000LL - 1000);
        m_robot->pump();
        QVERIFY(!m_robot->isSending());
        QCOMPARE(robot.count(), i + 1);
        // The last second completes the wait, and this pump starts the next try.
        m_clock.advance(1000);
        m_robot->pump();
        QVERIFY(attemptsEnded(i + 2));
    }
    // After the fourth failure the message is dropped.
    QCOMPARE(m_robot->queuedCount(), 0);
    // An hour later nothing is retried: four requests in all.
    m_clock.advance(3600 * 1000);
    m_robot->pump();
    QVERIFY(!m_robot->isSending());
    QCOMPARE(robot.count(), 4);
    // Told once, not at every try.
    QCOMPARE(m_log, QStringList { logLine });
}

void TestChatRobot::successAfterRetryEndsTheTries()
{
    FakeRobot robot;
    robot.setReply(FakeRobot::Reply::Http500);
    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("一"));
    QVERIFY(settle([&] { return robot.count() == 1 && !m_robot->isSending(); }));
    robot.setReply(FakeRobot::Reply::Ok);
    // One minute is the first retry wait; this time the robot answers.
    m_clock.advance(60000);
    m_robot->pump();
    QVERIFY(settle([&] { return m_robot->queuedCount() == 0; }));
    QCOMPARE(robot.count(), 2);
    // The robot works again: a new failure is told again.
    robot.setReply(FakeRobot::Reply::Http500);
    m_robot->send(QStringLiteral("二"));
    QVERIFY(settle([&] { return robot.count() == 3 && !m_robot->isSending(); }));
    // One line for each failing spell: the success in between made the second failure worth
    // telling.
    QCOMPARE(
        m_log, QStringList({ QStringLiteral("通知发送失败：HTTP 500"), QStringLiteral("通知发送失败：HTTP 500") }));
}

// A request to another fake server that never answers keeps one transfer open on the shared
// session. While it is there, the robot holds its message back.
void TestChatRobot::waitsWhileAnotherRequestIsOnTheWire()
{
    FakeRobot robot;
    FakeRobot slowPortal;
    slowPortal.setReply(FakeRobot::Reply::Never);
    HttpOptions options;
    options.method = 1;
    options.timeoutSeconds = 60;
    auto* portalRequest = new HttpPendingRequest(*m_http, slowPortal.url(), options, this);
    QVERIFY(settle([&] { return slowPortal.count() == 1; }));

    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("等一等"));
    // The send's own look at the wire (queued at once) has run.
    QCoreApplication::processEvents();
    m_robot->pump();
    // Even an explicit pump sends nothing while another transfer is in flight.
    QCOMPARE(robot.count(), 0);
    QVERIFY(!m_robot->isSending());

    portalRequest->abort();
    delete portalRequest;
    // Aborting and deleting the request empties the session, which is confirmed before the robot's
    // turn.
    QCOMPARE(m_http->session().transfersInFlight(), 0);
    // The next look at the wire sends it, and it is on the wire when that look returns:
    // a refresh that starts right after finds it there and does not wait for it.
    m_robot->pump();
    QVERIFY(m_robot->isSending());
    // Exactly one transfer is open: the robot's own.
    QCOMPARE(m_http->session().transfersInFlight(), 1);
    QVERIFY(settle([&] { return robot.count() == 1; }));
}

void TestChatRobot::turningTheRobotOffDropsTheQueue()
{
    FakeRobot robot;
    robot.setReply(FakeRobot::Reply::ErrorCode);
    m_robot->setTarget(robot.url(), QString());
    m_robot->send(QStringLiteral("一"));
    QVERIFY(settle([&] { return robot.count() == 1 && !m_robot->isSending(); }));
    // The message is still queued for a retry when the address is cleared.
    QCOMPARE(m_robot->queuedCount(), 1);
    m_robot->setTarget(QString(), QString());
    // Clearing the address drops the waiting message, and a send made afterwards is not queued.
    QCOMPARE(m_robot->queuedCount(), 0);
    m_robot->send(QStringLiteral("二"));
    QCOMPARE(m_robot->queuedCount(), 0);
    // An address that is not one turns it off as well.
    m_robot->setTarget(QStringLiteral("ftp://x/"), QString());
    QVERIFY(!m_robot->isOn());
}

// No GUI is needed: QTEST_GUILESS_MAIN runs the cases under a QCoreApplication.
QTEST_GUILESS_MAIN(TestChatRobot)
#include "test_chat_robot.moc"
