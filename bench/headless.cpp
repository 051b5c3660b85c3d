// tavrel-headless beside the desktop program, each a real process on a copy of the
// program folder with 1,000 plans, while a run goes on and no node is due: resident
// memory and CPU share (a bare Qt core program with the run's rhythm beside them), the
// web page's total size, its first paint in chromium on loopback, and the API's latency
// under 50 requests a second. The portal hosts are the demo's, on loopback.
#include "process_probe.h"
#include "support/web_driver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// CPU share over seconds, from two seconds in.
double cpuShare(qint64 pid, int seconds)
{
    WaitMs(2000);
    const double start = CpuSecondsOf(pid);
    QElapsedTimer wall;
    wall.start();
    WaitMs(seconds * 1000);
    return 100.0 * (CpuSecondsOf(pid) - start) / (wall.nsecsElapsed() / 1e9);
}

// A bare Qt core program with the run's rhythm: a timer every 200 ms.
int floorChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer pass;
    pass.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pass, &QTimer::timeout, &app, [] {});
    pass.start(200);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--floor") == 0)
        return floorChild(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 20;

    // --- tavrel-headless ---------------------------------------------------------------------
    ProgramFolder headless(QStringLiteral(TAVREL_HEADLESS_DEMO));
    if (!headless.ok)
        return 1;
    const quint16 port = FreePort();
    QProcess server;
    if (const QString said = StartHeadless(server, headless.program, port); !said.isEmpty()) {
        std::printf("tavrel-headless did not start: %s\n", qPrintable(said));
        return 1;
    }
    // At rest first (serving its page, no run), then with the run going.
    const double restingCpu = cpuShare(server.processId(), seconds);
    WebClient web(port);
    if (!web.openSession()
        || web.post("/api/run", { { QStringLiteral("action"), QStringLiteral("start") } }).status != 200)
        return 1;
    const double headlessCpu = cpuShare(server.processId(), seconds);
    const double headlessRss = ResidentMibOf(server.processId());

    qint64 pageBytes = 0;
    for (const char* file : { "/", "/app.js", "/app.css", "/icon.svg" })
        pageBytes += qint64(web.get(file).body.size());

    // The API under 50 requests a second, the page's own calls in turn.
    std::vector<double> latencies;
    const std::string token = web.token;
    const std::string cookie = web.cookie;
    const int requests = 50 * 10;
    RunBesideEventLoop([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const httplib::Headers headers { { "Cookie", cookie } };
        const char* const paths[] = { "/api/state", "/api/log?after=0", "/api/state", "/api/history" };
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < requests; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(20);
            const auto start = std::chrono::steady_clock::now();
            auto response = client.Get(paths[i % 4], headers);
            const auto end = std::chrono::steady_clock::now();
            if (response && response->status == 200)
                latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        return 0;
    });

    // First paint of the page in chromium, on loopback.
    std::vector<double> paints;
    {
        WebDriver browser;
        QString why;
        if (browser.start(390, 844, true, &why)) {
            for (int i = 0; i < 6; ++i) {
                browser.go(QStringLiteral("http://127.0.0.1:%1/").arg(port));
                const double paint
                    = browser
                          .script(QStringLiteral("var p = performance.getEntriesByName('first-contentful-paint')[0];"
                                                 "return p ? p.startTime : -1;"))
                          .toDouble();
                if (i > 0 && paint > 0) // the first load fills the browser's caches
                    paints.push_back(paint);
            }
        } else {
            std::printf("first paint not measured: %s\n", qPrintable(why));
        }
    }
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(15000);

    // --- the desktop program, its window offscreen --------------------------------------------
    ProgramFolder desktop(QStringLiteral(TAVREL_DESKTOP_DEMO));
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(desktop.program, {});
    window.waitForStarted();
    WaitMs(3000);
    const double desktopCpu = cpuShare(window.processId(), seconds);
    const double desktopRss = ResidentMibOf(window.processId());
    window.terminate();
    if (!window.waitForFinished(5000))
        window.kill();

    // --- a bare Qt core program -------------------------------------------------------------
    QProcess floor;
    floor.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--floor") });
    floor.waitForStarted();
    const double floorCpu = cpuShare(floor.processId(), seconds);
    const double floorRss = ResidentMibOf(floor.processId());
    floor.kill();
    floor.waitForFinished();

    std::printf("1,000 plans, no node due, %d s measured\n", seconds);
    std::printf("%-44s %12s %14s\n", "", "CPU share", "resident MiB");
    std::printf("%-44s %11.3f %%\n", "tavrel-headless, no run", restingCpu);
    std::printf("%-44s %11.3f %% %14.1f\n", "tavrel-headless, run going", headlessCpu, headlessRss);
    std::printf("%-44s %11.3f %% %14.1f\n", "desktop program, window offscreen, no run", desktopCpu, desktopRss);
    std::printf("%-44s %11.3f %% %14.1f\n", "bare Qt core program, 200 ms timer", floorCpu, floorRss);
    std::printf("targets: tavrel-headless resident <= 40 MiB (browser engine not loaded), CPU at the bare program's\n");
    std::printf("web page, all files: %lld bytes (target < 100 KB)\n", qlonglong(pageBytes));
    if (!paints.empty())
        std::printf("first contentful paint in chromium on loopback: median %.0f ms, worst %.0f ms of %zu loads\n",
            Percentile(paints, 0.5), Percentile(paints, 1.0), paints.size());
    if (!latencies.empty())
        std::printf(
            "API at 50 requests/s (%zu answered of %d): p50 %.2f ms, p95 %.2f ms, max %.2f ms (target p95 <= 5 ms)\n",
            latencies.size(), requests, Percentile(latencies, 0.5), Percentile(latencies, 0.95),
            Percentile(latencies, 1.0));
    return 0;
}
