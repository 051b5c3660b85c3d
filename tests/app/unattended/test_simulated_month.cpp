// A month with nobody at the desk: the whole program, as the desktop session's autostart
// entry starts it, against the portal simulator for 30 days of a clock that moves minute
// by minute. Only the browser engine is replaced, by a driver that reads the portal's real
// sign-in page and sends its form over HTTP; 掉线自动登录, the session start, the run, the
// refresh request, the plan store with its count journal and the kept log are the
// program's own. What a month brings comes on its day: the portal ends the sign-in every
// night at 03:00, refuses connections, answers too late, swallows requests, turns to
// UTF-8, the plan store refuses writes for a night, the program is killed in the middle
// of a node (none of its code runs on: no destructor, no timer, no answer read, its
// connections ended) and started again by the session, finding its data folder as it
// does at every start, and the clock is set back across midnight. Each night's lost
// sign-in is signed in again exactly once. Every node is served once a
// day, and the counts are exactly the portal's, plan by plan and day by day, but for the
// refreshes the portal carried out after the program had given up on them, each listed.
#include "app/application.h"
#include "core/base/text_helpers.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/engine/run_observer.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/program/data_location.h"
#include "core/program/program_core.h"
#include "core/store/plan_list.h"
#include "core/alerts/robot_alerts.h"
#include "core/unattended/sign_in_keeper.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "gui/main_window.h"
#include "gui/unattended/unattended_watch.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/http_form_browser.h"
#include "support/in_process_kill.h"
#include "support/process_memory.h"
#include "support/run_wait.h"
#include "support/store_refusal.h"
#include "support/temp_data_dir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QNetworkCookie>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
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

int dayOf(const QDate& date)
{
    return int(FirstDay.daysTo(date)) + 1;
}

// A stretch of the month when the portal was out: nodes there may fail or be missed, and
// the minutes after it too, while the backlog of retries runs off.
struct Outage
{
    QDateTime from;
    QDateTime to;
};

// Counts what the run reports, per day of the clock, in room taken at the start (the
// month's memory figure is the program's, not this record's), and passes every call on to
// the program's own watcher.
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
    int servedAt(int day, const QTime& time, const QString& nick) const
    {
        return served[at(day, time.hour() * 60 + time.minute(), planIndex.value(nick))];
    }
    void runStarted() override
    {
        if (next)
            next->runStarted();
    }
    void planDue(const QString& nick) override
    {
        const QDateTime now = clock.now();
        const qint64 day = dayOf(now.date());
        const int plan = planIndex.value(nick, -1);
        if (day >= 1 && day <= Days + 1 && plan >= 0)
            ++served[at(day, now.time().hour() * 60 + now.time().minute(), plan)];
        if (next)
            next->planDue(nick);
    }
    void signInLost() override
    {
        ++signInsLost;
        if (next)
            next->signInLost();
    }
    void refreshRecorded(const QString& nick) override
    {
        if (next)
            next->refreshRecorded(nick);
    }
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override
    {
        failedAt.append(clock.now());
        if (next)
            next->refreshFailed(nick, id, result);
    }
    void runEnded(RunEnd end) override
    {
        if (next)
            next->runEnded(end);
    }

    const Clock& clock;
    std::vector<quint8> served;
    int planCount;
    QHash<QString, int> planIndex;
    QList<QDateTime> failedAt;
    int signInsLost = 0;
    RunObserver* next = nullptr;
};

// One start of the program, with fakes of its own for what reaches the desktop.
struct Program
{
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    FakePowerControl power;
    FakeNotifier notifier;
    FakeAutostart autostart;
    AppEnvironment env;
    std::unique_ptr<Application> app;
};

// Waits from the event loop until the session start has done what it does.
void WaitForSessionStart(Application& app)
{
    QEventLoop loop;
    QObject::connect(&app, &Application::sessionStartDone, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program is gone at once, as a killed process is: none of its code runs on (no
// destructor, no close, no flush, no timer, no answer read; see InProcessKill), and what
// it had not written is not written.
void Kill(std::unique_ptr<Program>& program, FakeClock& clock, InProcessKill& kill)
{
    clock.dropPendingCalls();
    kill.kill();
    program->app->mainWindow()->hide();
    (void)program->app.release();
    (void)program.release();
}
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
    sim.setTimeSource([&clock] { return clock.now(); });
    PortalHosts hosts { sim.hostPort(), sim.hostPort(), sim.hostPort() };

    // Twenty plans, half refreshing every listing at each node and half the next one in
    // rotation, with nodes all over the day and no two plans at one minute; a few nodes
    // on either side of midnight, and one just before the nightly sign-out.
    QHash<QString, QStringList> nodesOf;
    QHash<QString, QString> planOfListing;
    {
        PlanStore store(clock);
        QVERIFY(store.OpenPlanStore(dir.databasePath()));
        for (int p = 0; p < Plans; ++p) {
            QStringList nodes;
            for (int k = 0; k < NodesPerPlan; ++k)
                nodes.append(nodeText((p * 7 + 5 + k * 240) % (24 * 60)));
            if (p == 0)
                nodes = { u"00:00"_s, u"02:59"_s, u"06:30"_s, u"12:40"_s, u"18:20"_s, u"23:58"_s, u"23:59"_s };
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
            for (const QString& id : ids)
                planOfListing.insert(id, nick);
        }
    }
    QStringList planNames = nodesOf.keys();
    planNames.sort();
    MonthObserver observer(clock, planNames);

    // Signed in once, by hand, before the month; the account remembered with 掉线自动登录.
    {
        HttpClient http(dir.dataDir() + u"/cookies.txt"_s);
        QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(60));
        http.cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
        http.saveCookies();
        SettingsFile settings(dir.settingsPath());
        QVERIFY(settings.WriteSetting(u"Domora网"_s, u"user"_s, account.user));
        QVERIFY(settings.WriteSetting(u"Domora网"_s, u"pass"_s, account.password));
        QVERIFY(settings.WriteSetting(u"Domora网"_s, u"掉线自动登录"_s, u"1"_s));
    }

    // The program as the session starts it: it confirms the kept sign-in (or signs in
    // again) and starts the run by itself.
    const auto startProgram = [&](std::unique_ptr<Program>& program) {
        program = std::make_unique<Program>();
        AppEnvironment& env = program->env;
        // The data folder found as the program finds it: data/ beside the program.
        DataFolderPlaces places;
        places.programDir = QFileInfo(dir.dataDir()).absolutePath();
        places.userDataDir = dir.dataDir() + u"-unused"_s;
        const DataFolderChoice chosen = ChooseDataFolder(places);
        QCOMPARE(chosen.dataDir, dir.dataDir());
        env.dataDir = chosen.dataDir;
        env.hosts = hosts;
        env.clock = &clock;
        env.messages = &program->messages;
        env.hotkey = &program->hotkey;
        env.power = &program->power;
        env.notifier = &program->notifier;
        env.autostart = &program->autostart;
        env.trayAvailable = [] { return true; };
        env.startedBySession = true;
        env.browserFactory = &HttpFormBrowser::create;
        program->app = std::make_unique<Application>(env);
        HttpFormBrowser::client() = &program->app->http();
        QVERIFY(program->app->start());
        // The program gives up on an answer after a second, so that late answers are
        // really late without the month taking hours.
        program->app->refresher()->setRequestTimeout(1);
        observer.next = program->app->watch();
        program->app->runLoop()->setObserver(&observer);
        program->app->refresher()->setObserver(&observer);
    };

    const QList<Outage> outages = {
        { on(5, 10, 0), on(5, 10, 10) }, // connections refused
        { on(8, 8, 0), on(8, 8, 30) }, // every answer comes after the program gave up
        { on(12, 12, 0), on(12, 13, 10) }, // connections taken, never answered
    };
    const auto inOutage = [&](const QDateTime& t) {
        for (const Outage& o : outages) {
            if (t >= o.from && t < o.to.addSecs(15 * 60))
                return true;
        }
        return false;
    };
    // The night when data.mdb refuses every write: the program is killed in it.
    const QDateTime refusalFrom = on(19, 20, 0);
    const QDateTime refusalTo = on(20, 4, 0);
    std::optional<StoreRefusal> refusal;
    const QDateTime killAt = on(20, 2, 59);
    const QString killedListing = account.saleIds.at(1);

    std::unique_ptr<Program> program;
    // What each day's count of each plan came to in the program's store, read as the day
    // ended: (plan, day) -> count.
    QMap<QPair<QString, int>, int> counted;
    const auto readCounts = [&] {
        for (const QString& nick : std::as_const(planNames)) {
            const RefreshPlan plan = program->app->store().LoadPlan(nick);
            for (int d = 1; d <= Days + 1; ++d) {
                if (plan.date1 == DateText(FirstDay.addDays(d - 1)))
                    counted[{ nick, d }] = plan.today.toInt();
            }
        }
    };

    bool killed = false;
    bool steppedBack = false;
    bool refused = false;
    bool lateForKill = false;
    int killedListingBefore = 0;
    // Sign-ins sent through the portal's form, per day.
    QMap<int, int> signInsOn;
    int formsCounted = 0;
    int lastSignOutDay = 0;
    int day = 1;
    qint64 residentAfterRestart = 0;
    qint64 residentDay30 = 0;
    QTimer killWatch;
    killWatch.setInterval(1);
    InProcessKill killing;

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
        const int dayNow = dayOf(now.date());
        if (dayNow != day) {
            day = dayNow;
            if (day == 22)
                residentAfterRestart = ResidentBytes();
        }
        if (const int sent = HttpFormSignIn::formsSent(); sent != formsCounted) {
            signInsOn[dayOf(now.date())] += sent - formsCounted;
            formsCounted = sent;
        }
        if (day > Days) {
            residentDay30 = ResidentBytes();
            program->app->runLoop()->stop();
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
        sim.setLateAnswers(now >= outages[1].from && now < outages[1].to ? 1500 : 0);
        sim.setAnswerFault(now >= outages[2].from && now < outages[2].to ? AnswerFault::Silent : AnswerFault::None);
        if (day == 15 && now.time() < QTime(0, 1))
            sim.setUtf8Pages(true);
        if (!refused && now >= refusalFrom) {
            refused = true;
            refusal.emplace(Refusal::Failing, dir.databasePath(), program->app->store().connectionName());
        }
        if (refusal && now >= refusalTo) {
            refusal->end();
            refusal.reset();
        }
        // The node the kill comes in: the first listing's refresh answered, the second's
        // carried out by the portal and its answer on the way.
        if (!killed && !lateForKill && next >= killAt) {
            lateForKill = true;
            killedListingBefore = sim.refreshCount(killedListing, killAt.date());
            sim.answerLateAfterRefreshes(1, 3000);
            killWatch.start();
        }
        // Day 25: a time sync sets the clock back 35 s across midnight.
        if (day == 25 && !steppedBack && now.time() >= QTime(0, 0, 20)) {
            steppedBack = true;
            clock.set(now.addSecs(-35));
            return;
        }
        // The day's counts as it ends, before the first node of the next.
        if (next.date() != now.date())
            readCounts();
        clock.set(next);
    };
    clock.setOnWait(onWait);

    QElapsedTimer wall;
    wall.start();
    QDateTime killedAt;
    bool pendingAtKill = false;
    QStringList firstProgramMessages;
    QList<FakeNotifier::Shown> notifications;
    connect(&killWatch, &QTimer::timeout, this, [&] {
        if (sim.refreshCount(killedListing, killAt.date()) == killedListingBefore)
            return;
        killWatch.stop();
        killed = true;
        killedAt = clock.now();
        firstProgramMessages = program->messages.messages;
        notifications += program->notifier.shown;
        pendingAtKill = program->app->store().hasPendingWrites();
        Kill(program, clock, killing);
    });

    // A killed run never ends: the wait ends with the kill.
    QEventLoop untilKilled;
    killing.begin();
    startProgram(program);
    QVERIFY(program);
    WaitForSessionStart(*program->app);
    QVERIFY(program->app->runLoop()->isRunning());
    {
        connect(&killWatch, &QTimer::timeout, &untilKilled, [&] {
            if (killed)
                untilKilled.quit();
        }, Qt::QueuedConnection);
        connect(program->app->runLoop(), &RunControl::runEnded, &untilKilled, &QEventLoop::quit);
        untilKilled.exec();
    }
    QVERIFY(killed);
    QCOMPARE(firstProgramMessages, QStringList());
    QVERIFY2(pendingAtKill, "data.mdb took the counts of the night it was to refuse them");

    // Started again by the session a minute and a half later, after the nightly sign-out:
    // the session start signs in again by itself; what the killed program counted while
    // data.mdb refused it comes back from the journal.
    sim.setLateAnswers(0);
    clock.set(killedAt.addSecs(90));
    QVERIFY(clock.now().time() >= QTime(3, 0));
    sim.signOutAll();
    lastSignOutDay = day;
    const int formsBeforeRestart = HttpFormSignIn::formsSent();
    startProgram(program);
    QVERIFY(program);
    QVERIFY2(program->app->store().hasPendingWrites(), "the killed program's counts are not in the journal");
    WaitForSessionStart(*program->app);
    QCOMPARE(HttpFormSignIn::formsSent(), formsBeforeRestart + 1);
    QVERIFY(program->app->runLoop()->isRunning());
    WaitForRunEnd(*program->app->runLoop());
    clock.setOnWait({});
    readCounts();
    notifications += program->notifier.shown;

    QVERIFY(steppedBack);
    QVERIFY(!refusal);
    QCOMPARE(day, Days + 1);
    QCOMPARE(program->messages.messages, QStringList());
    QVERIFY(!program->app->store().hasPendingWrites());

    // Every node of every day served once; outside the outages each with its listings.
    QStringList missed;
    QStringList twice;
    QStringList excused;
    QMap<int, int> nodesServedOn;
    QMap<int, int> nodesDueOn;
    int nodes = 0;
    int servedNodes = 0;
    for (int d = 1; d <= Days; ++d) {
        const QDate date = FirstDay.addDays(d - 1);
        for (auto it = nodesOf.cbegin(); it != nodesOf.cend(); ++it) {
            for (const QString& node : it.value()) {
                ++nodes;
                ++nodesDueOn[d];
                const QDateTime at(date, QTime::fromString(node, u"HH:mm"_s));
                const int times = observer.servedAt(d, at.time(), it.key());
                servedNodes += times > 0;
                nodesServedOn[d] += times > 0;
                if (times > 1)
                    twice.append(at.toString(u"yyyy-MM-dd HH:mm "_s) + it.key());
                // Between the kill and the restart nothing runs.
                const bool restarting = at > killedAt && at < killedAt.addSecs(90);
                if (times == 0)
                    (inOutage(at) || restarting ? excused : missed)
                        .append(at.toString(u"yyyy-MM-dd HH:mm "_s) + it.key());
            }
        }
    }
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u", "_s)));
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u", "_s)));
    // Failures only where the portal was out.
    for (const QDateTime& failure : std::as_const(observer.failedAt))
        QVERIFY2(inOutage(failure), qPrintable(failure.toString(Qt::ISODate)));
    QVERIFY(!observer.failedAt.isEmpty());
    // Signed in again once every night, by 掉线自动登录 through the portal's form (the
    // night of the kill by the session start), without a box: never twice for one lost sign-in.
    {
        QStringList wrongDays;
        for (int d = 1; d <= Days; ++d) {
            if (signInsOn.value(d) != 1)
                wrongDays.append(u"day %1: %2"_s.arg(d).arg(signInsOn.value(d)));
        }
        QVERIFY2(wrongDays.isEmpty(), qPrintable(wrongDays.join(u", "_s)));
    }
    // Nothing reached the desktop: every failure was the portal's, and passed.
    QStringList shown;
    for (const FakeNotifier::Shown& n : std::as_const(notifications))
        shown.append(n.summary + u" / "_s + n.body);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u", "_s)));

    // The refreshes the portal carried out for a program that had given up waiting (at its
    // time-out, or killed): each inside an outage, or the kill's.
    struct GivenUp
    {
        int day;
        QString time;
        QString plan;
        QString listing;
    };
    QList<GivenUp> givenUp;
    bool killedListingUnheard = false;
    for (const UnheardRefresh& unheard : sim.unheardRefreshes()) {
        const QString plan = planOfListing.value(unheard.listingId);
        givenUp.append({ dayOf(unheard.day), unheard.at.time().toString(u"HH:mm:ss"_s), plan, unheard.listingId });
        const bool theKill
            = unheard.at >= killedAt && unheard.at < killedAt.addSecs(90) && unheard.listingId == killedListing;
        killedListingUnheard = killedListingUnheard || theKill;
        QVERIFY2(
            inOutage(unheard.at) || theKill, qPrintable(unheard.at.toString(Qt::ISODate) + u' ' + unheard.listingId));
    }
    QVERIFY(killedListingUnheard);
    QMap<int, int> failuresOn;
    for (const QDateTime& failure : std::as_const(observer.failedAt))
        ++failuresOn[dayOf(failure.date())];
    for (int d = 1; d <= Days; ++d) {
        const QDate date = FirstDay.addDays(d - 1);
        QVERIFY2(program->app->keptLog()->readDay(date).contains(u"  成功\r\n"_s), qPrintable(date.toString()));
    }

    // The counts, plan by plan and day by day: the portal's, less what it carried out after
    // the program had given up.
    QStringList wrong;
    QMap<int, int> confirmedOn;
    QMap<int, int> countedOn;
    QMap<int, int> givenUpOn;
    for (int d = 1; d <= Days; ++d) {
        const QDate date = FirstDay.addDays(d - 1);
        for (const QString& nick : std::as_const(planNames)) {
            int confirmed = 0;
            for (auto it = planOfListing.cbegin(); it != planOfListing.cend(); ++it) {
                if (it.value() == nick)
                    confirmed += sim.refreshCount(it.key(), date);
            }
            int late = 0;
            for (const GivenUp& g : std::as_const(givenUp))
                late += g.day == d && g.plan == nick;
            const int count = counted.value({ nick, d });
            confirmedOn[d] += confirmed;
            countedOn[d] += count;
            givenUpOn[d] += late;
            if (count + late != confirmed)
                wrong.append(u"%1 %2: the portal confirmed %3, the program counted %4, gave up on %5 carried out"_s
                                 .arg(date.toString(Qt::ISODate), nick)
                                 .arg(confirmed)
                                 .arg(count)
                                 .arg(late));
        }
    }
    qInfo("day  nodes due  served  listing failures  confirmed  counted  carried out after giving up  sign-ins");
    for (int d = 1; d <= Days; ++d) {
        qInfo("%3d  %9d  %6d  %16d  %9d  %7d  %27d  %8d", d, nodesDueOn.value(d), nodesServedOn.value(d),
            failuresOn.value(d), confirmedOn.value(d), countedOn.value(d), givenUpOn.value(d), signInsOn.value(d));
    }
    for (const GivenUp& g : std::as_const(givenUp)) {
        qInfo("carried out after the program gave up: day %d %s %s %s", g.day, qPrintable(g.time), qPrintable(g.plan),
            qPrintable(g.listing));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // The day's total agrees with the plans'.
    {
        QStringList days;
        for (int d = 1; d <= Days; ++d)
            days.append(DateText(FirstDay.addDays(d - 1)));
        const QHash<QString, int> totals = program->app->store().ReadDayTotals(days);
        for (int d = 1; d <= Days; ++d)
            QCOMPARE(totals.value(days.at(d - 1)), countedOn.value(d));
    }

    if (residentAfterRestart > 0) {
        QVERIFY2(residentDay30 <= residentAfterRestart * 105 / 100,
            qPrintable(u"day 22: %1 KiB, day 30: %2 KiB"_s.arg(residentAfterRestart / 1024).arg(residentDay30 / 1024)));
    }

    qInfo("not served, inside an outage or between the kill and the restart: %s", qPrintable(excused.join(u", "_s)));
    int confirmedAll = 0;
    int countedAll = 0;
    for (int d = 1; d <= Days; ++d) {
        confirmedAll += confirmedOn.value(d);
        countedAll += countedOn.value(d);
    }
    qInfo("a month: %d nodes, %d served, %d not served (all inside an outage or the kill), 0 served twice; %d listing "
          "failures (all inside outages), %d sign-ins through the portal's form; %d refreshes confirmed by the "
          "portal, %d counted, %lld given up on; resident day 22 %lld KiB, day 30 %lld KiB; %lld ms",
        nodes, servedNodes, nodes - servedNodes, int(observer.failedAt.size()), HttpFormSignIn::formsSent(),
        confirmedAll, countedAll, qlonglong(givenUp.size()), qlonglong(residentAfterRestart / 1024),
        qlonglong(residentDay30 / 1024), qlonglong(wall.elapsed()));
}

QTEST_MAIN(TestSimulatedMonth)
#include "test_simulated_month.moc"
