// A month with nobody at the desk: the real run loop, refresh request, plan store and kept
// log against the portal simulator, for 30 days of a clock that moves minute by minute.
// What a month brings comes on its day: the portal ends the sign-in every night at 03:00
// (掉线自动登录 signs in again), refuses connections, answers slowly, swallows requests,
// turns to UTF-8, the program is killed in the middle of a node and started again, and the
// clock is set back across midnight. Every node is served once a day (those inside an
// outage may fail or be missed, and say so), and the counts are the portal's.
#include "core/base/text_helpers.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/engine/run_observer.h"
#include "core/http/answer_text.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/observed_refresher.h"
#include "support/process_memory.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkCookie>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QDate FirstDay(2026, 4, 1);
constexpr int Days = 30;
constexpr int Plans = 20;
constexpr int NodesPerPlan = 6;

QString nodeText(int minuteOfDay)
{
    return u"%1:%2"_s.arg(minuteOfDay / 60, 2, 10, QLatin1Char('0')).arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

QDateTime on(int day, int hour, int minute, int second = 0)
{
    return QDateTime(FirstDay.addDays(day - 1), QTime(hour, minute, second));
}

// Minutes of a day during which the portal was out on a given day of the month: nodes
// there may fail or be missed, and the minutes after an outage too, while the backlog
// of retries runs off.
struct Outage
{
    int day;
    QDateTime from;
    QDateTime to;
};

// Counts what the run reports, per day of the clock, in room taken at the start: the
// month's memory figure is the program's, not this record's.
struct MonthObserver final : RunObserver
{
    static constexpr int Minutes = 24 * 60;

    MonthObserver(const Clock& c, const QStringList& plans)
        : clock(c)
        , served(std::size_t(Days + 2) * Minutes * std::size_t(plans.size()))
        , planCount(int(plans.size()))
    {
        for (int i = 0; i < plans.size(); ++i)
            planIndex.insert(plans.at(i), i);
        failedAt.reserve(4096);
    }
    std::size_t at(qint64 day, int minute, int plan) const
    {
        return (std::size_t(day) * Minutes + std::size_t(minute)) * std::size_t(planCount) + std::size_t(plan);
    }
    // How often the plan was due at that minute of that day (1 = the month's first day).
    int servedAt(int day, const QTime& time, const QString& nick) const
    {
        return served[at(day, time.hour() * 60 + time.minute(), planIndex.value(nick))];
    }
    void runStarted() override
    { }
    void planDue(const QString& nick) override
    {
        const QDateTime now = clock.now();
        const qint64 day = FirstDay.daysTo(now.date()) + 1;
        const int plan = planIndex.value(nick, -1);
        if (day < 1 || day > Days + 1 || plan < 0)
            return;
        ++served[at(day, now.time().hour() * 60 + now.time().minute(), plan)];
    }
    void signInLost() override
    {
        ++signInsLost;
    }
    void refreshRecorded(const QString&) override
    { }
    void refreshFailed(const QString&, const QString&, const QString&) override
    {
        failedAt.append(clock.now());
    }
    void runEnded(RunEnd) override
    { }

    const Clock& clock;
    std::vector<quint8> served;
    int planCount;
    QHash<QString, int> planIndex;
    QList<QDateTime> failedAt;
    int signInsLost = 0;
};

} // namespace

class TestSimulatedMonth : public QObject
{
    Q_OBJECT
private slots:
    void aMonthWithNobodyAtTheDesk();
};

void TestSimulatedMonth::aMonthWithNobodyAtTheDesk()
{
    TempDataDir dir;
    FakeClock clock(on(1, 0, 0));
    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    QVERIFY(sim.start());
    const quint16 port = sim.port();
    sim.setRecordRequests(false);
    sim.setDateSource([&clock] { return clock.now().date(); });
    PortalHosts hosts { sim.hostPort(), sim.hostPort(), sim.hostPort() };

    // Twenty plans, half refreshing every listing at each node and half the next one in
    // rotation, with nodes all over the day and no two plans at one minute; a few nodes
    // on either side of midnight.
    QHash<QString, QStringList> nodesOf;
    QHash<QString, int> listingsPerNode;
    {
        PlanStore store(clock);
        QVERIFY(store.OpenPlanStore(dir.databasePath()));
        for (int p = 0; p < Plans; ++p) {
            QStringList nodes;
            for (int k = 0; k < NodesPerPlan; ++k)
                nodes.append(nodeText((p * 7 + 5 + k * 240) % (24 * 60)));
            if (p == 0)
                nodes = { u"00:00"_s, u"06:30"_s, u"12:40"_s, u"18:20"_s, u"23:58"_s, u"23:59"_s };
            nodes.sort();
            const QString nick = u"方案%1"_s.arg(p, 2, 10, QLatin1Char('0'));
            const bool every = p % 2 == 0;
            const QStringList ids = { account.saleIds.at(2 * p), account.saleIds.at(2 * p + 1) };
            RefreshPlan plan;
            plan.nick = nick;
            plan.id = ids.join(u',');
            plan.times = nodes.join(u',');
            plan.sort = every ? u"1"_s : u"2"_s;
            plan.num = u"1"_s;
            plan.sort1 = u"1"_s;
            QVERIFY(store.ReplacePlan(plan));
            nodesOf.insert(nick, nodes);
            listingsPerNode.insert(nick, every ? 2 : 1);
        }
    }

    // The program, made as a start makes it, and made again after the kill.
    struct Program
    {
        PortalSession state;
        std::unique_ptr<HttpClient> http;
        std::unique_ptr<PlanStore> store;
        std::unique_ptr<FakeEngineView> window;
        std::unique_ptr<KeptLog> keptLog;
        std::unique_ptr<KeptLogView> view;
        FakeMessagePresenter messages;
        std::unique_ptr<ObservedRefresher> refresher;
        std::unique_ptr<RefreshRunLoop> loop;
    };
    const QStringList planNames = [&] {
        QStringList names = nodesOf.keys();
        names.sort();
        return names;
    }();
    MonthObserver observer(clock, planNames);
    int renewals = 0;
    // Requests the program gave up at its time-out: a portal that answers again later may
    // still carry out those it had taken, and nobody can count them.
    int timedOut = 0;
    const auto start = [&](Program& program) {
        program.http = std::make_unique<HttpClient>(dir.dataDir() + u"/cookies.txt"_s);
        program.store = std::make_unique<PlanStore>(clock);
        QVERIFY(program.store->OpenPlanStore(dir.databasePath()));
        QVERIFY(program.store->useJournal(dir.dataDir() + u"/counts.journal"_s));
        program.window = std::make_unique<FakeEngineView>();
        program.window->setRowNames(planNames);
        program.keptLog = std::make_unique<KeptLog>(dir.dataDir() + u"/logs"_s, clock);
        program.view = std::make_unique<KeptLogView>(*program.window, *program.keptLog, clock);
        program.refresher = std::make_unique<ObservedRefresher>(
            program.state, *program.http, *program.store, *program.view, program.messages, hosts);
        program.refresher->setRequestTimeout(1);
        program.refresher->onResult
            = [&timedOut](const QString&, const QString& result) { timedOut += result == u"（超时）"_s; };
        program.refresher->setObserver(&observer);
        // 掉线自动登录, as the portal's own sign-in form takes it: the remembered account
        // posted through the shared cookie store, then "我已登录"'s request and agent-ID rule.
        Program* self = &program;
        program.refresher->setSignInRenewal([self, &hosts, &account, &renewals](
                                                const ListingRefresher::RenewalDone& done) {
            ++renewals;
            HttpOptions post;
            post.method = 1;
            post.body = "username=" + account.user.toUtf8() + "&password=" + account.password.toUtf8();
            HttpRequest(*self->http, u"http://"_s + hosts.PublicAgentHost + PortalSimulator::signInPath(), post);
            const QString agentId = AgentIdFromTopFrame(HttpRequestText(*self->http, AgentTopFrameUrl(hosts)));
            done(agentId.isEmpty() || agentId != self->state.AgentId ? SignInRenewal::Failed : SignInRenewal::Renewed);
        });
        program.loop = std::make_unique<RefreshRunLoop>(
            clock, *program.store, *program.view, *program.refresher, *program.window);
        program.loop->setObserver(&observer);
        // The session's start: the kept sign-in confirmed, the run started.
        program.state.AgentId = AgentIdFromTopFrame(HttpRequestText(*program.http, AgentTopFrameUrl(hosts)));
    };

    // Signed in once, by hand, on the first day.
    auto program = std::make_unique<Program>();
    {
        HttpClient http(dir.dataDir() + u"/cookies.txt"_s);
        QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(60));
        http.cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
        http.saveCookies();
    }
    start(*program);
    QCOMPARE(program->state.AgentId, account.agentId);

    const QList<Outage> outages = {
        { 5, on(5, 10, 0), on(5, 10, 10) }, // connections refused
        { 8, on(8, 0, 0), on(9, 0, 0) }, // every answer takes 20 s
        { 12, on(12, 12, 0), on(12, 13, 10) }, // connections taken, never answered
    };
    const auto inOutage = [&](const QDateTime& t) {
        for (const Outage& o : outages) {
            if (t >= o.from && t < o.to.addSecs(15 * 60))
                return true;
        }
        return false;
    };

    bool killed = false;
    bool steppedBack = false;
    int lastSignOutDay = 0;
    int day = 1;
    qint64 residentDay2 = 0;
    qint64 residentDay30 = 0;
    const auto slowAnswers = [&](const QString&) {
        const QDateTime now = clock.now();
        if (now >= outages[1].from && now < outages[1].to)
            clock.advance(20 * 1000);
        // A swallowed request is given up at the time-out: a minute of the day.
        if (now >= outages[2].from && now < outages[2].to)
            clock.advance(58 * 1000);
    };
    program->refresher->onRequest = slowAnswers;

    // Moves the clock on to the next minute at each wait between passes (nothing is due
    // before it) and brings each day's events. The one-second wait before a retry is left
    // as it is.
    qint64 waitedBefore = 0;
    const auto onWait = [&] {
        const qint64 waited = clock.totalWaitedMs() - waitedBefore;
        waitedBefore = clock.totalWaitedMs();
        if (waited > 200)
            return;
        const QDateTime now = clock.now();
        const QDateTime next = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(60);
        const int dayNow = int(FirstDay.daysTo(now.date())) + 1;
        if (dayNow != day) {
            day = dayNow;
            if (day == 2)
                residentDay2 = ResidentBytes();
            // The window's log box keeps its own lines bounded; the fake keeps them all.
            program->window->log.clear();
            program->window->log.squeeze();
        }
        if (day > Days) {
            residentDay30 = ResidentBytes();
            program->loop->Stop();
            return;
        }
        // Nightly maintenance ends every sign-in at 03:00.
        if (now.time() >= QTime(3, 0) && lastSignOutDay != day) {
            lastSignOutDay = day;
            sim.signOutAll();
        }
        if (now >= outages[0].from && now < outages[0].to && sim.isRunning())
            sim.stop();
        if (now >= outages[0].to && !sim.isRunning())
            QVERIFY(sim.start(port));
        sim.setAnswerFault(now >= outages[2].from && now < outages[2].to ? AnswerFault::Silent : AnswerFault::None);
        if (day == 15 && now.time() < QTime(0, 1))
            sim.setUtf8Pages(true);
        // Day 25: a time sync sets the clock back 35 s across midnight.
        if (day == 25 && !steppedBack && now.time() >= QTime(0, 0, 20)) {
            steppedBack = true;
            clock.set(now.addSecs(-35));
            return;
        }
        clock.set(next);
    };
    clock.setOnWait(onWait);

    // Day 20: killed in the middle of a node, started again a minute and a half later.
    QElapsedTimer wall;
    wall.start();
    // The second listing of a plan that refreshes both at each node: the kill comes while
    // its request is on the wire, after the first was counted.
    QDateTime killedAt;
    program->refresher->onRequest = [&](const QString& id) {
        slowAnswers(id);
        const qsizetype index = account.saleIds.indexOf(id);
        if (!killed && day == 20 && clock.now().time() >= QTime(9, 0) && index % 2 == 1 && (index / 2) % 2 == 0) {
            killed = true;
            killedAt = clock.now();
            program->loop->abandon();
        }
    };
    RunAndWait(*program->loop);
    if (killed && day <= Days) {
        // The run loop let go; the program is gone and starts again with the session.
        const QDateTime restart = clock.now().addSecs(90);
        program->refresher->onRequest = {};
        program->loop.reset();
        program.reset();
        clock.set(restart);
        program = std::make_unique<Program>();
        start(*program);
        program->refresher->onRequest = slowAnswers;
        RunAndWait(*program->loop);
    }
    clock.setOnWait({});

    QVERIFY(killed);
    QVERIFY(steppedBack);
    QCOMPARE(day, Days + 1);

    // Every node of every day served once; outside the outages each with its listings.
    QStringList missed;
    QStringList twice;
    QStringList excused;
    int nodes = 0;
    int servedNodes = 0;
    for (int d = 1; d <= Days; ++d) {
        const QDate date = FirstDay.addDays(d - 1);
        for (auto it = nodesOf.cbegin(); it != nodesOf.cend(); ++it) {
            for (const QString& node : it.value()) {
                ++nodes;
                const QDateTime at(date, QTime::fromString(node, u"HH:mm"_s));
                const int times = observer.servedAt(d, at.time(), it.key());
                servedNodes += times > 0;
                if (times > 1)
                    twice.append(at.toString(u"yyyy-MM-dd HH:mm "_s) + it.key());
                // Between the kill and the restart nothing runs.
                const bool restarting = killed && at > killedAt && at < killedAt.addSecs(90);
                if (times == 0)
                    (inOutage(at) || restarting ? excused : missed)
                        .append(at.toString(u"yyyy-MM-dd HH:mm "_s) + it.key());
            }
        }
    }
    QCOMPARE(twice, QStringList());
    QCOMPARE(missed, QStringList());
    // Failures only where the portal was out.
    for (const QDateTime& failure : std::as_const(observer.failedAt))
        QVERIFY2(inOutage(failure), qPrintable(failure.toString(Qt::ISODate)));
    QVERIFY(!observer.failedAt.isEmpty());
    // Signed in again every night, without a box.
    QVERIFY2(renewals >= Days, qPrintable(QString::number(renewals)));
    QCOMPARE(program->messages.messages, QStringList());

    // The counts are the portal's, less at most the one refresh the kill cut off and those
    // the portal carried out after the program had given up waiting.
    int confirmed = 0;
    for (int i = 0; i < 2 * Plans; ++i)
        confirmed += sim.refreshCount(account.saleIds.at(i));
    int counted = 0;
    {
        QSqlQuery q(QSqlDatabase::database(program->store->connectionName()));
        QVERIFY(q.exec(u"select num from num"_s));
        while (q.next())
            counted += q.value(0).toInt();
    }
    QVERIFY2(counted <= confirmed && counted >= confirmed - 1 - timedOut,
        qPrintable(u"%1 confirmed, %2 counted, %3 given up"_s.arg(confirmed).arg(counted).arg(timedOut)));

    // One kept log a day, each with its day's lines.
    for (int d = 1; d <= Days; ++d) {
        const QString text = program->keptLog->readDay(FirstDay.addDays(d - 1));
        QVERIFY2(text.contains(u"  成功\r\n"_s), qPrintable(FirstDay.addDays(d - 1).toString()));
    }

    if (residentDay2 > 0) {
        QVERIFY2(residentDay30 <= residentDay2 * 105 / 100,
            qPrintable(u"day 2: %1 KiB, day 30: %2 KiB"_s.arg(residentDay2 / 1024).arg(residentDay30 / 1024)));
    }
    const int failedNodes = int(observer.failedAt.size());
    qInfo("not served, inside an outage or between the kill and the restart: %s", qPrintable(excused.join(u", "_s)));
    qInfo("a month: %d nodes, %d served, %d missed (all inside an outage or the kill), 0 served twice; %d listing "
          "failures "
          "(all inside outages), %d sign-ins renewed; %d refreshes confirmed by the portal, %d counted, %d requests "
          "given up at the time-out; resident day 2 %lld KiB, day 30 %lld KiB; %lld ms",
        nodes, servedNodes, nodes - servedNodes, failedNodes, renewals, confirmed, counted, timedOut,
        qlonglong(residentDay2 / 1024), qlonglong(residentDay30 / 1024), qlonglong(wall.elapsed()));
}

QTEST_GUILESS_MAIN(TestSimulatedMonth)
#include "test_simulated_month.moc"
