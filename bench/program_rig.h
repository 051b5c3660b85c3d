#pragma once

// The whole program with its real main window (offscreen), real clock shifted to a
// chosen time of day, and a store of many plans, for the run-loop benchmarks. Header only:
// every bench/*.cpp is a program of its own.
#include "app/application.h"
#include "core/base/clock.h"
#include "gui/main_window.h"
#include "support/fake_message_presenter.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

// The system clock moved by an offset the benchmark sets; its waits are the real ones.
class ShiftedClock final : public Clock
{
public:
    // One local-time conversion per reading, as the program's own clock has: the shift
    // must not add to what the benchmarks measure.
    QDateTime now() const override
    {
        return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + offsetMs.load());
    }
    void callAfter(QObject* context, int ms, std::function<void()> fn) override
    {
        m_real.callAfter(context, ms, std::move(fn));
    }
    void callAtOrAfter(QObject* context, const QDateTime& deadline, int maxMs, std::function<void()> fn) override
    {
        m_real.callAtOrAfter(context, QDateTime::fromMSecsSinceEpoch(deadline.toMSecsSinceEpoch() - offsetMs.load()),
            maxMs, std::move(fn));
    }
    // From now on the clock reads t.
    void setNow(const QDateTime& t)
    {
        offsetMs.store(QDateTime::currentDateTime().msecsTo(t));
    }
    std::atomic<qint64> offsetMs { 0 };

private:
    SystemClock m_real;
};

inline QString BenchNode(int minuteOfDay)
{
    return QStringLiteral("%1:%2")
        .arg(minuteOfDay / 60, 2, 10, QLatin1Char('0'))
        .arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

// Every half hour from 06:00 to 22:00: 33 nodes, as a working day's plan has.
inline QString WorkingDayNodes()
{
    QStringList nodes;
    for (int m = 6 * 60; m <= 22 * 60; m += 30)
        nodes.append(BenchNode(m));
    return nodes.join(u',');
}

// Writes the plans straight into the file in one transaction: through the store, each
// would wait for the disk.
inline bool SeedPlans(const QString& databasePath, int count, const std::function<QString(int)>& timesOf,
    const QString& ids = QStringLiteral("50000001,50000002,50000003"))
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_seed"));
        db.setDatabaseName(databasePath);
        if (db.open() && db.transaction()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "insert into data (nick,id,times,sort,num,interval,sort1,numall) values (?,?,?,'1','','','1','12')"));
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                q.addBindValue(QStringLiteral("方案%1").arg(i, 5, 10, QLatin1Char('0')));
                q.addBindValue(ids);
                q.addBindValue(timesOf(i));
                ok = q.exec();
            }
            ok = ok && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_seed"));
    return ok;
}

// The program as main() builds it, with fakes only where a desktop would be touched.
struct ProgramRig
{
    explicit ProgramRig(const PortalHosts& hosts = {})
    {
        env.dataDir = dir.dataDir();
        env.hosts = hosts;
        env.clock = &clock;
        env.messages = &messages;
        env.hotkey = &hotkey;
        env.power = &power;
        env.notifier = &notifier;
    }
    bool start()
    {
        app = std::make_unique<Application>(env);
        return app->start();
    }
    MainWindow& window()
    {
        return *app->mainWindow();
    }

    TempDataDir dir;
    ShiftedClock clock;
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    FakePowerControl power;
    FakeNotifier notifier;
    AppEnvironment env;
    std::unique_ptr<Application> app;
};

inline double ProcessCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs this program again with the arguments, offscreen, and returns what it printed.
inline QString RunChild(const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    return QString::fromLocal8Bit(child.readAllStandardOutput());
}
