// tavrel-headless as a person starts it: from a copy of the program with data/ beside it
// (the portable layout), on a free port of 127.0.0.1, ended by SIGTERM.
#include "core/store/settings_file.h"
#include "core/program/single_instance.h"
#include "headless/web_password.h"
#include "support/fake_message_presenter.h"
#include "support/temp_data_dir.h"
#include "support/web_client.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <csignal>

namespace {

// Listens on loopback with no port given, so the system picks a free one, and returns it; the
// listener closes when probe goes out of scope, so the port is free for the program to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The program copied beside a data/ folder of its own.
struct Copy
{
    // Copies the built program, whose path TAVREL_HEADLESS names, into the root of a fresh
    // TempDataDir; each Copy gets its own folder, so tests never share a data folder or a lock.
    Copy()
    {
        program = dir.root() + QStringLiteral("/tavrel-headless");
        QFile::copy(QStringLiteral(TAVREL_HEADLESS), program);
    }
    TempDataDir dir;
    QString program;
};

// Reads only stderr, and only what has arrived so far: after waitForFinished that is everything,
// while a running process needs repeated calls.
QString readAll(QProcess& process)
{
    return QString::fromUtf8(process.readAllStandardError());
}

} // namespace

class TestHeadlessProcess : public QObject
{
    Q_OBJECT
private slots:
    // Listening on every address with no web password stored must end at once with exit code 1,
    // and stderr must name the command that sets one.
    void refusesBeyondLoopbackWithoutAPassword()
    {
        Copy copy;
        QProcess process;
        process.start(copy.program, { QStringLiteral("--listen"), QStringLiteral("0.0.0.0:%1").arg(freePort()) });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        const QString said = readAll(process);
        QVERIFY2(said.contains(QStringLiteral("tavrel-headless --set-web-password")), qPrintable(said));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList { QStringLiteral("--bogus") };
        QTest::newRow("listen without port") << QStringList { QStringLiteral("--listen"), QStringLiteral("0.0.0.0") };
        QTest::newRow("listen on a name") << QStringList { QStringLiteral("--listen"), QStringLiteral("box.local:80") };
        QTest::newRow("certificate without key")
            << QStringList { QStringLiteral("--tls-cert"), QStringLiteral("c.pem") };
    }
    // Each malformed command line must end with exit code 2 and print the usage text, keeping it
    // apart from the exit code 1 used for refusals.
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        Copy copy;
        QProcess process;
        process.start(copy.program, arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(readAll(process).contains(QStringLiteral("用法")));
    }

    // The password goes in on stdin; the settings file must not hold it as text, yet
    // WebPassword::verify must accept it against what WebPassword::read returns.
    void setsTheWebPasswordAsAHash()
    {
        Copy copy;
        QProcess process;
        process.start(copy.program, { QStringLiteral("--set-web-password") });
        process.write("another-secret-1\n");
        // Closing stdin after the line means the program sees end of input instead of waiting for
        // more.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QFile settings(copy.dir.settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        QVERIFY(!text.contains("another-secret-1"));
        SettingsFile file(copy.dir.settingsPath());
        QVERIFY(WebPassword::verify(WebPassword::read(file), QStringLiteral("another-secret-1")));

        // A password that is too short ends with exit code 1, and the earlier password still
        // verifies, so a refused password does not replace the stored one.
        QProcess tooShort;
        tooShort.start(copy.program, { QStringLiteral("--set-web-password") });
        tooShort.write("short\n");
        tooShort.closeWriteChannel();
        QVERIFY(tooShort.waitForFinished(30000));
        QCOMPARE(tooShort.exitCode(), 1);
        QVERIFY(WebPassword::verify(WebPassword::read(file), QStringLiteral("another-secret-1")));
    }

    // Serves its page, refuses a second start on its folder, and ends on SIGTERM with the
    // folder free again; the kept log says it ended.
    void servesAndEndsCleanlyOnSigterm()
    {
        Copy copy;
        const quint16 port = freePort();
        const QStringList listen = { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port) };
        QProcess process;
        process.start(copy.program, listen);
        QVERIFY(process.waitForStarted());
        QString said;
        // The macro re-evaluates its expression on each try, so every pass appends newly arrived
        // stderr to said until the start message shows up or 30 s pass.
        QTRY_VERIFY_WITH_TIMEOUT((said += readAll(process)).contains(QStringLiteral("tavrel-headless 已启动")), 30000);
        QVERIFY(said.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        WebClient web(port);
        QCOMPARE(web.get("/").status, 200);
        // A session is opened and a run started, so a run is under way when SIGTERM arrives.
        QVERIFY(web.openSession());
        QCOMPARE(web.post("/api/run", { { QStringLiteral("action"), QStringLiteral("start") } }).status, 200);

        QProcess second;
        // Same copy, same data folder, different port: the refusal with exit code 1 comes from the
        // folder being held, not from the port.
        second.start(copy.program, { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(freePort()) });
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(readAll(second).contains(QStringLiteral("tavrel-headless 已在运行")));

        // The desktop program on the same folder is told which program holds it.
        SingleInstance desktop(copy.dir.dataDir());
        // The fake presenter collects what ClaimDataFolder would show; exactly one message is
        // expected, and it names the command that stops the service.
        FakeMessagePresenter messages;
        QVERIFY(!ClaimDataFolder(desktop, messages));
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().contains(QStringLiteral("systemctl --user stop tavrel-headless")),
            qPrintable(messages.messages.first()));

        ::kill(pid_t(process.processId()), SIGTERM);
        // A normal exit with code 0 shows the signal was handled; a process killed by it would
        // report CrashExit instead.
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        said += readAll(process);
        QVERIFY2(said.contains(QStringLiteral("程序退出，刷新停止")), qPrintable(said));
        // The lock file must be gone, so the folder is free again for the desktop program or a new
        // start.
        QVERIFY(!QFile::exists(copy.dir.dataDir() + u'/' + SingleInstance::lockFileName()));
        QCOMPARE(web.get("/").status, 0);
    }

    void refusesAFolderTheDesktopHolds()
    {
        Copy copy;
        const QString ownName = QCoreApplication::applicationName();
        // The application name is switched before the SingleInstance is built and claimed, so the
        // lock is taken the way the desktop program takes it, then restored for the rest of this
        // test process.
        QCoreApplication::setApplicationName(QStringLiteral("tavrel-primary"));
        SingleInstance desktop(copy.dir.dataDir());
        QCOMPARE(desktop.claim(), SingleInstance::Claim::Held);
        QCoreApplication::setApplicationName(ownName);
        QProcess process;
        process.start(copy.program, { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(freePort()) });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(readAll(process).contains(QStringLiteral("桌面版 Tavrel 正在使用数据文件夹")));
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestHeadlessProcess)
#include "test_headless_process.moc"
