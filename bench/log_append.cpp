// A week of running in one go: 1,000,000 lines appended to the operation log of the real
// main window, through the view that also keeps them in data/logs, as the run loop
// writes them. The box keeps its last lines only, so neither the cost of a line nor the
// memory may grow with the log.
#include "core/portal/portal_session.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"
#include "core/unattended/shutdown_schedule.h"
#include "gui/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TempDataDir dir;
    FakeClock clock;
    PlanStore store(clock);
    store.OpenPlanStore(dir.databasePath());
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    PlanList plans(store);
    ShutdownSchedule shutdown;
    MainWindow window(store, plans, shutdown, clock, messages, hotkey);
    KeptLog kept(dir.dataDir() + QStringLiteral("/logs"), clock);
    KeptLogView view(window, kept, clock);
    window.show();
    QCoreApplication::processEvents();
    const long rssStart = residentKiB();

    std::printf("operation log of the main window (offscreen) and data/logs, lines as the run loop writes them\n");
    std::printf("the box keeps the last %d lines\n", MainWindow::MaxLogLines);
    std::printf(
        "%10s %14s %16s %22s %12s\n", "log lines", "us per line", "us box only", "us per line + events", "RSS MiB");
    const int total = 1000000;
    const int block = 1000;
    QElapsedTimer timer;
    int lines = 0;
    for (int done = 0; done < total; done += block) {
        timer.start();
        for (int i = 0; i < block; ++i) {
            view.appendLogText(QStringLiteral("08:%1:%2  方案%3 5000%4  成功\r\n")
                                   .arg((done + i) / 60 % 60, 2, 10, QLatin1Char('0'))
                                   .arg((done + i) % 60, 2, 10, QLatin1Char('0'))
                                   .arg(done % 97)
                                   .arg(done + i));
        }
        const double appendUs = timer.nsecsElapsed() / 1e3 / block;
        lines += block;
        // The box alone, without the file, for the share of each.
        timer.start();
        for (int i = 0; i < 100; ++i)
            window.appendLogText(QStringLiteral("08:00:00  方案 5000%1  成功\r\n").arg(i));
        const double boxUs = timer.nsecsElapsed() / 1e3 / 100;
        lines += 100;
        // The run loop lets events run between lines: layout and painting happen there.
        timer.start();
        for (int i = 0; i < 10; ++i) {
            view.appendLogText(QStringLiteral("08:00:00  方案 正在刷新\r\n"));
            QCoreApplication::processEvents();
        }
        const double withEventsUs = timer.nsecsElapsed() / 1e3 / 10;
        lines += 10;
        if (done == 0 || (done + block) % 100000 == 0)
            std::printf(
                "%10d %14.1f %16.1f %22.1f %12.1f\n", lines, appendUs, boxUs, withEventsUs, residentKiB() / 1024.0);
    }
    const qint64 fileBytes = QFileInfo(kept.dayFilePath(clock.now().date())).size();
    std::printf("RSS before the first line: %.1f MiB, after %d lines: %.1f MiB\n", rssStart / 1024.0, lines,
        residentKiB() / 1024.0);
    std::printf("kept log file: %.1f MiB\n", fileBytes / 1048576.0);
    return 0;
}
