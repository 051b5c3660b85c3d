/*
 * Drives ChooseDataFolder through a table of program folders, user folders and template states,
 * then starts Application on the folder it picked, as main() would. Each row builds an
 * installation and a home inside one QTemporaryDir and snapshots both trees with their permission
 * bits before the choice. It compares them again afterwards, so any file or folder created or
 * re-moded outside the expected place shows up as a difference. Rows that expect a message check
 * that the user is told exactly one thing and that nothing was written anywhere.
 */
#include "core/store/plan_store.h"
#include "core/program/data_location.h"
#include "gui/main_window.h"
#include "support/app_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// Every path under root, relative to it, with its permission bits.
QStringList tree(const QString& root)
{
    // Each entry reads "relative/path hex-mode". A file that only its owner can read and write
    // prints 6600, because Qt sets the owner bits 0x6000 and the matching user bits 0x0600 for the
    // current user.
    QStringList entries;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QDir(root).relativeFilePath(it.filePath()) + QStringLiteral(" ")
                + QString::number(int(it.fileInfo().permissions()), 16);
    }
    // Sorted because QDirIterator gives no fixed order, and the snapshots are compared as lists.
    entries.sort();
    return entries;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so two missing files compare as equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// kOwnerOnly is 0x7000. Masking with kModeBits (0x7077) keeps the owner, group and other bits and
// drops the user bits 0x0700, so a directory of mode 700 reads 0x7000 and equals kOwnerOnly.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Owner, group and others; Qt's "user" bits repeat the owner's for the current user.
constexpr int kModeBits = 0x7077;

} // namespace

// The folder choice of a program folder (data/ beside it or not), a user's folder
// (missing, empty, from an earlier start, impossible to make) and the installation's
// empty database (shipped or missing), followed by the start of the program on it.
class TestDataLocation : public QObject
{
    Q_OBJECT
private slots:
    void choosesFolderAndStarts_data();
    void choosesFolderAndStarts();
};

void TestDataLocation::choosesFolderAndStarts_data()
{
    QTest::addColumn<QString>("portable"); // none, empty, database
    QTest::addColumn<QString>("userFolder"); // none, empty, plan (a database with one plan), blocked
    QTest::addColumn<bool>("templateShipped");
    QTest::addColumn<QString>("chosen"); // portable, user, or empty: the program cannot run
    QTest::addColumn<QString>("message"); // what the user is told first, if anything
    QTest::addColumn<bool>("createsUserFolder");
    // plans is the number of rows the plan list shows after a successful start; only a user folder
    // of kind "plan" that is actually chosen gives 1.
    QTest::addColumn<int>("plans");

    // clang-format off
    QTest::newRow("portable folder present")                   << "database" << "none"    << true  << "portable" << ""               << false << 0;
    // The portable folder is taken even though the user folder holds a plan, so the list shows
    // none.
    QTest::newRow("portable folder wins over the user's")      << "database" << "plan"    << true  << "portable" << ""               << false << 0;
    QTest::newRow("portable folder without database")          << "empty"    << "none"    << true  << "portable" << "数据库连接失败" << false << 0;
    QTest::newRow("first start of a user: template copied")    << "none"     << "none"    << true  << "user"     << ""               << true  << 0;
    QTest::newRow("user folder from an earlier start is kept") << "none"     << "plan"    << true  << "user"     << ""               << false << 1;
    QTest::newRow("user folder without database")              << "none"     << "empty"   << true  << "user"     << "数据库连接失败" << false << 0;
    // With no template and no user folder nothing can be chosen, and the message must also name
    // the template's path.
    QTest::newRow("template missing")                          << "none"     << "none"    << false << ""         << "安装不完整"     << false << 0;
    QTest::newRow("template missing, user folder exists")      << "none"     << "plan"    << false << "user"     << ""               << false << 1;
    // A file stands where a directory on the way to the user folder must go, so the folder cannot
    // be made.
    QTest::newRow("user folder cannot be made")                << "none"     << "blocked" << true  << ""         << "无法创建数据文件夹" << false << 0;
    // clang-format on
}

void TestDataLocation::choosesFolderAndStarts()
{
    QFETCH(QString, portable);
    QFETCH(QString, userFolder);
    QFETCH(bool, templateShipped);
    QFETCH(QString, chosen);
    QFETCH(QString, message);
    QFETCH(bool, createsUserFolder);
    QFETCH(int, plans);

    // An unpacked installation and a home folder side by side.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.path() + QStringLiteral("/home");
    const QString programDir = root.path() + QStringLiteral("/usr/lib/tavrel");
    const QString templatePath = root.path() + QStringLiteral("/usr/share/tavrel/data.mdb");
    // Program folder, the user data folder under home, and the shipped template, in that order.
    const DataFolderPlaces places { programDir, home + QStringLiteral("/.local/share/Tavrel/tavrel-primary/data"),
        templatePath };
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(home));
    // TempDataDir supplies a fresh empty database, which is copied as the template, the portable
    // database and the user database as each row needs.
    const TempDataDir fresh;
    if (templateShipped) {
        QVERIFY(QDir().mkpath(QFileInfo(templatePath).path()));
        QVERIFY(QFile::copy(fresh.databasePath(), templatePath));
    }
    if (portable != QLatin1String("none")) {
        QVERIFY(QDir().mkpath(programDir + QStringLiteral("/data")));
        if (portable == QLatin1String("database"))
            QVERIFY(QFile::copy(fresh.databasePath(), programDir + QStringLiteral("/data/data.mdb")));
    }
    // A plain file at .local/share makes every mkpath below it fail.
    if (userFolder == QLatin1String("blocked")) {
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.local")));
        QFile file(home + QStringLiteral("/.local/share"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (userFolder != QLatin1String("none")) {
        QVERIFY(QDir().mkpath(places.userDataDir));
        if (userFolder == QLatin1String("plan")) {
            const QString database = places.userDataDir + QStringLiteral("/data.mdb");
            QVERIFY(QFile::copy(fresh.databasePath(), database));
            // Owner read and write only, the mode a created user database must have, so this row
            // looks like what an earlier start leaves behind.
            QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
            // Opens the copy directly and adds one plan, so a later start on this folder must list
            // exactly one row.
            FakeClock clock;
            PlanStore store(clock);
            QVERIFY(store.OpenPlanStore(database));
            RefreshPlan plan;
            plan.nick = QStringLiteral("早盘");
            plan.numall = QStringLiteral("3");
            QVERIFY(store.InsertPlan(plan));
        }
    }
    // Taken after all setup and before the choice, so only changes made by ChooseDataFolder and
    // the start show up.
    const QStringList homeBefore = tree(home);
    const QStringList programBefore = tree(programDir);

    const DataFolderChoice choice = ChooseDataFolder(places);

    const QString expectedDir = chosen == QLatin1String("portable") ? programDir + QStringLiteral("/data")
        : chosen == QLatin1String("user")                           ? places.userDataDir
                                                                    : QString();
    QCOMPARE(choice.dataDir, expectedDir);
    // An error text exists exactly when no folder was chosen.
    QCOMPARE(choice.error.isEmpty(), !expectedDir.isEmpty());
    // Whatever the row, the program folder is never written.
    QCOMPARE(tree(programDir), programBefore);
    if (createsUserFolder) {
        QCOMPARE(contents(places.userDataDir + QStringLiteral("/data.mdb")), contents(templatePath));
        QCOMPARE(QDir(places.userDataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("data.mdb") });
        // Walks up from the data folder towards home, requiring every directory made on the way to
        // be mode 700.
        for (QString dir = places.userDataDir; dir != home; dir = QFileInfo(dir).path())
            QVERIFY2((QFileInfo(dir).permissions() & kModeBits) == kOwnerOnly, qPrintable(dir));
        QCOMPARE(QFileInfo(places.userDataDir + QStringLiteral("/data.mdb")).permissions() & kModeBits,
            QFile::ReadOwner | QFile::WriteOwner);
    } else {
        // When no user folder is expected to be made, home must be byte for byte unchanged, modes
        // included.
        QCOMPARE(tree(home), homeBefore);
    }

    // What main() does with the choice.
    FakeClock clock;
    FakeMessagePresenter messages;
    FakeHotkey hotkey;
    FakePowerControl power;
    FakeNotifier notifier;
    FakeAutostart autostart;
    bool started = false;
    std::unique_ptr<Application> app;
    // An empty dataDir means the program cannot run, and its error goes to the presenter as the
    // only message.
    if (choice.dataDir.isEmpty()) {
        messages.showMessage(choice.error);
    } else {
        AppEnvironment env;
        env.dataDir = choice.dataDir;
        env.clock = &clock;
        env.messages = &messages;
        env.hotkey = &hotkey;
        env.power = &power;
        env.notifier = &notifier;
        env.autostart = &autostart;
        app = std::make_unique<Application>(env);
        // Even with a chosen folder, start() fails when that folder holds no database, which gives
        // the rows whose message is about the database connection.
        started = app->start();
    }
    // Success is expected exactly when no message is expected.
    QCOMPARE(started, message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(messages.messages, QStringList());
        QCOMPARE(app->mainWindow()->planList()->topLevelItemCount(), plans);
    } else {
        QCOMPARE(messages.messages.size(), 1);
        // Only the start of the text is fixed; more may follow it, such as the template path
        // checked below.
        QVERIFY2(messages.messages.first().startsWith(message), qPrintable(messages.messages.first()));
        if (!templateShipped)
            QVERIFY(messages.messages.first().contains(QDir::toNativeSeparators(templatePath)));
        // A failed start creates nothing: no database, no settings, no cookies.
        QCOMPARE(tree(home), homeBefore);
        // Together with the home check, this proves a failed start leaves both trees as they were.
        QCOMPARE(tree(programDir), programBefore);
    }
}

QTEST_MAIN(TestDataLocation)
#include "test_data_location.moc"
