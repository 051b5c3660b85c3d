#include "portal_simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

void usage()
{
    std::fprintf(stderr,
        "usage: portal-sim [--port N] [--real-site] [--session-minutes N] [--check-code]\n"
        "Serves the Domora portal (all three hosts) on 127.0.0.1:N; N = 0 picks a free port.\n"
        "--real-site serves it as real sites do: pages that never finish loading, a phone-number\n"
        "account in a tel box, a sign-in through the host name localhost, UTF-8 pages, 2,000 rows\n"
        "a list page, every answer after 3 seconds.\n"
        "--session-minutes N ends every sign-in N minutes after it began, as portals do at night.\n"
        "A request to /sim/signout-all ends every sign-in at once.\n"
        "--check-code asks for a picture code at sign-in (a new random code in every picture).\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Without --port, the simulator listens on 18080.
    long port = 18080;
    bool realSite = false;
    bool checkCode = false;
    long sessionMinutes = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-site") == 0) {
            realSite = true;
        } else if (std::strcmp(argv[i], "--check-code") == 0) {
            checkCode = true;
        } else if (std::strcmp(argv[i], "--session-minutes") == 0 && i + 1 < argc) {
            char* end = nullptr;
            sessionMinutes = std::strtol(argv[++i], &end, 10);
            // The whole argument must be a number. For "12x", end is left at 'x' and the value is
            // refused; so is anything over a million minutes.
            if (*end != '\0' || sessionMinutes < 0 || sessionMinutes > 1000000) {
                usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // Port 0 is allowed. It makes start() bind any free port, which baseUrl() then shows.
            if (*end != '\0' || port < 0 || port > 65535) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }

    // The signals are taken by sigwait below; blocked before the server's threads start,
    // so none of them is interrupted by one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads created after this call inherit the blocked mask, so the two signals stay pending
    // until sigwait takes them here.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PortalSimulator simulator;
    simulator.setRealSite(realSite);
    // The cast fits in an int, because the value was already checked to be at most a million.
    simulator.setSessionMinutes(int(sessionMinutes));
    simulator.setSignInCheckCode(checkCode);
    if (!simulator.start(quint16(port))) {
        std::fprintf(stderr, "portal-sim: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    // --real-site replaces the account list with the phone-number account, so the printed account
    // follows the flag.
    const PortalAccount account = realSite ? PortalSimulator::phoneDemoAccount() : PortalSimulator::demoAccount();
    std::printf("portal-sim listening on %s%s (demo account: %s / %s)\n", qPrintable(simulator.baseUrl()),
        realSite ? " as a real site" : "", qPrintable(account.user), qPrintable(account.password));
    std::fflush(stdout);

    int received = 0;
    // Blocks until either signal arrives; which one arrives does not matter.
    sigwait(&stopSignals, &received);
    simulator.stop();
    std::printf("portal-sim stopped\n");
    return 0;
}
