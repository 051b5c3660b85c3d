/*
 * Gives the process's resident memory in bytes: the working-set size on Windows, and elsewhere the
 * resident pages from /proc/self/statm times the page size. It gives 0 when the figure cannot be
 * read.
 */
#include "support/process_memory.h"

#if defined(Q_OS_WIN)
#include <psapi.h>
#include <windows.h>
#else
#include <QFile>
#include <unistd.h>
#endif

qint64 ResidentBytes()
{
#if defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return qint64(counters.WorkingSetSize);
#else
    // statm: total pages, then resident pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
#endif
}
