// The night's picture code as the chat group and the page hear of it: told once with the
// page's address, again at most once an hour while the request stands, never after a
// sign-in made anywhere ends it; every open page sees the one request and any of them
// may answer it.
#include "core/alerts/chat_robot.h"
#include "core/alerts/robot_alerts.h"
#include "core/alerts/robot_settings.h"
#include "core/portal/portal_access.h"
#include "core/program/program_core.h"
#include "core/store/settings_file.h"
#include "headless/code_request.h"
#include "headless/headless_program.h"
#include "support/fake_robot.h"
#include "support/headless_fixture.h"
#include "support/web_client.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The text of each message the robot received, in order.
QStringList robotTexts(const FakeRobot& robot)
{
    QStringList texts;
    for (const FakeRobot::Received& received : robot.received()) {
        const QJsonObject body = QJsonDocument::fromJson(received.body).object();
        texts.append(body.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString());
    }
    return texts;
}

// The program with the chat group's robot, a remembered account and no browser: the
// sign-in it starts for the picture fails at once, which leaves the request standing.
struct Rig : HeadlessFixture
{
    explicit Rig(const QString& pageAddressSetting)
    {
        setup.browserFactory = [](BrowserHost&) -> BrowserSession* { return nullptr; };
        SettingsFile settings(dir.settingsPath());
        WriteRobotSettings(settings, { robot.url(), {}, {} });
        settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), QStringLiteral("agent"));
        settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), QStringLiteral("secret-1"));
        if (!pageAddressSetting.isEmpty())
            settings.WriteSetting(QStringLiteral("网页"), QStringLiteral("页面地址"), pageAddressSetting);
    }
    FakeRobot robot;
};

} // namespace

class TestCodeRequest : public QObject
{
    Q_OBJECT
private slots:
    void toldOnceThenHourly_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("页面地址 set") << QStringLiteral("https://box.example.net/tavrel/")
                                      << QStringLiteral("https://box.example.net/tavrel/");
        QTest::newRow("only this computer") << QString() << QString();
        QTest::newRow("not an address") << QStringLiteral("javascript:alert(1)") << QString();
    }
    void toldOnceThenHourly()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        Rig h(setting);
        QVERIFY2(h.start(), qPrintable(h.why));
        CodeRequest& request = *h.program->codeRequest();
        const QDateTime began = h.clock.now();
        request.begin();
        request.begin(); // a second failure while it waits tells nothing new
        QVERIFY(request.active());
        // The fake clock lets each hour pass at once: three messages are two hours.
        QVERIFY(QTest::qWaitFor([&] { return h.robot.count() >= 3; }, 20000));
        h.core().portal().setAgentId(QStringLiteral("24680"));
        QVERIFY(!request.active());
        const QDateTime withdrawn = h.clock.now();
        // What was queued before the sign-in goes out; nothing after it.
        ChatRobot& chat = h.core().robot()->robot();
        QVERIFY(QTest::qWaitFor([&] { return chat.queuedCount() == 0 && !chat.isSending(); }, 20000));
        const int told = h.robot.count();
        QTest::qWait(300);
        QCOMPARE(h.robot.count(), told);

        const QStringList texts = robotTexts(h.robot);
        // The robot names the computer after "Tavrel"; the rest is the request's.
        const auto tail = [](const QString& text) { return text.mid(text.indexOf(u'：')); };
        QCOMPARE(tail(texts.first()), tail(CodeRequest::RobotText(address)));
        QVERIFY(address.isEmpty() ? texts.first().contains(QStringLiteral("tavrel-headless 的网页"))
                                  : texts.first().contains(address));
        QVERIFY(!texts.first().contains(QStringLiteral("javascript")));
        for (qsizetype i = 1; i < texts.size(); ++i)
            QCOMPARE(tail(texts.at(i)), tail(CodeRequest::ReminderText(address)));
        // At most one reminder an hour.
        QVERIFY(began.secsTo(withdrawn) >= qint64(told - 1) * 3600);
    }

    void pagesShareTheRequest()
    {
        Rig h({});
        QVERIFY2(h.start(), qPrintable(h.why));
        WebClient phone(h.port());
        WebClient other(h.port());
        QVERIFY(phone.openSession() && other.openSession());
        const auto active = [](WebClient& web) {
            return web.get("/api/state").json().value(QStringLiteral("codeRequest")).toObject().value(
                QStringLiteral("active")).toBool();
        };
        QVERIFY(!active(phone));
        QCOMPARE(phone.post("/api/sign-in/picture", {}).status, 409);
        h.program->codeRequest()->begin();
        QVERIFY(active(phone));
        QVERIFY(active(other));
        // Either page may ask for a new picture; a new password is taken with it.
        QCOMPARE(other.post("/api/sign-in/picture", { { QStringLiteral("password"), QStringLiteral("new-2") } }).status,
            409); // no browser here: refused with why, the request still stands
        QVERIFY(active(phone));
        // Signed in elsewhere: every page's request is over.
        h.core().portal().setAgentId(QStringLiteral("24680"));
        QVERIFY(!active(phone));
        QVERIFY(!active(other));
        QCOMPARE(phone.post("/api/sign-in/code", { { QStringLiteral("code"), QStringLiteral("1234") } }).status, 409);
    }
};

QTEST_GUILESS_MAIN(TestCodeRequest)
#include "test_code_request.moc"
