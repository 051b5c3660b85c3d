// The operation log kept in data/logs: one UTF-8 file per day, every line as in the box,
// old days removed, a file that cannot be written told once and never in the way.
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/file_io.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"
#include "gui/main_window.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/fake_engine_view.h"
#include "support/permissions_hold.h"
#include "support/portal_app.h"
#include "support/run_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

const QDate Today(2026, 3, 5);

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestKeptLog : public QObject
{
    Q_OBJECT
private slots:
    // Each line lands in the file of its day, byte for byte, and is on disk at once.
    void linesGoToTheirDay()
    {
        QTemporaryDir dir;
        FakeClock clock(QDateTime(Today, QTime(23, 59, 59)));
        KeptLog log(dir.filePath(QStringLiteral("logs")), clock);
        QVERIFY(log.append(QStringLiteral("23:59:59  方案 正在刷新\r\n")));
        // Read while the log is still open: nothing waits in a buffer.
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("logs/2026-03-05.log"))),
            QStringLiteral("23:59:59  方案 正在刷新\r\n").toUtf8());
        clock.advance(1000);
        QVERIFY(log.append(QStringLiteral("00:00:00  方案 101  成功\r\n")));
        QCOMPARE(log.readDay(Today.addDays(1)), QStringLiteral("00:00:00  方案 101  成功\r\n"));
        // A second program run appends to the day's file.
        KeptLog again(log.dir(), clock);
        QVERIFY(again.append(QStringLiteral("00:00:05  停止\r\n")));
        QCOMPARE(again.readDay(Today.addDays(1)), QStringLiteral("00:00:00  方案 101  成功\r\n00:00:05  停止\r\n"));
        QCOMPARE(log.readDay(Today.addDays(-1)), QString());
    }

    // Lines reach the disk itself at most a second after they were written, with one sync
    // a second at most while they come: the first line at once, the rest together later.
    void syncedAtMostOnceASecond()
    {
        // Counts the syncs and remembers how much of the file each one covered.
        struct CountingIo final : FileIo
        {
            using FileIo::syncToDisk;
            bool syncToDisk(QFile& file) override
            {
                covered.append(file.size());
                return FileIo::syncToDisk(file);
            }
            QList<qint64> covered;
        } io;
        QTemporaryDir dir;
        FakeClock clock(QDateTime(Today, QTime(8, 0)));
        KeptLog log(dir.filePath(QStringLiteral("logs")), clock, &io);
        QElapsedTimer writing;
        writing.start();
        const QString line = QStringLiteral("08:00:00  方案 101  成功\r\n");
        for (int i = 0; i < 200; ++i)
            QVERIFY(log.append(line));
        const qint64 took = writing.elapsed();
        const qint64 written = qint64(line.toUtf8().size()) * 200;
        QCOMPARE(io.covered.value(0), qint64(line.toUtf8().size()));
        // However slow the machine, the last line is synced afterwards, and the syncs were
        // never more than one for each second the writing took, plus the first.
        QTRY_COMPARE_WITH_TIMEOUT(io.covered.last(), written, 5000);
        QVERIFY2(
            io.covered.size() <= 2 + took / KeptLog::SyncIntervalMs, qPrintable(QString::number(io.covered.size())));
    }

    void oldDaysRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("today") << QStringLiteral("2026-03-05.log") << true;
        QTest::newRow("90 days ago") << Today.addDays(-90).toString(QStringLiteral("yyyy-MM-dd'.log'")) << true;
        QTest::newRow("91 days ago") << Today.addDays(-91).toString(QStringLiteral("yyyy-MM-dd'.log'")) << false;
        QTest::newRow("years ago") << QStringLiteral("2019-01-01.log") << false;
        QTest::newRow("a later day (clock set back)") << QStringLiteral("2026-04-01.log") << true;
        QTest::newRow("not a day") << QStringLiteral("2019-02-30.log") << true;
        QTest::newRow("another file") << QStringLiteral("notes.txt") << true;
        QTest::newRow("a copy") << QStringLiteral("2019-01-01.log.bak") << true;
    }
    void oldDaysRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        FakeClock clock(QDateTime(Today, QTime(8, 0)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logs")));
        const QString path = dir.filePath(QStringLiteral("logs/") + name);
        QVERIFY(touch(path));
        KeptLog log(dir.filePath(QStringLiteral("logs")), clock);
        log.removeOldFiles();
        QCOMPARE(QFile::exists(path), kept);
    }

    // Whatever stops the file, the box gets every line and one notice, and the notice
    // comes again only after the file worked in between.
    void unwritableToldOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("logs is a file") << QStringLiteral("file");
        QTest::newRow("day file is a folder") << QStringLiteral("folder");
        QTest::newRow("day file is a device") << QStringLiteral("device");
        QTest::newRow("read-only folder") << QStringLiteral("readonly");
#if defined(Q_OS_LINUX)
        QTest::newRow("disk full") << QStringLiteral("full");
#endif
    }
    void unwritableToldOnce()
    {
        QFETCH(QString, how);
        PermissionsHold hold;
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        const QString day = logs + QStringLiteral("/2026-03-05.log");
        FakeClock clock(QDateTime(Today, QTime(8, 0)));
        if (how == QStringLiteral("file")) {
            QVERIFY(touch(logs));
        } else if (how == QStringLiteral("folder")) {
            QVERIFY(QDir().mkpath(day));
        } else if (how == QStringLiteral("device")) {
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), day));
        } else if (how == QStringLiteral("readonly")) {
            QVERIFY(hold.holds());
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        FakeEngineView box;
        KeptLog log(logs, clock);
        KeptLogView view(box, log, clock);
#if defined(Q_OS_LINUX)
        // A file size limit makes the write fail as a full disk does.
        rlimit saved {};
        if (how == QStringLiteral("full")) {
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(touch(day));
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limit = saved;
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
#endif
        for (int i = 0; i < 3; ++i)
            view.appendLogText(QStringLiteral("08:00:0%1  P 101  成功\r\n").arg(i));
#if defined(Q_OS_LINUX)
        if (how == QStringLiteral("full"))
            setrlimit(RLIMIT_FSIZE, &saved);
#endif
        QCOMPARE(box.log.count(QStringLiteral("  成功\r\n")), 3);
        QCOMPARE(box.log.count(QStringLiteral("日志文件无法写入：")), 1);
        QVERIFY(box.log.contains(QStringLiteral("08:00:00  日志文件无法写入：") + QDir::toNativeSeparators(logs)));
        QCOMPARE(box.log.count(u'\n'), 4);

        // Mended: the next line is written; a new failure is told again.
        QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(logs);
        QFile::remove(day);
        QDir(day).removeRecursively();
        view.appendLogText(QStringLiteral("08:01:00  P 101  成功\r\n"));
        QCOMPARE(log.readDay(Today), QStringLiteral("08:01:00  P 101  成功\r\n"));
        QDir(logs).removeRecursively();
        QVERIFY(touch(logs));
        view.appendLogText(QStringLiteral("08:02:00  P 101  成功\r\n"));
        QCOMPARE(box.log.count(QStringLiteral("日志文件无法写入：")), 2);
    }

    // A portal answer cannot forge log lines: its controls are shown, in the box and in
    // the file alike.
    void portalMessageStaysOneLine()
    {
        PortalApp app;
        QVERIFY(app.started);
        app.sim.failFirstRefreshes(QStringLiteral("101"), 2, QStringLiteral("坏\r\n08:00:00  P 102  成功\t\x01"));
        app.runUntil(QTime(8, 0, 5));
        AppFixture& f = app.fixture;
        const QString line = QStringLiteral("08:00:01  P 101  坏\\r\\n08:00:00  P 102  成功\\t\\x01\r\n");
        QVERIFY2(f.app->mainWindow()->logText().contains(line), qPrintable(f.app->mainWindow()->logText()));
        const QString file = f.app->keptLog()->readDay(QDate(2026, 3, 5));
        QVERIFY2(file.contains(line), qPrintable(file));
        QVERIFY(!file.contains(QStringLiteral("\n08:00:00  P 102")));
    }

    // The box keeps its last lines only; the file keeps them all.
    void boxKeepsTheLastLines()
    {
        AppFixture f;
        QVERIFY(f.app->start());
        MainWindow* w = f.app->mainWindow();
        for (int i = 0; i < MainWindow::MaxLogLines + 50; ++i)
            w->appendLogText(QStringLiteral("08:00:00  行%1\r\n").arg(i));
        const QStringList lines = w->logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), MainWindow::MaxLogLines);
        QCOMPARE(lines.constFirst(), QStringLiteral("08:00:00  行50"));
        QCOMPARE(lines.constLast(), QStringLiteral("08:00:00  行%1").arg(MainWindow::MaxLogLines + 49));
    }
};

QTEST_MAIN(TestKeptLog)
#include "test_kept_log.moc"
