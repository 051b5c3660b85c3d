// Longest stall of the window while another program holds data.mdb in a write
// transaction for 3 s during a run, and whether every count arrived. Without a lock as a
// baseline.
#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Results of one run: the longest gap between ticks of a 5 ms timer on the window's thread, the
// refreshes the simulator confirmed, the daily total read back from the store, and the run's wall
// time.
struct Figures
{
    qint64 longestStallMs = 0;
    int confirmed = 0;
    int counted = 0;
    qint64 runMs = 0;
};

// Builds everything fresh for each call (data folder, store, simulator, plan), so the locked run
// inherits nothing from the baseline; lockMs of 0 starts no other program.
Figures run(int lockMs)
{
    constexpr int Listings = 80;
    TempDataDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 11), QTime(8, 0)));
    clock.setRealWaits(true);
    PortalSession state;
    PlanStore store(clock);
    store.OpenPlanStore(dir.databasePath());
    FakeEngineView view;
    FakeMessagePresenter messages;
    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    account.saleIds.clear();
    // Listing IDs 70000 to 70079, one per listing.
    for (int i = 0; i < Listings; ++i)
        account.saleIds.append(QString::number(70000 + i));
    sim.setAccounts({ account });
    sim.start();
    sim.setResponseDelay(20);
    // All three hosts point at the one simulator.
    PortalHosts hosts { sim.hostPort(), sim.hostPort(), sim.hostPort() };
    state.AgentId = account.agentId;
    HttpClient http;
    // The simulator's sign-in cookie goes into the client's jar for its base URL, so the
    // refresher's requests are made as the signed-in user.
    http.cookieJar().setCookiesFromUrl(
        QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
    ListingRefresher refresher(state, http, store, view, messages, hosts);
    RefreshRunLoop loop(clock, store, view, refresher, view);
    RefreshPlan plan;
    plan.nick = QStringLiteral("P");
    // The comma-joined IDs make a single plan that covers all 80 listings.
    plan.id = account.saleIds.join(u',');
    plan.times = QStringLiteral("08:00");
    plan.sort = QStringLiteral("1");
    plan.sort1 = QStringLiteral("1");
    store.ReplacePlan(plan);
    view.addRow(plan.nick);

    // The other program, on a thread of its own so that its waits are not counted as
    // the window's: a write transaction held for lockMs, from 100 ms into the run.
    std::atomic<bool> released { lockMs == 0 };
    std::thread otherProgram;
    if (lockMs > 0) {
        otherProgram = std::thread([&] {
            {
                // A connection of its own name, made on this thread, so it shares nothing with the
                // store's connection.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                other.setDatabaseName(dir.databasePath());
                other.open();
                QSqlQuery q(other);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // "begin immediate" takes SQLite's write lock at once, and the update keeps a
                // write pending; the store's writes must wait until the commit, lockMs later.
                q.exec(QStringLiteral("begin immediate"));
                q.exec(QStringLiteral("update num set num=num"));
                std::this_thread::sleep_for(std::chrono::milliseconds(lockMs));
                q.exec(QStringLiteral("commit"));
            }
            // Runs after the block has destroyed the connection and query, since Qt warns when a
            // connection still in use is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
            // Set only after the commit, so the run cannot be stopped while the lock is still
            // held.
            released = true;
        });
    }

    Figures f;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    ticks.setInterval(5);
    // Each tick records the gap since the one before; if the thread blocks for 3000 ms, the next
    // tick finds about 3000 where 5 is normal.
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        f.longestStallMs = qMax(f.longestStallMs, sinceTick.elapsed());
        sinceTick.restart();
    });
    ticks.start();
    const auto confirmed = [&] {
        int total = 0;
        for (const QString& id : std::as_const(account.saleIds))
            total += sim.refreshCount(id);
        return total;
    };
    QElapsedTimer wall;
    wall.start();
    // Checked at each clock wait: stop once the lock is gone, all 80 are confirmed and no write is
    // pending, or after 60 s at the latest.
    clock.setOnWait([&] {
        if ((released && confirmed() == Listings && !store.hasPendingWrites()) || wall.elapsed() > 60000)
            loop.Stop();
    });
    RunAndWait(loop);
    f.runMs = wall.elapsed();
    f.confirmed = confirmed();
    // Read from the store, so a confirmed refresh whose write was lost shows as counted lower than
    // confirmed.
    f.counted = store.ReadDailyTotal();
    if (otherProgram.joinable())
        otherProgram.join();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("longest UI stall during a run of 80 listings (20 ms per request)\n");
    std::printf("%-22s %16s %10s %8s %8s\n", "case", "longest stall ms", "confirmed", "counted", "run ms");
    // The baseline runs first, then the 3 s lock.
    for (int lockMs : { 0, 3000 }) {
        const Figures f = run(lockMs);
        std::printf("%-22s %16lld %10d %8d %8lld\n", lockMs ? "3 s store lock" : "no lock", qlonglong(f.longestStallMs),
            f.confirmed, f.counted, qlonglong(f.runMs));
    }
    std::printf("target: longest stall <= 100 ms, every confirmed refresh counted\n");
    return 0;
}
