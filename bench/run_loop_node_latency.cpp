// Latency from the start of a due minute to the portal receiving the first refresh
// request, in the running program with its real main window (offscreen), 1,000 and
// 10,000 plans, the due plan last in the list. The clock is the real one shifted, so a
// new due minute can begin every second or so. Every plan count runs in a fresh process.
// With "robot" as second argument, a message to the office group's robot is queued at
// every node and the robot never answers: the figures should not move.
#include "core/alerts/chat_robot.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "portal_simulator.h"
#include "program_rig.h"

#include <QApplication>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

// Prints "samples min median p95 max" in milliseconds.
int latencyChild(int argc, char** argv, int plans, int samples, bool withRobot)
{
    QApplication app(argc, argv);
    PortalSimulator sim;
    PortalAccount account = PortalSimulator::demoAccount();
    account.saleIds = QStringList { QStringLiteral("7001") };
    sim.setAccounts({ account });
    if (!sim.start())
        return 1;

    ProgramRig rig(PortalHosts { sim.hostPort(), sim.hostPort(), sim.hostPort() });
    // The others' nodes lie in the working day, the samples' minutes in the night before.
    QStringList even;
    for (int m = 0; m < 24 * 60; m += 2)
        even.append(BenchNode(m));
    const QString evenNodes = even.join(u',');
    const auto timesOf = [&](int i) { return i == plans - 1 ? evenNodes : WorkingDayNodes(); };
    if (!SeedPlans(rig.dir.databasePath(), plans, timesOf, QStringLiteral("7001")) || !rig.start())
        return 1;
    rig.app->session().AgentId = account.agentId;
    rig.app->http().cookieJar().setCookiesFromUrl(
        QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()), QUrl(sim.baseUrl() + u'/'));
    const QDateTime base(QDate(2026, 12, 11), QTime(0, 0));
    rig.clock.setNow(base.addSecs(30));

    PortalSimulator deafRobot;
    deafRobot.setAnswerFault(AnswerFault::Silent);
    ChatRobot robot(rig.app->http(), rig.clock, [](const QString&) {});
    if (withRobot) {
        if (!deafRobot.start())
            return 1;
        robot.setTarget(deafRobot.baseUrl() + QStringLiteral("/robot/send"), QString());
    }

    // Watches the portal from its own thread, so the arrival time does not depend on the
    // UI thread.
    std::atomic<bool> watching { true };
    std::atomic<qint64> arrivals { 0 };
    std::atomic<Steady::rep> lastArrival { 0 };
    std::thread watcher([&] {
        qsizetype seen = 0;
        while (watching.load()) {
            const qsizetype n = sim.requests().size();
            if (n > seen) {
                lastArrival.store(Steady::now().time_since_epoch().count());
                seen = n;
                arrivals.store(n);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    QList<double> latencies;
    int sample = 0;
    qint64 expectedArrivals = 0;
    Steady::time_point boundary;
    bool waitingForArrival = false;
    MainWindow& window = rig.window();

    auto startSample = [&] {
        // The next even minute begins 300 to 900 ms from now.
        const int lead = 300 + int(QRandomGenerator::global()->bounded(600));
        const QDateTime due = base.addSecs(qint64(120) * (sample + 1));
        boundary = Steady::now() + std::chrono::milliseconds(lead);
        rig.clock.setNow(due.addMSecs(-lead));
        // The previous node is over (see below), so the next request to reach the portal
        // is the new node's.
        expectedArrivals = sim.requests().size() + 1;
        waitingForArrival = true;
        if (withRobot)
            robot.send(QStringLiteral("Tavrel：刷新已停止"));
    };
    // Every node that began is over once its listing's outcome is in the log.
    auto nodesOver = [&] {
        const QString log = window.logText();
        return log.count(QStringLiteral("符合时间节点")) == log.count(QStringLiteral(" 7001  "));
    };

    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, &app, [&] {
        if (waitingForArrival && arrivals.load() >= expectedArrivals) {
            const Steady::time_point at { Steady::duration(lastArrival.load()) };
            latencies.append(std::chrono::duration<double, std::milli>(at - boundary).count());
            waitingForArrival = false;
            ++sample;
            if (sample >= samples) {
                rig.app->runLoop()->Stop();
                return;
            }
        }
        if (!waitingForArrival && Steady::now() > boundary + std::chrono::milliseconds(100) && nodesOver())
            startSample();
    });
    driver.start();
    // The run goes on from the event loop; the benchmark ends with it.
    QObject::connect(rig.app->runLoop(), &RunControl::runEnded, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &app, [&] { window.startButton()->click(); });
    app.exec();
    watching.store(false);
    watcher.join();
    if (latencies.isEmpty())
        return 1;

    std::sort(latencies.begin(), latencies.end());
    auto pct
        = [&](int p) { return latencies.at(std::min<qsizetype>(latencies.size() - 1, latencies.size() * p / 100)); };
    std::printf("%lld %.3f %.3f %.3f %.3f\n", qlonglong(latencies.size()), latencies.first(), pct(50), pct(95),
        latencies.last());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--child") == 0)
        return latencyChild(argc, argv, atoi(argv[2]), atoi(argv[3]), qstrcmp(argv[4], "robot") == 0);

    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? atoi(argv[1]) : 40;
    const bool withRobot = argc > 2 && qstrcmp(argv[2], "robot") == 0;
    std::printf("node latency: start of the due minute to the portal's first request; real main window\n");
    std::printf("offscreen, the due plan last in the list%s\n",
        withRobot ? "; a message to a robot that never answers at every node" : "");
    std::printf("%8s %8s %10s %10s %10s %10s\n", "plans", "samples", "min ms", "median ms", "p95 ms", "max ms");
    for (const int plans : { 1000, 10000 }) {
        const QStringList out = RunChild({ QStringLiteral("--child"), QString::number(plans), QString::number(samples),
                                             withRobot ? QStringLiteral("robot") : QStringLiteral("-") })
                                    .split(u' ', Qt::SkipEmptyParts);
        if (out.size() < 5) {
            std::printf("%8d failed\n", plans);
            return 1;
        }
        std::printf("%8d %8s %10.1f %10.1f %10.1f %10.1f\n", plans, qPrintable(out.at(0)), out.at(1).toDouble(),
            out.at(2).toDouble(), out.at(3).toDouble(), out.at(4).toDouble());
    }
    std::printf("target: p95 <= 20 ms\n");
    return 0;
}
