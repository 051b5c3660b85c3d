#pragma once

// Programs measured as processes: their CPU time and resident memory from /proc, a free
// port of loopback, a wait that keeps the event loop going, a folder with the program and
// 1,000 plans, and percentiles.
#include "program_rig.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <vector>

// Time on a CPU of every thread of the process, in nanoseconds as the scheduler counts it:
// the clock ticks of /proc/<pid>/stat (10 ms) are too coarse for a program at rest.
inline double CpuSecondsOf(qint64 pid)
{
    double total = 0;
    const QStringList threads
        = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(thread));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

inline double ResidentMibOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

inline void WaitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A program folder with the given executable and 1,000 plans whose nodes are never due
// while measuring (twelve hours from now).
struct ProgramFolder
{
    explicit ProgramFolder(const QString& executable)
    {
        program = dir.root() + u'/' + QFileInfo(executable).fileName();
        QFile::copy(executable, program);
        const QString node = BenchNode((QTime::currentTime().msecsSinceStartOfDay() / 60000 + 12 * 60) % (24 * 60));
        ok = SeedPlans(dir.databasePath(), 1000, [node](int) { return node; });
    }
    TempDataDir dir;
    QString program;
    bool ok = false;
};

inline double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Starts tavrel-headless on 127.0.0.1:port with further arguments and waits until it says
// it has started; what it said otherwise.
inline QString StartHeadless(QProcess& server, const QString& program, quint16 port, const QStringList& more = {})
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(program, QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port) } + more);
    QString said;
    for (int i = 0; i < 300 && !said.contains(QStringLiteral("已启动")); ++i) {
        server.waitForReadyRead(100);
        said += QString::fromUtf8(server.readAll());
    }
    return said.contains(QStringLiteral("已启动")) ? QString() : said;
}
