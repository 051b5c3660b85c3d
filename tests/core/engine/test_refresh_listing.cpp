/*
 * These tests drive the listing refresher against a local portal simulator over real HTTP. They
 * check the refresh URL template and the exact request line and headers sent. They check how each
 * portal answer maps to a result string, a run flag and a user message, and how transport failures
 * are logged and retried inside the run loop. They also check how successes are counted per plan
 * and per day. init builds a fresh simulator, temporary database, fake clock, store, HTTP client
 * and refresher for every test function, with FlagOnlyRun as the run control. Tests that run the
 * loop build their own clock, store and refresher on the same database file.
 */
#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/curl_session.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QNetworkCookie>
#include <QtTest>
#include <memory>

namespace {

const QString kSale = QStringLiteral("1020301"); // a sale listing of the demo agent
const QString kRent = QStringLiteral("20456012"); // a rent listing of the demo agent

// The real refresher, counting its calls.
class CountingRefresher final : public ListingRefresher
{
public:
    using ListingRefresher::ListingRefresher;
    // Counting before delegating records every call the run loop makes, even when the refresh
    // fails, which is how the single retry is checked.
    void RefreshListing(const QString& listingId, Done done) override
    {
        ++calls;
        ListingRefresher::RefreshListing(listingId, std::move(done));
    }
    int calls = 0;
};

// A run that only holds its RunFlag.
class FlagOnlyRun final : public RunControl
{
public:
    // Each method only sets the state, so runFlag shows 1 while Running and 0 once the refresher
    // has ended the run. start must be called again before another refresh if the previous one
    // ended it.
    void start() override
    {
        setState(State::Running);
    }
    void stop() override
    {
        setState(State::Stopped);
    }
    void abandon() override
    {
        setState(State::Stopped);
    }
    void endRun() override
    {
        setState(State::Stopped);
    }
};

} // namespace

// Registers AnswerFault so it can serve as a QTest data column.
Q_DECLARE_METATYPE(AnswerFault)

class TestRefreshListing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshUrlIsTheTemplate_data();
    void refreshUrlIsTheTemplate();
    void requestCarriesAgentAndListing_data();
    void requestCarriesAgentAndListing();
    void answers_data();
    void answers();
    void notSignedInAsksOncePerCall();
    void emptyAlertStaysEmpty();
    void failureGivesItsCause_data();
    void failureGivesItsCause();
    void successCountsAcrossDayChange();

private:
    void signIn();
    QList<PortalRequest> refreshRequests() const;

    std::unique_ptr<PortalSimulator> m_sim;
    std::unique_ptr<TempDataDir> m_dir;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<PlanStore> m_store;
    std::unique_ptr<HttpClient> m_http;
    // The presenter, view, session and run are plain members reset by assignment in init, so each
    // test function starts with no messages, rows or log.
    FakeMessagePresenter m_messages;
    FakeEngineView m_view;
    PortalSession m_state;
    PortalHosts m_hosts;
    // Built from the session, HTTP client, store, view, presenter and hosts; cleanup resets it
    // before any of them.
    std::unique_ptr<ListingRefresher> m_refresher;
    FlagOnlyRun m_run;
};

void TestRefreshListing::init()
{
    m_sim = std::make_unique<PortalSimulator>();
    QVERIFY(m_sim->start());
    m_dir = std::make_unique<TempDataDir>();
    // Thirty seconds before midnight, so successCountsAcrossDayChange crosses into the next day by
    // advancing one minute.
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 12, 10), QTime(23, 59, 30)));
    m_store = std::make_unique<PlanStore>(*m_clock);
    QVERIFY(m_store->OpenPlanStore(m_dir->databasePath()));
    m_http = std::make_unique<HttpClient>();
    m_messages = FakeMessagePresenter();
    m_view = FakeEngineView();
    m_state = PortalSession();
    // The run must be Running before each test so that a refresher stopping it shows up as runFlag
    // 0.
    m_run.start();
    m_state.AgentId = QStringLiteral("80001");
    // All three hosts point at the simulator, so every request the refresher makes lands there,
    // whichever host it picks.
    m_hosts = PortalHosts { m_sim->hostPort(), m_sim->hostPort(), m_sim->hostPort() };
    m_refresher = std::make_unique<ListingRefresher>(m_state, *m_http, *m_store, m_view, m_messages, m_hosts);
    m_refresher->setRunControl(&m_run);
}

void TestRefreshListing::cleanup()
{
    // Reverse order of dependence: the refresher goes before the client and store it was built on,
    // then the temporary directory, and the simulator last.
    m_refresher.reset();
    m_http.reset();
    m_store.reset();
    m_dir.reset();
    m_sim.reset();
}

// Puts the simulator's sign-in cookie for the demo user into the client's jar under the
// simulator's base URL, so later requests to that host carry it.
void TestRefreshListing::signIn()
{
    const QString cookie = m_sim->signInCookie(QStringLiteral("demo"));
    QVERIFY(!cookie.isEmpty());
    m_http->cookieJar().setCookiesFromUrl(QNetworkCookie::parseCookies(cookie.toUtf8()), QUrl(m_sim->baseUrl()));
}

QList<PortalRequest> TestRefreshListing::refreshRequests() const
{
    QList<PortalRequest> out;
    const QList<PortalRequest> all = m_sim->requests();
    for (const PortalRequest& r : all) {
        // Only the refresh endpoint is kept, compared case-sensitively, so sign-in and other
        // recorded requests are left out.
        if (r.path == QStringLiteral("/Magent/House/HouseListAction.aspx"))
            out.append(r);
    }
    return out;
}

void TestRefreshListing::refreshUrlIsTheTemplate_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("url");
    // The template is fixed apart from host, agent ID and listing ID; pageurl carries its own
    // query in lower-case percent escapes.
    const QString head
        = QStringLiteral("http://agent.example:81/Magent/House/HouseListAction.aspx?businesstype=cs&page=1"
                         "&pagesize=20&flag=1&agentid=");
    const QString tail = QStringLiteral("&pageurl=%2fmagent%2fhouse%2fhouselist.aspx%3fbusinesstype%3dcs%26page%3d1"
                                        "%26pagesize%3d20%26flag%3d1");
    QTest::newRow("agent 123, listing 456") << QStringLiteral(
        "123") << QStringLiteral("456") << head + QStringLiteral("123&mendianID=0&action=refhouse&houseid=456") + tail;
    // An empty agent leaves agentid= with nothing after it, and the URL is built all the same.
    QTest::newRow("no agent") << QString() << QStringLiteral("456")
                              << head + QStringLiteral("&mendianID=0&action=refhouse&houseid=456") + tail;
    // Values go in unchanged: no trimming, no encoding, and an agent ID that looks like
    // the listing placeholder is replaced too, as the order of replacement says.
    QTest::newRow("values unchanged") << QStringLiteral(" 7 ") << QStringLiteral("a&b")
                                      << head + QStringLiteral(" 7 &mendianID=0&action=refhouse&houseid=a&b") + tail;
    // The agent ID is substituted first, so [id] in it becomes a listing placeholder and is
    // replaced by 9 together with the real one.
    QTest::newRow("agent holding [id]") << QStringLiteral("[id]") << QStringLiteral("9")
                                        << head + QStringLiteral("9&mendianID=0&action=refhouse&houseid=9") + tail;
}

void TestRefreshListing::refreshUrlIsTheTemplate()
{
    QFETCH(QString, agent);
    QFETCH(QString, listing);
    QFETCH(QString, url);
    QCOMPARE(RefreshUrl(QStringLiteral("agent.example:81"), agent, listing), url);
}

void TestRefreshListing::requestCarriesAgentAndListing_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("result");
    QTest::newRow("agent 80001") << QStringLiteral("80001") << QStringLiteral("刷新成功");
    // Without an agent ID the same request is still sent and the portal refuses it, so exactly one
    // refresh request is seen in both rows.
    QTest::newRow("empty agent") << QString() << QStringLiteral("您无权刷新该房源！");
}

// The portal receives the template character for character, lower-case escapes and
// all, on the back office's own host name: Host names no port 80.
void TestRefreshListing::requestCarriesAgentAndListing()
{
    QFETCH(QString, agent);
    QFETCH(QString, result);
    const QString cookie = m_sim->signInCookie(QStringLiteral("demo"));
    m_http->cookieJar().setCookiesFromUrl(
        QNetworkCookie::parseCookies(cookie.toUtf8()), QUrl(QStringLiteral("http://agent.example/")));
    // The connect-to entry sends agent.example:80 to the simulator's loopback port, so the request
    // names the real host while reaching the local server.
    m_http->session().setConnectTo({ "agent.example:80:127.0.0.1:" + QByteArray::number(m_sim->port()) });
    m_hosts.AgentHost = QStringLiteral("agent.example");
    m_state.AgentId = agent;
    QCOMPARE(RefreshNow(*m_refresher, kSale), result);
    const QList<PortalRequest> seen = refreshRequests();
    QCOMPARE(seen.size(), 1);
    const PortalRequest& r = seen.first();
    QCOMPARE(r.requestLine,
        "GET /Magent/House/HouseListAction.aspx?businesstype=cs&page=1&pagesize=20&flag=1&agentid=" + agent.toUtf8()
            + "&mendianID=0&action=refhouse&houseid=" + kSale.toUtf8()
            + "&pageurl=%2fmagent%2fhouse%2fhouselist.aspx%3fbusinesstype%3dcs%26page%3d1%26pagesize%3d20%26flag%3d1"
              " HTTP/1.1");
    // Host must be the first header and carries no :80, since the port is the default.
    QCOMPARE(r.headerLines.value(0), QByteArray("Host: agent.example"));
    // Referer repeats the request target on the same host.
    QVERIFY(r.headerLines.contains("Referer: http://agent.example" + r.target));
    QVERIFY(r.cookies.contains(PortalSimulator::persistentCookieName()));
}

void TestRefreshListing::answers_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("portalMessage"); // the next answer's alert, when set
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("runFlag");
    QTest::addColumn<QStringList>("messages");

    const QString agent = QStringLiteral("80001");
    const QStringList none;
    const QStringList notSignedIn { QStringLiteral("您未登录账号") };
    // Each row gives whether a cookie is sent, the agent ID, the listing, and an optional forced
    // alert. It then expects the result text, the run flag afterwards and any message shown to the
    // user.
    QTest::newRow("sale listing refreshed")
        << true << agent << kSale << QString() << QStringLiteral("刷新成功") << 1 << none;
    // The request is the same for a rent listing (businesstype stays cs).
    QTest::newRow("rent listing refreshed")
        << true << agent << kRent << QString() << QStringLiteral("刷新成功") << 1 << none;
    QTest::newRow("unknown listing") << true << agent << QStringLiteral("999999") << QString()
                                     << QStringLiteral("房源不存在或已删除！") << 1 << none;
    QTest::newRow("wrong agent") << true << QStringLiteral("80002") << kSale << QString()
                                 << QStringLiteral("您无权刷新该房源！") << 1 << none;
    QTest::newRow("portal busy") << true << agent << kSale << QStringLiteral("系统繁忙，请稍后再试！")
                                 << QStringLiteral("系统繁忙，请稍后再试！") << 1 << none;
    // The forced confirmation without the trailing full-width exclamation mark still counts as
    // success and comes back as given.
    QTest::newRow("confirmation without exclamation mark")
        << true << agent << kSale << QStringLiteral("刷新成功") << QStringLiteral("刷新成功") << 1 << none;
    // Without a cookie the result is the fixed not-signed-in text, the run is stopped and the user
    // is told once.
    QTest::newRow("not signed in") << false << agent << kSale << QString() << QStringLiteral("未登录账号") << 0
                                   << notSignedIn;
    // An alert holding both a confirmation and a sign-in request is treated as not signed in.
    QTest::newRow("sign-in request beats confirmation")
        << true << agent << kSale << QStringLiteral("刷新成功！请先登录") << QStringLiteral("未登录账号") << 0
        << notSignedIn;
}

void TestRefreshListing::answers()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, agent);
    QFETCH(QString, listing);
    QFETCH(QString, portalMessage);
    QFETCH(QString, result);
    QFETCH(int, runFlag);
    QFETCH(QStringList, messages);
    if (signedIn)
        signIn();
    // The simulator answers the next refresh of this listing with the given alert instead of its
    // own answer.
    if (!portalMessage.isEmpty())
        m_sim->failFirstRefreshes(listing, 1, portalMessage);
    m_state.AgentId = agent;
    QCOMPARE(RefreshNow(*m_refresher, listing), result);
    QCOMPARE(m_run.runFlag(), runFlag);
    QCOMPARE(m_messages.messages, messages);
    // The refresh engine writes no log line and counts nothing by itself.
    QVERIFY(m_view.log.isEmpty());
    QCOMPARE(m_store->ReadDailyTotal(), 0);
}

// Each not-signed-in refresh still reaches the portal and shows its own message, so two calls give
// two requests and two messages. The run is restarted between them because the first call stopped
// it.
void TestRefreshListing::notSignedInAsksOncePerCall()
{
    QCOMPARE(RefreshNow(*m_refresher, kSale), QStringLiteral("未登录账号"));
    m_run.start();
    QCOMPARE(RefreshNow(*m_refresher, kRent), QStringLiteral("未登录账号"));
    QCOMPARE(m_messages.messages, QStringList(2, QStringLiteral("您未登录账号")));
    QCOMPARE(m_run.runFlag(), 0);
    QCOMPARE(refreshRequests().size(), 2);
}

// The portal's alert without text is its message: no cause is put in its place.
void TestRefreshListing::emptyAlertStaysEmpty()
{
    signIn();
    m_sim->failFirstRefreshes(kSale, 1, QString());
    QCOMPARE(RefreshNow(*m_refresher, kSale), QString());
}

void TestRefreshListing::failureGivesItsCause_data()
{
    QTest::addColumn<AnswerFault>("fault");
    QTest::addColumn<bool>("portalDown");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("requests"); // refresh requests the portal receives over both tries
    QTest::newRow("HTTP error page") << AnswerFault::ServerError << false << QStringLiteral("（HTTP 500）") << 2;
    QTest::newRow("empty page") << AnswerFault::EmptyPage << false << QStringLiteral("（空白应答）") << 2;
    // -1 skips the request count for faults where the connection closes without a complete answer.
    QTest::newRow("closed without answer")
        << AnswerFault::CloseWithoutAnswer << false << QStringLiteral("（空白应答）") << -1;
    QTest::newRow("garbage") << AnswerFault::Garbage << false << QStringLiteral("（应答无法识别）") << 2;
    QTest::newRow("reset") << AnswerFault::Reset << false << QStringLiteral("（连接中断）") << -1;
    QTest::newRow("never answers") << AnswerFault::Silent << false << QStringLiteral("（超时）") << 2;
    // Each of the two tries sends the first request plus one per followed redirect, up to
    // kHttpMaxRedirects.
    QTest::newRow("redirect loop") << AnswerFault::RedirectLoop << false << QStringLiteral("（重定向过多）")
                                   << 2 * (1 + kHttpMaxRedirects);
    // With the simulator stopped no request arrives, and the logged cause is a connection failure.
    QTest::newRow("portal down") << AnswerFault::None << true << QStringLiteral("（连接失败）") << 0;
}

// A refresh that brings no portal message logs why, is tried once more and counts nothing.
void TestRefreshListing::failureGivesItsCause()
{
    QFETCH(AnswerFault, fault);
    QFETCH(bool, portalDown);
    QFETCH(QString, cause);
    QFETCH(int, requests);
    signIn();
    m_sim->setAnswerFault(fault);
    if (portalDown)
        m_sim->stop();

    // A separate clock at 08:00 and a store on the same database give the run loop a plan whose
    // only node is due at once.
    FakeClock clock(QDateTime(QDate(2026, 12, 10), QTime(8, 0)));
    PlanStore store(clock);
    QVERIFY(store.OpenPlanStore(m_dir->databasePath()));
    RefreshPlan plan;
    plan.nick = QStringLiteral("P");
    plan.id = kSale;
    plan.times = QStringLiteral("08:00");
    plan.sort = QStringLiteral("1");
    plan.sort1 = QStringLiteral("1");
    QVERIFY(store.ReplacePlan(plan));
    m_view.addRow(plan.nick);
    CountingRefresher refresher(m_state, *m_http, store, m_view, m_messages, m_hosts);
    // A timeout of 1 keeps the row where the portal never answers short.
    refresher.setRequestTimeout(1);
    RefreshRunLoop loop(clock, store, m_view, refresher, m_view);
    // Each wait of the loop checks the fake time and stops the loop once it reaches 08:01, so only
    // the 08:00 node is served, with its retry.
    clock.setOnWait([&] {
        if (clock.now() >= QDateTime(QDate(2026, 12, 10), QTime(8, 1)))
            loop.Stop();
    });
    RunAndWait(loop);

    // Two calls: the first try and the single retry made when no portal message comes back.
    QCOMPARE(refresher.calls, 2);
    // The log line is the nick, a space, the listing ID and two spaces, then the cause and CRLF;
    // it is written once though the refresh was tried twice.
    const QString logged = QStringLiteral("P ") + kSale + QStringLiteral("  ");
    QCOMPARE(m_view.log.count(logged), 1);
    QVERIFY2(m_view.log.contains(logged + cause + QStringLiteral("\r\n")), qPrintable(m_view.log));
    QCOMPARE(store.ReadDailyTotal(), 0);
    // The portal may drop a connection that a client has kept; curl tries once more on a
    // fresh one, so those counts are not fixed.
    if (requests >= 0)
        QCOMPARE(refreshRequests().size(), requests);
}

void TestRefreshListing::successCountsAcrossDayChange()
{
    // Two plans with the same listing are stored under different nicks, with no times set.
    for (const QString& nick : { QStringLiteral("早班"), QStringLiteral("晚班") }) {
        RefreshPlan plan;
        plan.nick = nick;
        plan.id = kSale;
        QVERIFY(m_store->InsertPlan(plan));
    }
    // A name shown twice: only its first row is written.
    m_view.rows = { { QStringLiteral("早班"), QStringLiteral("0") }, { QStringLiteral("晚班"), QStringLiteral("0") },
        { QStringLiteral("早班"), QStringLiteral("0") } };

    // After three successes the panel shows the day's total of 3, the first 早班 row gets 2 and 晚班
    // gets 1. The repeated 早班 row keeps 0, and the stored plan gets count 2 dated by the fake
    // clock.
    m_refresher->RecordRefreshSuccess(QStringLiteral("早班"));
    m_refresher->RecordRefreshSuccess(QStringLiteral("晚班"));
    m_refresher->RecordRefreshSuccess(QStringLiteral("早班"));
    QCOMPARE(m_view.panels[2], QStringLiteral("今日发布:3"));
    QCOMPARE(m_view.rows.at(0).today, QStringLiteral("2"));
    QCOMPARE(m_view.rows.at(1).today, QStringLiteral("1"));
    QCOMPARE(m_view.rows.at(2).today, QStringLiteral("0"));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("早班")).today, QStringLiteral("2"));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("早班")).date1, QStringLiteral("2026年12月10日"));

    // Past midnight the counts start afresh.
    m_clock->advance(60 * 1000);
    // One minute on from 23:59:30 is past midnight, so this success resets the total and the
    // plan's count to 1 and moves date1 to the new day. The 晚班 row still shows its old 1 because
    // only the plan that succeeded is written.
    m_refresher->RecordRefreshSuccess(QStringLiteral("早班"));
    QCOMPARE(m_view.panels[2], QStringLiteral("今日发布:1"));
    QCOMPARE(m_view.rows.at(0).today, QStringLiteral("1"));
    QCOMPARE(m_view.rows.at(1).today, QStringLiteral("1"));
    const RefreshPlan morning = m_store->LoadPlan(QStringLiteral("早班"));
    QCOMPARE(morning.today, QStringLiteral("1"));
    QCOMPARE(morning.date1, QStringLiteral("2026年12月11日"));

    // A plan no longer in the list is still counted; no row changes.
    m_view.rows.removeAt(1);
    // With the 晚班 row removed, its success still raises the day's total to 2 and its stored count
    // to 1, while the remaining row is left alone.
    m_refresher->RecordRefreshSuccess(QStringLiteral("晚班"));
    QCOMPARE(m_view.panels[2], QStringLiteral("今日发布:2"));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("晚班")).today, QStringLiteral("1"));
    QCOMPARE(m_view.rows.at(0).today, QStringLiteral("1"));
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestRefreshListing)
#include "test_refresh_listing.moc"
