// 1,000 sequential listing refreshes against the portal simulator on loopback, made by
// the program's refresher and by one curl process with keep-alive, in the same run.
// Target: the median of the rounds' ratios (program / curl) at most 1.2, and resident
// memory that does not grow over 1,000 requests.
#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/http/http_client.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "portal_simulator.h"
#include "support/fake_clock.h"
#include "support/fake_engine_view.h"
#include "support/fake_message_presenter.h"
#include "support/run_wait.h"
#include "support/temp_data_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRequests = 1000;
constexpr int kRounds = 7;

// Resident memory of this process in KiB; 0 where /proc does not tell.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report no size: read them whole instead of testing for the end.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PortalSimulator sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the portal simulator\n");
        return 1;
    }
    const PortalAccount demo = PortalSimulator::demoAccount();
    const QString cookie = sim.signInCookie(demo.user);
    QStringList ids = demo.saleIds + demo.rentIds;

    TempDataDir dir;
    FakeClock clock;
    PlanStore store(clock);
    store.OpenPlanStore(dir.databasePath());
    HttpClient http;
    http.cookieJar().setCookiesFromUrl(QNetworkCookie::parseCookies(cookie.toUtf8()), QUrl(sim.baseUrl()));
    PortalSession state;
    state.AgentId = demo.agentId;
    FakeMessagePresenter messages;
    FakeEngineView view;
    const PortalHosts hosts { sim.hostPort(), sim.hostPort(), sim.hostPort() };
    ListingRefresher refresher(state, http, store, view, messages, hosts);

    // Both clients start with an open connection; the first hundred requests also fill
    // whatever caches the program keeps.
    for (int i = 0; i < 100; ++i)
        RefreshNow(refresher, ids.at(i % ids.size()));
    sim.setRecordRequests(false);
    const long rssBefore = residentKiB();

    QTemporaryDir work;
    const QString configPath = work.filePath(QStringLiteral("urls.txt"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(configPath));
        return 1;
    }
    config.write("silent\ncookie = \"" + cookie.toUtf8() + "\"\n");
    for (int i = -1; i < kRequests; ++i) {
        config.write("url = \"" + RefreshUrl(sim.hostPort(), demo.agentId, ids.at(std::max(i, 0) % ids.size())).toUtf8()
            + "\"\noutput = \"/dev/null\"\n");
    }
    config.close();

    // The machine is shared: rounds alternate between the two clients, and the best and
    // the median round of each are compared.
    std::vector<double> tavrelMs;
    std::vector<double> curlMs;
    std::vector<double> ratios;
    long rssAfterFirst = 0;
    int refreshed = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRequests; ++i) {
            if (RefreshNow(refresher, ids.at(i % ids.size())) == QStringLiteral("刷新成功"))
                ++refreshed;
        }
        tavrelMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (round == 0)
            rssAfterFirst = residentKiB();

        const int before = sim.refreshCount(ids.at(1));
        QProcess curl;
        timer.restart();
        curl.start(QStringLiteral("curl"), { QStringLiteral("-K"), configPath });
        const bool ran = curl.waitForFinished(-1) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
        curlMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!ran || sim.refreshCount(ids.at(1)) == before) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        ratios.push_back(tavrelMs.back() / curlMs.back());
        std::printf("  round %d: Tavrel %8.1f ms, curl %8.1f ms, ratio %.2f, resident %ld KiB\n", round + 1,
            tavrelMs.back(), curlMs.back(), ratios.back(), residentKiB());
    }
    if (refreshed != kRequests * kRounds) {
        std::fprintf(stderr, "only %d of %d refreshes were confirmed\n", refreshed, kRequests * kRounds);
        return 1;
    }

    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("refresh_throughput: %d sequential refreshes on loopback, %d rounds\n", kRequests, kRounds);
    std::printf("  Tavrel RefreshListing: best %8.1f ms (%.3f ms each), median %8.1f ms\n", best(tavrelMs),
        best(tavrelMs) / kRequests, median(tavrelMs));
    std::printf("  curl, one process:     best %8.1f ms (%.3f ms each), median %8.1f ms (process start included)\n",
        best(curlMs), best(curlMs) / kRequests, median(curlMs));
    std::printf("  resident memory: %ld KiB before, %ld KiB after 1000 requests, %ld KiB after %d\n", rssBefore,
        rssAfterFirst, residentKiB(), kRequests * kRounds);
    const double ratio = median(ratios);
    std::printf("ratio Tavrel / curl: best %.2f, median %.2f\n", best(tavrelMs) / best(curlMs), ratio);
    std::printf("  target median <= 1.20: %s\n", ratio <= 1.2 ? "met" : "missed");
    return 0;
}
