/*
 * Implements the console interface with POSIX calls and Qt socket notifiers. A stop signal writes
 * one byte to a socketpair made on the first OnStopSignal call, and a notifier on its read end
 * runs stop in context's event loop. Secret lines are read with echo off. Standard input lines are
 * built from chunks in a buffer that the slot shares.
 */
#include "headless/platform/console.h"

#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// onSignal writes to [1] and the notifier watches [0]; both stay -1 until OnStopSignal creates the
// pair.
int g_signalPipe[2] = { -1, -1 };

// All a signal handler may do: tell the event loop.
void onSignal(int)
{
    const char byte = 1;
    // The result is ignored because a signal handler has no way to report a failed write.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void KeepTimeZoneLoaded()
{
    // Without TZ, the C library looks at /etc/localtime again at every reading of the local
    // time: ten file lookups at each of the run's five passes a second, most of what the
    // program cost at rest.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

bool OnStopSignal(QObject* context, std::function<void()> stop)
{
    // A later call reuses the existing pair and adds another notifier on the same read end.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop = std::move(stop)] {
        char byte;
        // Each activation reads one byte, so two signals call stop twice.
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        stop();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool StandardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

QString ReadSecretLine(const QString& prompt)
{
    const bool terminal = StandardInputIsTerminal();
    termios saved {};
    if (terminal) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only echo is cleared and canonical mode stays on, so the line arrives after Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QByteArray line;
    char c;
    // Reads one byte at a time, so nothing past the newline is taken from standard input; end of
    // input also ends the line.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

void ReadStandardInputLines(
    QObject* context, std::function<void(const QByteArray& line)> line, std::function<void()> closed)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, context);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, context,
        [notifier, buffer, line = std::move(line), closed = std::move(closed)] {
            // Bytes after the last newline wait in buffer until the next chunk completes them.
            char chunk[65536];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                // The notifier is disabled because a descriptor at end of input stays readable and
                // would fire again, calling closed repeatedly.
                notifier->setEnabled(false);
                closed();
                return;
            }
            buffer->append(chunk, got);
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QByteArray one = buffer->left(end);
                buffer->remove(0, end + 1);
                line(one);
            }
        });
}
