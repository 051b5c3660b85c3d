// tavrel-headless's front door under the clients of a network, the program a real process
// on a copy of the program folder with 1,000 plans: the agent's page latency while five
// browsers poll and a hundred idle and eight slow connections are held; resident memory
// before and after header floods of a million lines; how long SIGTERM takes with pages
// attached; and memory at rest. Every client is on loopback, bound to addresses of
// 127.0.0.0/8 of its own.
#include "process_probe.h"
#include "support/raw_http.h"
#include "support/web_client.h"

#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::string getState(const std::string& host, const std::string& cookie)
{
    return "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie + "\r\n\r\n";
}

// Clients that share the box with the agent until told to stop.
class Crowd
{
public:
    Crowd(quint16 port, const std::string& host, const std::string& cookie)
    {
        // Five browsers polling as the page does (every 1.5 s), each from its own address.
        for (int i = 0; i < 5; ++i) {
            m_threads.emplace_back([this, port, host, cookie, i] {
                const std::string source = "127.0.3." + std::to_string(i + 1);
                auto browser = std::make_unique<RawConnection>(port, source.c_str());
                while (m_on) {
                    if (!browser->send(getState(host, cookie)) || browser->readAnswer(5000).empty())
                        browser = std::make_unique<RawConnection>(port, source.c_str());
                    pause(1500);
                }
            });
        }
        // A hundred idle connections, opened again whenever the server closes one.
        m_threads.emplace_back([this, port] {
            std::vector<std::unique_ptr<RawConnection>> idle(100);
            while (m_on) {
                for (size_t i = 0; i < idle.size(); ++i) {
                    if (!idle[i] || idle[i]->closedWithin(0)) {
                        const std::string source = "127.0.1." + std::to_string(10 + i / 10);
                        idle[i] = std::make_unique<RawConnection>(port, source.c_str());
                    }
                }
                pause(200);
            }
        });
        // Eight slow ones: a byte every two seconds, started again when cut.
        m_threads.emplace_back([this, port, host] {
            std::vector<std::unique_ptr<RawConnection>> slow(8);
            const std::string request
                = "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: " + std::string(500, 'a');
            std::vector<size_t> sent(slow.size(), 0);
            while (m_on) {
                for (size_t i = 0; i < slow.size(); ++i) {
                    if (!slow[i] || !slow[i]->send(std::string_view(&request[sent[i] % request.size()], 1))) {
                        slow[i] = std::make_unique<RawConnection>(port, "127.0.2.1");
                        sent[i] = 0;
                    } else {
                        ++sent[i];
                    }
                }
                pause(2000);
            }
        });
    }
    ~Crowd()
    {
        m_on = false;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    void pause(int ms)
    {
        for (int waited = 0; waited < ms && m_on; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::atomic_bool m_on { true };
    std::vector<std::thread> m_threads;
};

// The agent's page asking for the state every 100 ms over one kept connection.
std::vector<double> agentLatencies(quint16 port, const std::string& host, const std::string& cookie, int count)
{
    std::vector<double> latencies;
    auto agent = std::make_unique<RawConnection>(port, "127.0.0.1");
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string answer;
        if (agent->send(getState(host, cookie)))
            answer = agent->readAnswer(30000);
        if (answer.empty()) { // closed while idle: a browser opens another
            agent = std::make_unique<RawConnection>(port, "127.0.0.1");
            agent->send(getState(host, cookie));
            answer = agent->readAnswer(30000);
        }
        const auto end = std::chrono::steady_clock::now();
        if (RawConnection::statusOf(answer) == 200)
            latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return latencies;
}

// One connection sending a header block of a million lines, as fast as it goes.
void headerFlood(quint16 port, const std::string& source)
{
    RawConnection flood(port, source.c_str());
    flood.send("GET / HTTP/1.1\r\n");
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += "X-Flood: aaaaaaaaaaaaaaaa\r\n";
    for (int i = 0; i < 100 && flood.send(lines); ++i) { }
    flood.readAnswer(3000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramFolder folder(QStringLiteral(TAVREL_HEADLESS_DEMO));
    if (!folder.ok)
        return 1;
    const quint16 port = FreePort();
    QProcess server;
    if (const QString said = StartHeadless(server, folder.program, port); !said.isEmpty()) {
        std::printf("tavrel-headless did not start: %s\n", qPrintable(said));
        return 1;
    }
    const qint64 pid = server.processId();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    WaitMs(2000);
    const double idleRss = ResidentMibOf(pid);

    WebClient web(port);
    if (!web.openSession())
        return 1;
    const std::string cookie = web.cookie;

    std::vector<double> alone = RunBesideEventLoop([&] { return agentLatencies(port, host, cookie, 100); });
    std::vector<double> crowded;
    {
        Crowd crowd(port, host, cookie);
        WaitMs(3000); // the crowd in place
        crowded = RunBesideEventLoop([&] { return agentLatencies(port, host, cookie, 200); });
    }

    // Floods: one, then four at once.
    WaitMs(3000);
    const double beforeFlood = ResidentMibOf(pid);
    RunBesideEventLoop([&] {
        headerFlood(port, "127.0.4.1");
        return 0;
    });
    const double afterOneFlood = ResidentMibOf(pid);
    RunBesideEventLoop([&] {
        std::vector<std::thread> floods;
        for (int i = 0; i < 4; ++i)
            floods.emplace_back([port, i] { headerFlood(port, "127.0.4." + std::to_string(2 + i)); });
        for (std::thread& flood : floods)
            flood.join();
        return 0;
    });
    WaitMs(3000);
    const double afterFourFloods = ResidentMibOf(pid);

    // SIGTERM while five browsers poll and a hundred connections are held.
    double stopMs = -1;
    {
        Crowd crowd(port, host, cookie);
        WaitMs(3000);
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(pid), SIGTERM);
        if (server.waitForFinished(60000))
            stopMs = double(stopping.nsecsElapsed()) / 1e6;
    }

    const auto line = [](const char* what, const std::vector<double>& values) {
        if (values.empty()) {
            std::printf("%-58s no answers\n", what);
            return;
        }
        std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms  (%zu answers)\n", what, Percentile(values, 0.5),
            Percentile(values, 0.95), Percentile(values, 1.0), values.size());
    };
    std::printf("tavrel-headless, 1,000 plans, no run\n");
    line("agent's /api/state, alone", alone);
    line("agent's /api/state, 5 browsers, 100 idle, 8 slow (<= 50 ms)", crowded);
    std::printf("%-58s %7.1f MiB (target <= 40 MiB)\n", "resident at rest", idleRss);
    std::printf("%-58s %7.1f MiB -> %.1f MiB -> %.1f MiB (growth target <= 16 MiB)\n",
        "resident before, after one and after four header floods", beforeFlood, afterOneFlood, afterFourFloods);
    if (stopMs >= 0)
        std::printf("%-58s %7.0f ms (target <= 2000 ms)\n", "SIGTERM to exit, pages attached", stopMs);
    else
        std::printf("%-58s did not end within 60 s\n", "SIGTERM to exit, pages attached");
    return 0;
}
