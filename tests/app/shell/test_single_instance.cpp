#include "core/program/single_instance.h"
#include "gui/main_window.h"
#include "support/app_fixture.h"
#include "support/fake_message_presenter.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

// One running program per data folder.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void secondStartIsRefusedAndBringsTheFirstForward()
    {
        TempDataDir dir;
        SingleInstance first(dir.dataDir());
        QCOMPARE(first.claim(), SingleInstance::Claim::Held);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);

        // The second start asks from its own thread of control, as another process
        // would, while this one goes on handling events.
        SingleInstance second(dir.dataDir());
        FakeMessagePresenter messages;
        std::atomic<int> claimed { -1 };
        std::thread later([&] { claimed = ClaimDataFolder(second, messages) ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(claimed != -1, 10000);
        later.join();

        QCOMPARE(claimed.load(), 0);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(messages.messages, QStringList { QStringLiteral("Tavrel 已在运行") });
    }

    // "--toggle-window" asks the holder for Alt+A's show or hide; with nobody holding the
    // folder it is told so, and nothing is made there.
    void toggleReachesTheRunningProgram()
    {
        TempDataDir dir;
        SingleInstance first(dir.dataDir());
        QCOMPARE(first.claim(), SingleInstance::Claim::Held);
        QSignalSpy toggled(&first, &SingleInstance::toggleRequested);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        std::atomic<int> answered { -1 };
        std::thread asking([&] { answered = SingleInstance(dir.dataDir()).toggleRunning() ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(answered != -1, 10000);
        asking.join();
        QCOMPARE(answered.load(), 1);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(shown.count(), 0);

        TempDataDir other;
        const QStringList before = QDir(other.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(!SingleInstance(other.dataDir()).toggleRunning(500));
        QCOMPARE(QDir(other.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    // The running program's window goes as Alt+A sends it at each "--toggle-window":
    // shown, hidden, shown again.
    void toggleFlipsTheRunningWindow()
    {
        AppFixture fixture;
        QVERIFY(fixture.app->start());
        SingleInstance first(fixture.dir.dataDir());
        QCOMPARE(first.claim(), SingleInstance::Claim::Held);
        fixture.app->answerLaterStarts(first);
        MainWindow* window = fixture.app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto toggle = [&] {
            std::atomic<int> answered { -1 };
            std::thread asking([&] { answered = SingleInstance(fixture.dir.dataDir()).toggleRunning() ? 1 : 0; });
            const bool done = QTest::qWaitFor([&] { return answered != -1; }, 10000);
            asking.join();
            return done && answered == 1;
        };
        QVERIFY(toggle());
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(toggle());
        QTRY_VERIFY(window->isVisible());
        QVERIFY(toggle());
        QTRY_VERIFY(!window->isVisible());
    }

    void folderIsFreeAgainAfterTheFirstEnds()
    {
        TempDataDir dir;
        {
            SingleInstance first(dir.dataDir());
            QCOMPARE(first.claim(), SingleInstance::Claim::Held);
        }
        QVERIFY(!QFile::exists(dir.dataDir() + u'/' + SingleInstance::lockFileName()));
        SingleInstance next(dir.dataDir());
        FakeMessagePresenter messages;
        QVERIFY(ClaimDataFolder(next, messages));
        QVERIFY(messages.messages.isEmpty());
    }

    // A program killed while it ran leaves its lock file behind; the next start takes it.
    void staleLockOfKilledProgramIsTakenOver()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs fork() to have a holder killed");
#else
        TempDataDir dir;
        const QString lockPath = dir.dataDir() + u'/' + SingleInstance::lockFileName();
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                _exit(3);
            kill(getpid(), SIGKILL);
            _exit(4);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QVERIFY(QFile::exists(lockPath));

        SingleInstance next(dir.dataDir());
        QCOMPARE(next.claim(), SingleInstance::Claim::Held);
        // And it answers later starts again.
        SingleInstance later(dir.dataDir());
        QCOMPARE(later.claim(), SingleInstance::Claim::Running);
#endif
    }

    // A folder copied from another computer while its program ran carries that
    // program's lock; it cannot be running here.
    void lockMadeOnAnotherMachineIsTakenOver()
    {
        TempDataDir dir;
        QFile lock(dir.dataDir() + u'/' + SingleInstance::lockFileName());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Our own process id, so only the machine tells that the holder is not here.
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrel-primary\nanother-office-pc\n");
        lock.close();

        SingleInstance instance(dir.dataDir());
        QCOMPARE(instance.claim(), SingleInstance::Claim::Held);
        SingleInstance later(dir.dataDir());
        QCOMPARE(later.claim(), SingleInstance::Claim::Running);
    }

    void foldersAreIndependent()
    {
        TempDataDir a;
        TempDataDir b;
        SingleInstance first(a.dataDir());
        SingleInstance second(b.dataDir());
        QCOMPARE(first.claim(), SingleInstance::Claim::Held);
        QCOMPARE(second.claim(), SingleInstance::Claim::Held);
    }

    // Where no lock file can be made, the program still starts.
    void folderWithoutRoomForALockRunsUnguarded()
    {
        TempDataDir dir;
        SingleInstance instance(dir.dataDir() + QStringLiteral("/missing"));
        QCOMPARE(instance.claim(), SingleInstance::Claim::Unguarded);
        FakeMessagePresenter messages;
        SingleInstance again(dir.dataDir() + QStringLiteral("/missing"));
        QVERIFY(ClaimDataFolder(again, messages));
        QVERIFY(messages.messages.isEmpty());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
