// The web page's API on the program's thread: the plan editor's rules with its texts,
// the time calculator, the run, 掉线自动登录, the log and the history.
#include "core/engine/run_loop.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_urls.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_server.h"
#include "support/headless_fixture.h"
#include "support/web_client.h"

#include <QJsonArray>
#include <QTest>
#include <memory>

namespace {

// Fixture for the API tests: no portal at all and a clock fixed at 07:30 on 2026-03-05, so every
// node and day the tests expect is worked out from that moment.
struct Headless : HeadlessFixture
{
    // Starts the program at once and keeps whether it started. The web client exists only after a
    // successful start, so each test checks started before it touches web.
    Headless()
        : HeadlessFixture(HeadlessFixture::NoPortal(), QDateTime(QDate(2026, 3, 5), QTime(7, 30)))
    {
        started = start();
        if (started) {
            web = std::make_unique<WebClient>(port());
            // The session is opened here once, so each test's posts and gets go out under the same
            // page session.
            web->openSession();
        }
    }
    // The plan store of the running program, which the tests read to check what the API saved or
    // refused to save.
    PlanStore& store()
    {
        return core().store();
    }

    std::unique_ptr<WebClient> web;
    bool started = false;
};

// Builds the plan editor's JSON body. sale is always true here; planLifecycle overwrites it to
// test the other kind.
QJsonObject form(const QString& name, const QString& ids, const QString& times, const QString& perNode, int mode)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("ids"), ids }, { QStringLiteral("times"), times },
        { QStringLiteral("perNode"), perNode }, { QStringLiteral("mode"), mode }, { QStringLiteral("sale"), true } };
}

} // namespace

// Each test builds its own Headless, so plans, settings and log lines do not carry over from one
// test to the next.
class TestHeadlessApi : public QObject
{
    Q_OBJECT
private slots:
    // Each row leaves one required field blank or empty and names the refusal text the page must
    // show for it.
    void planRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("times");
        QTest::addColumn<QString>("perNode");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("refusal");
        // A name of spaces only counts as no name, so the name is trimmed before it is checked.
        QTest::newRow("no name") << QStringLiteral("  ") << QStringLiteral("101") << QStringLiteral("08:00")
                                 << QStringLiteral("1") << 2 << QStringLiteral("请填写方案名称");
        QTest::newRow("no IDs") << QStringLiteral("早班") << QStringLiteral(" ") << QStringLiteral("08:00")
                                << QStringLiteral("1") << 2 << QStringLiteral("请选择需要刷新的信息id");
        QTest::newRow("no nodes") << QStringLiteral("早班") << QStringLiteral("101") << QString() << QStringLiteral("1")
                                  << 2 << QStringLiteral("请选择需要刷新的时间节点");
        // Mode 2 with an empty per-node count is refused, while planLifecycle saves mode 1 with an
        // empty count.
        QTest::newRow("rotation without a count")
            << QStringLiteral("早班") << QStringLiteral("101") << QStringLiteral("08:00") << QString() << 2
            << QStringLiteral("请填写刷新的次数");
    }
    void planRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, ids);
        QFETCH(QString, times);
        QFETCH(QString, perNode);
        QFETCH(int, mode);
        QFETCH(QString, refusal);
        Headless h;
        QVERIFY2(h.started, qPrintable(h.why));
        // A refused plan answers 400 with the editor's own text as the error, and the store must
        // stay empty.
        const WebAnswer answer = h.web->post("/api/plans", form(name, ids, times, perNode, mode));
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), refusal);
        QCOMPARE(h.store().ListPlans().size(), 0);
    }

    // IDs typed as a list raise the editor's question; the page answers it.
    void tidyQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("tidied");
        QTest::newRow("tidied") << QStringLiteral("yes") << QStringLiteral("1020301,1020338")
                                << QStringLiteral("1020301,1020338");
        // Answering no keeps the full-width comma and the space exactly as typed, and tidiedIds
        // comes back empty.
        QTest::newRow("kept as typed") << QStringLiteral("no") << QStringLiteral("1020301， 1020338") << QString();
    }
    void tidyQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(QString, saved);
        QFETCH(QString, tidied);
        Headless h;
        QVERIFY(h.started);
        QJsonObject plan = form(QStringLiteral("早班"), QStringLiteral("1020301， 1020338"),
            QStringLiteral("08:00,09:00"), QStringLiteral("1"), 2);
        // The first post carries no tidy field, so it only returns the question with status 200
        // and saves nothing yet.
        WebAnswer reply = h.web->post("/api/plans", plan);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("ask")).toString(),
            QStringLiteral("房源编号中有 1 项不是房源编号，运行时不会刷新（如 “1020301， 1020338”）。整理后保存？"));
        QCOMPARE(h.store().ListPlans().size(), 0);
        // The same body is sent again, now with the page's answer, and this time the plan is
        // saved.
        plan.insert(QStringLiteral("tidy"), answer);
        reply = h.web->post("/api/plans", plan);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("message")).toString(), QStringLiteral("保存成功"));
        QCOMPARE(reply.json().value(QStringLiteral("tidiedIds")).toString(), tidied);
        QCOMPARE(h.store().LoadPlan(QStringLiteral("早班")).id, saved);
    }

    void planLifecycle()
    {
        Headless h;
        QVERIFY(h.started);
        // Mode 1, no per-node count and sale false: the stored fields below are derived from these
        // three values.
        QJsonObject plan
            = form(QStringLiteral("早班/周末"), QStringLiteral("101,102,103"), QStringLiteral("08:00,12:00"), {}, 1);
        plan.insert(QStringLiteral("sale"), false);
        QCOMPARE(h.web->post("/api/plans", plan).status, 200);
        const RefreshPlan stored = h.store().LoadPlan(QStringLiteral("早班/周末"));
        QCOMPARE(stored.sort, QStringLiteral("1"));
        QCOMPARE(stored.sort1, QStringLiteral("2"));
        QCOMPARE(stored.num, QString());
        // numall is 3 IDs times 2 nodes, which gives 6. The list below reports the same 6 as
        // perDay.
        QCOMPARE(stored.numall, QStringLiteral("6"));

        // The name 早班/周末 is percent-encoded, with its slash as %2F, so the route reads it as one
        // plan name and not as two path segments.
        const WebAnswer read = h.web->get("/api/plans/%E6%97%A9%E7%8F%AD%2F%E5%91%A8%E6%9C%AB");
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json().value(QStringLiteral("ids")).toString(), QStringLiteral("101,102,103"));
        QCOMPARE(read.json().value(QStringLiteral("sale")).toBool(), false);
        QCOMPARE(read.json().value(QStringLiteral("mode")).toInt(), 1);
        QCOMPARE(h.web->get("/api/plans/nothing").status, 404);

        const QJsonArray plans = h.web->get("/api/plans").json().value(QStringLiteral("plans")).toArray();
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.at(0).toObject().value(QStringLiteral("perDay")).toString(), QStringLiteral("6"));
        // sale false is listed as 出租.
        QCOMPARE(plans.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("出租"));
        // The clock says 07:30, so the next node is the first of 08:00 and 12:00 still ahead
        // today.
        QCOMPARE(h.web->get("/api/state").json().value(QStringLiteral("nextNode")).toString(), QStringLiteral("08:00"));

        // Deleting a name that is not stored answers 404 and leaves the store unchanged.
        QCOMPARE(
            h.web->post("/api/delete-plan", { { QStringLiteral("name"), QStringLiteral("nothing") } }).status, 404);
        QCOMPARE(
            h.web->post("/api/delete-plan", { { QStringLiteral("name"), QStringLiteral("早班/周末") } }).status, 200);
        QCOMPARE(h.store().ListPlans().size(), 0);
    }

    void timeCalculator_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("nodes");
        // 8:00 to 9:00 every 30 minutes gives 08:00, 08:30 and 09:00, so both ends are included.
        QTest::newRow("half-hourly") << QStringList { QStringLiteral("8"), QStringLiteral("0"), QStringLiteral("9"),
            QStringLiteral("0"), QStringLiteral("30"), QString() }
                                     << 200 << QStringLiteral("08:00,08:30,09:00");
        // With no interval the request is refused with 400 and no nodes, and the error must not be
        // empty.
        QTest::newRow("no interval") << QStringList { QStringLiteral("8"), QStringLiteral("0"), QStringLiteral("9"),
            QStringLiteral("0"), QString(), QString() }
                                     << 400 << QString();
    }
    void timeCalculator()
    {
        QFETCH(QStringList, inputs);
        QFETCH(int, status);
        QFETCH(QString, nodes);
        Headless h;
        QVERIFY(h.started);
        // The keys are in the same order as the inputs column, so inputs[i] is sent under keys[i].
        const char* const keys[] = { "startHour", "startMinute", "endHour", "endMinute", "interval", "filter" };
        QJsonObject body;
        for (int i = 0; i < 6; ++i)
            body.insert(QString::fromLatin1(keys[i]), inputs.at(i));
        const WebAnswer answer = h.web->post("/api/time-nodes", body);
        QCOMPARE(answer.status, status);
        // When the answer has no nodes, toString gives an empty string, which matches the refused
        // row's empty expectation.
        QCOMPARE(answer.json().value(QStringLiteral("nodes")).toString(), nodes);
        if (status != 200)
            QVERIFY(!answer.error().isEmpty());
    }

    // The calculator's boxes are the desktop editor's, remembered in pz.ini [界面].
    void calculatorBoxesAreShared()
    {
        Headless h;
        QVERIFY(h.started);
        SettingsFile& settings = h.program->core().settings();
        // Written through the program's own settings object and then read back through the API, so
        // both share one store.
        settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框个数"), QStringLiteral("7"));
        QJsonObject boxes = h.web->get("/api/calculator").json();
        QCOMPARE(boxes.value(QStringLiteral("perNode")).toString(), QStringLiteral("7"));
        QCOMPARE(boxes.value(QStringLiteral("startHour")).toString(), QString());
        // The posted " 8 " is saved trimmed, as shown by the disk check that follows.
        QCOMPARE(h.web
                     ->post("/api/calculator",
                         { { QStringLiteral("startHour"), QStringLiteral(" 8 ") },
                             { QStringLiteral("perNode"), QStringLiteral("3") } })
                     .status,
            200);
        // A fresh SettingsFile on the path reads what is actually on disk, not a value held only
        // in memory.
        QCOMPARE(SettingsFile(h.dir.settingsPath()).ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1")),
            QStringLiteral("8"));
        QCOMPARE(SettingsFile(h.dir.settingsPath()).ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框个数")),
            QStringLiteral("3"));
        // An invalid per-node count is refused as a whole, and the earlier value 3 stays on disk.
        QCOMPARE(h.web->post("/api/calculator", { { QStringLiteral("perNode"), QStringLiteral("1;2") } }).status, 400);
        QCOMPARE(SettingsFile(h.dir.settingsPath()).ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框个数")),
            QStringLiteral("3"));
    }

    void plannedCount()
    {
        Headless h;
        QVERIFY(h.started);
        // In mode 2 the total is nodes times per-node count: 3 × 5 = 15. The two IDs do not
        // multiply it.
        const WebAnswer answer = h.web->post("/api/planned-count",
            { { QStringLiteral("times"), QStringLiteral("08:00,09:00,10:00") },
                { QStringLiteral("ids"), QStringLiteral("1,2") }, { QStringLiteral("perNode"), QStringLiteral("5") },
                { QStringLiteral("mode"), 2 } });
        QCOMPARE(answer.json().value(QStringLiteral("text")).toString(), QStringLiteral("共需刷新 15 次"));
    }

    void autoSignInNeedsARememberedAccount()
    {
        Headless h;
        QVERIFY(h.started);
        // With no remembered account, turning it on answers 409 and the switch stays off.
        WebAnswer answer = h.web->post("/api/auto-sign-in", { { QStringLiteral("on"), true } });
        QCOMPARE(answer.status, 409);
        QVERIFY(!h.program->core().autoSignIn().isOn());
        // Once a user and password are remembered, the same request succeeds and writes 1 to the
        // settings file.
        h.program->core().settings().WriteSetting(RememberedAccountSection, RememberedUserKey, QStringLiteral("demo"));
        h.program->core().settings().WriteSetting(
            RememberedAccountSection, RememberedPassKey, QStringLiteral("demo123"));
        QCOMPARE(h.web->post("/api/auto-sign-in", { { QStringLiteral("on"), true } }).status, 200);
        QVERIFY(h.program->core().autoSignIn().isOn());
        QCOMPARE(
            SettingsFile(h.dir.settingsPath()).ReadSetting(AutoSignIn::Section, AutoSignIn::Key), QStringLiteral("1"));
        QCOMPARE(h.web->post("/api/auto-sign-in", { { QStringLiteral("on"), false } }).status, 200);
        QVERIFY(!h.program->core().autoSignIn().isOn());
    }

    void runAndLog()
    {
        Headless h;
        QVERIFY(h.started);
        QJsonObject state = h.web->get("/api/state").json();
        QCOMPARE(state.value(QStringLiteral("stateText")).toString(), QStringLiteral("未登录账号"));
        // lastLine is the number of the newest log line; the program's start already wrote at
        // least one.
        const qint64 before = state.value(QStringLiteral("lastLine")).toInteger();
        QVERIFY(before >= 1); // the start is logged
        QCOMPARE(h.web->post("/api/run", { { QStringLiteral("action"), QStringLiteral("start") } }).status, 200);
        state = h.web->get("/api/state").json();
        QVERIFY(state.value(QStringLiteral("running")).toBool());
        // A run without a sign-in refreshes nothing: that is what the state says.
        QCOMPARE(state.value(QStringLiteral("stateText")).toString(), QStringLiteral("未登录账号"));
        // The run is already going but shows 未登录账号 until an agent id is present. Setting one
        // changes only the state text.
        h.program->core().session().AgentId = QStringLiteral("80001");
        state = h.web->get("/api/state").json();
        QCOMPARE(state.value(QStringLiteral("stateText")).toString(), QStringLiteral("任务执行中"));
        QCOMPARE(h.web->post("/api/run", { { QStringLiteral("action"), QStringLiteral("stop") } }).status, 200);
        // The stop is polled rather than checked once, because the run loop may still be running
        // when the answer arrives.
        QTRY_VERIFY(!h.program->core().runLoop()->isRunning());
        h.program->core().log(QStringLiteral("一行日志"));
        // after=N returns only the lines numbered above N, so the first line returned must be
        // before + 1.
        const QJsonObject log = h.web->get("/api/log?after=" + std::to_string(before)).json();
        const QJsonArray lines = log.value(QStringLiteral("lines")).toArray();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first().toObject().value(QStringLiteral("n")).toInteger(), before + 1);
        // Each line's text ends with two spaces and then the logged message.
        QVERIFY(
            lines.last().toObject().value(QStringLiteral("text")).toString().endsWith(QStringLiteral("  一行日志")));
        // Asking after the returned last number gives nothing, so a page that polls this way never
        // sees a line twice.
        QCOMPARE(h.web->get("/api/log?after=" + std::to_string(log.value(QStringLiteral("last")).toInteger()))
                     .json()
                     .value(QStringLiteral("lines"))
                     .toArray()
                     .size(),
            0);
    }

    void history()
    {
        Headless h;
        QVERIFY(h.started);
        // Two increments on the fixed day, 2026-03-05, must show up as that day's total.
        h.store().IncrementDailyTotal();
        h.store().IncrementDailyTotal();
        const QJsonArray days = h.web->get("/api/history").json().value(QStringLiteral("days")).toArray();
        // Thirty days ending today: the first is 29 days earlier, 2026-02-04, and it has no
        // refreshes.
        QCOMPARE(days.size(), 30);
        QCOMPARE(days.last().toObject().value(QStringLiteral("day")).toString(), QStringLiteral("2026-03-05"));
        QCOMPARE(days.last().toObject().value(QStringLiteral("total")).toInt(), 2);
        QCOMPARE(days.first().toObject().value(QStringLiteral("day")).toString(), QStringLiteral("2026-02-04"));
        QCOMPARE(days.first().toObject().value(QStringLiteral("total")).toInt(), 0);
    }

    // What the page shows is true: the next node says tomorrow when it is, the page's own
    // presses are in the log with where they came from, and after a restart the page sees
    // the day's earlier lines.
    void pageStates()
    {
        // Held by a pointer so that the program alone can be reset later while the fixture and its
        // folder stay alive.
        auto h = std::make_unique<Headless>();
        QVERIFY(h->started);
        QCOMPARE(h->web
                     ->post("/api/plans",
                         form(QStringLiteral("早班"), QStringLiteral("1020301"), QStringLiteral("07:00,07:20"),
                             QString(), 1))
                     .status,
            200);
        QJsonObject state = h->web->get("/api/state").json();
        QCOMPARE(state.value(QStringLiteral("nextNode")).toString(), QStringLiteral("07:00"));
        // At 07:30 both 07:00 and 07:20 have already passed, so the next node is 07:00 and it is
        // tomorrow's.
        QCOMPARE(state.value(QStringLiteral("nextNodeTomorrow")).toBool(), true);
        QCOMPARE(h->web->post("/api/run", { { QStringLiteral("action"), QStringLiteral("start") } }).status, 200);
        QCOMPARE(h->web->post("/api/run", { { QStringLiteral("action"), QStringLiteral("stop") } }).status, 200);
        QTRY_VERIFY(!h->program->core().runLoop()->isRunning());
        QString log;
        // The log is joined into one text so that each press can be found in it wherever its line
        // landed.
        for (const QJsonValue line : h->web->get("/api/log?after=0").json().value(QStringLiteral("lines")).toArray())
            log += line.toObject().value(QStringLiteral("text")).toString() + u'\n';
        QVERIFY2(log.contains(QStringLiteral("网页上按了“开始操作”")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("网页上按了“停止”")), qPrintable(log));

        // The program again, on the same folder: the day's earlier lines are there.
        const QString dataDir = h->dir.dataDir();
        // Only the first program is ended here, before a second one opens the same data folder.
        h->program.reset();
        // A minute later on the same day, so the lines written earlier that day must still be
        // served from the folder.
        HeadlessFixture again(HeadlessFixture::NoPortal(), QDateTime(QDate(2026, 3, 5), QTime(7, 31)));
        again.setup.dataDir = dataDir;
        QVERIFY2(again.start(), qPrintable(again.why));
        WebClient page(again.port());
        QVERIFY(page.openSession());
        QString after;
        for (const QJsonValue line : page.get("/api/log?after=0").json().value(QStringLiteral("lines")).toArray())
            after += line.toObject().value(QStringLiteral("text")).toString() + u'\n';
        QVERIFY2(after.contains(QStringLiteral("网页上按了“开始操作”")), qPrintable(after));
    }
};

// Runs the slots without a graphical application, since nothing here needs a screen.
QTEST_GUILESS_MAIN(TestHeadlessApi)
#include "test_headless_api.moc"
