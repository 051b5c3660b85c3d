// The running program while no node is due, with 1,000 and 10,000 plans in its main
// window (offscreen): CPU share and resident memory. And the start-up of the program to a
// filled, responsive list of 10,000 plans. Every figure comes from a fresh process.
// The CPU share of a bare Qt program with the same rhythm (a 200 ms timer, a label
// set every second) is printed beside it: on a virtual machine whose speed changes from
// minute to minute it says what any program doing just that costs there at the moment.
#include "core/engine/run_loop.h"
#include "program_rig.h"
#include "support/process_memory.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kStartupRuns = 5;

// Prints "plans cpuSeconds wallSeconds residentBytes".
int idleChild(int argc, char** argv, int plans, int seconds)
{
    QApplication app(argc, argv);
    ProgramRig rig;
    // 03:10, before every plan's first node of the day.
    rig.clock.setNow(QDateTime(QDate(2026, 12, 11), QTime(3, 10)));
    if (!SeedPlans(rig.dir.databasePath(), plans, [](int) { return WorkingDayNodes(); }) || !rig.start())
        return 1;
    if (rig.window().planRowCount() != plans)
        return 2;
    double cpuStart = 0;
    double cpu = 0;
    double elapsed = 0;
    qint64 resident = 0;
    QElapsedTimer wall;
    // "开始操作": the run goes on from the event loop until it is stopped.
    QTimer::singleShot(0, &app, [&] { rig.window().startButton()->click(); });
    // Measured from two seconds in: the start has settled by then.
    QTimer::singleShot(2000, &app, [&] {
        cpuStart = ProcessCpuSeconds();
        wall.start();
    });
    QTimer::singleShot(2000 + seconds * 1000, &app, [&] {
        cpu = ProcessCpuSeconds() - cpuStart;
        elapsed = wall.nsecsElapsed() / 1e9;
        resident = ResidentBytes();
        rig.app->runLoop()->Stop();
    });
    QTimer::singleShot(2500 + seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("%d %.6f %.6f %lld\n", plans, cpu, elapsed, qlonglong(resident));
    return 0;
}

// Prints "cpuSeconds wallSeconds" of a bare program with the run loop's rhythm.
int floorChild(int argc, char** argv, int seconds)
{
    QApplication app(argc, argv);
    QLabel label;
    label.resize(300, 24);
    label.show();
    QTimer everySecond;
    QObject::connect(&everySecond, &QTimer::timeout, &label,
        [&] { label.setText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))); });
    everySecond.start(1000);
    bool running = true;
    double cpuStart = 0;
    double cpu = 0;
    double elapsed = 0;
    QElapsedTimer wall;
    QTimer::singleShot(2000, &app, [&] {
        cpuStart = ProcessCpuSeconds();
        wall.start();
    });
    QTimer::singleShot(2000 + seconds * 1000, &app, [&] {
        cpu = ProcessCpuSeconds() - cpuStart;
        elapsed = wall.nsecsElapsed() / 1e9;
        running = false;
    });
    // A timer every 200 ms, as the run's passes come.
    QTimer pass;
    pass.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pass, &QTimer::timeout, &app, [&] {
        if (!running)
            QCoreApplication::quit();
    });
    pass.start(200);
    app.exec();
    std::printf("%.6f %.6f\n", cpu, elapsed);
    return 0;
}

// The program as main() starts it, on the given data folder; ends as soon as the
// window with its filled list handles events.
int startupChild(int argc, char** argv, const QString& dataDir, int plans)
{
    QApplication app(argc, argv);
    SystemClock clock;
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    FakePowerControl power;
    FakeNotifier notifier;
    AppEnvironment env { dataDir, {}, &clock, &messages, &hotkey, &power, &notifier };
    Application tavrel(env);
    if (!tavrel.start())
        return 1;
    int rows = 0;
    QTimer::singleShot(0, &app, [&] {
        rows = tavrel.mainWindow()->planRowCount();
        QCoreApplication::exit(0);
    });
    app.exec();
    std::printf("%d\n", rows);
    return rows == plans ? 0 : 2;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--idle") == 0)
        return idleChild(argc, argv, atoi(argv[2]), atoi(argv[3]));
    if (argc >= 3 && qstrcmp(argv[1], "--floor") == 0)
        return floorChild(argc, argv, atoi(argv[2]));
    if (argc >= 4 && qstrcmp(argv[1], "--startup") == 0)
        return startupChild(argc, argv, QString::fromLocal8Bit(argv[2]), atoi(argv[3]));

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 20;
    std::printf("running program, no node due, real main window offscreen, %d s measured\n", seconds);
    std::printf("%8s %12s %14s\n", "plans", "CPU share", "resident MiB");
    QList<double> resident;
    for (const int plans : { 1000, 10000 }) {
        const QStringList out = RunChild(
            { QStringLiteral("--idle"), QString::number(plans), QString::number(seconds), QStringLiteral("x") })
                                    .split(u' ', Qt::SkipEmptyParts);
        if (out.size() < 4) {
            std::printf("%8d failed\n", plans);
            return 1;
        }
        const double cpu = out.at(1).toDouble();
        const double wall = out.at(2).toDouble();
        resident.append(out.at(3).toDouble() / (1024.0 * 1024.0));
        std::printf("%8d %11.3f %% %14.1f\n", plans, 100.0 * cpu / wall, resident.last());
    }
    const QStringList floor
        = RunChild({ QStringLiteral("--floor"), QString::number(seconds) }).split(u' ', Qt::SkipEmptyParts);
    if (floor.size() >= 2)
        std::printf("   floor %11.3f %%   (a bare Qt program with the same rhythm, on this machine now)\n",
            100.0 * floor.at(0).toDouble() / floor.at(1).toDouble());
    std::printf("targets: CPU <= 0.3 %% at 1,000 plans, <= 1 %% at 10,000\n");
    std::printf("resident memory 10,000 / 1,000 plans: %.2f (target <= 1.30)\n", resident.at(1) / resident.at(0));

    TempDataDir dir;
    if (!SeedPlans(dir.databasePath(), 10000, [](int) { return WorkingDayNodes(); }))
        return 1;
    const QStringList args { QStringLiteral("--startup"), dir.dataDir(), QStringLiteral("10000") };
    RunChild(args); // warms the page cache
    std::vector<double> ms;
    for (int i = 0; i < kStartupRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString rows = RunChild(args).trimmed();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (rows != u"10000") {
            std::printf("start-up showed %s rows\n", qPrintable(rows));
            return 1;
        }
    }
    std::printf("start-up to a filled, responsive list of 10,000 plans: median %.0f ms of %d runs (target <= 500 ms)\n",
        median(ms), kStartupRuns);
    return 0;
}
