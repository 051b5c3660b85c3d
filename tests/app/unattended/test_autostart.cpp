// "开机自动运行": the XDG autostart entry (written in a temporary XDG_CONFIG_HOME, checked
// with desktop-file-validate) and the menu items that write and remove it.
#include "core/unattended/platform/xdg_autostart.h"
#include "gui/main_window.h"
#include "gui/unattended/autostart_toggle.h"
#include "gui/unattended/tray_status.h"
#include "gui/unattended/unattended_watch.h"
#include "support/app_fixture.h"
#include "support/desktop_exec.h"
#include "support/fake_message_presenter.h"
#include "support/permissions_hold.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty string when the file cannot be opened, so a missing entry reads as empty text
// instead of stopping the test.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Each test function, and each data row, runs with XDG_CONFIG_HOME pointing at a fresh, not yet
// created folder under one temporary directory.
class TestAutostart : public QObject
{
    Q_OBJECT
private:
    // Shared root for every run's config folder; QTemporaryDir removes the whole tree when the
    // test object goes away.
    QTemporaryDir m_home;
    QString m_config;
    // Counter that gives each init() a new folder name: config-1, then config-2, and so on. An
    // entry, a file named autostart or a read-only folder left by one row then cannot reach the
    // next row.
    int m_run = 0;

private slots:
    void init()
    {
        // Only the path is chosen here; nothing is created, so entryStartsThisProgram sees
        // XdgAutostart make the folders itself.
        m_config = m_home.filePath(QStringLiteral("config-%1").arg(++m_run));
        // Set before any XdgAutostart is built in the slot; filePath() is expected to lie under
        // this folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
    }

    // Each row is a program path that the Exec value has to quote or escape: blanks and non-ASCII,
    // shell quote and escape characters, percent sequences shaped like desktop-entry field codes,
    // and ';' or '='. The value is then parsed back below.
    void entryStartsThisProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << QStringLiteral("/opt/tavrel/tavrel-primary");
        QTest::newRow("blanks") << QStringLiteral("/home/a b/Tavrel 便携版/tavrel-primary");
        QTest::newRow("shell characters") << QStringLiteral("/tmp/x\"y`z$HOME\\w/tavrel-primary");
        QTest::newRow("field code look-alike") << QStringLiteral("/tmp/100%u/%f/tavrel-primary");
        QTest::newRow("semicolon and equals") << QStringLiteral("/tmp/a;b=c/tavrel-primary");
    }
    void entryStartsThisProgram()
    {
        QFETCH(QString, program);
        // The folder does not exist yet: it is made.
        XdgAutostart entry(program, QStringLiteral("tavrel-primary"), QStringLiteral("Tavrel (tavrel-primary)"));
        // The file name is the second constructor argument plus ".desktop".
        QCOMPARE(entry.filePath(), m_config + QStringLiteral("/autostart/tavrel-primary.desktop"));
        QVERIFY(!entry.isEnabled());
        QVERIFY(entry.enable());
        QVERIFY(entry.isEnabled());
        const QString text = readAll(entry.filePath());
        // Parsing the Exec value back into arguments shows that the escaping round-trips: exactly
        // the path and the session switch, with nothing split or expanded.
        QCOMPARE(DesktopExecArguments(DesktopEntryValue(text, QStringLiteral("Exec"))),
            (QStringList { program, SessionStartSwitch() }));
        QString tryExec = DesktopEntryValue(text, QStringLiteral("TryExec"));
        // In desktop-entry string values a backslash is written doubled; undoing that gives the
        // raw path to compare.
        tryExec.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        QCOMPARE(tryExec, program);
        QCOMPARE(DesktopEntryValue(text, QStringLiteral("Type")), QStringLiteral("Application"));

        // When the validator is missing, QSKIP ends the row here, so the removal checks below run
        // only where the tool is found.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QProcess validate;
        validate.start(validator, { entry.filePath() });
        QVERIFY(validate.waitForFinished(30000));
        // Warnings can be printed even with exit code 0, so empty standard output is required as
        // well.
        QVERIFY2(validate.exitCode() == 0 && validate.readAllStandardOutput().trimmed().isEmpty(),
            qPrintable(QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError())));

        QVERIFY(entry.disable());
        QVERIFY(!QFile::exists(entry.filePath()));
        QVERIFY(!entry.isEnabled());
        // Nothing left to remove is no failure.
        QVERIFY(entry.disable());
    }

    // The entry of another copy of the program (another folder) is not this one's: shown
    // unticked, and ticking makes it start this copy.
    void anotherCopysEntry()
    {
        // Both objects map to the same file name. Enabling "mine" overwrites the other's file, so
        // isEnabled() has to compare the Exec program with its own and not just check that the
        // file exists.
        XdgAutostart other(QStringLiteral("/old/copy/tavrel-primary"), QStringLiteral("tavrel-primary"),
            QStringLiteral("Tavrel (tavrel-primary)"));
        XdgAutostart mine(QStringLiteral("/new/copy/tavrel-primary"), QStringLiteral("tavrel-primary"),
            QStringLiteral("Tavrel (tavrel-primary)"));
        QVERIFY(other.enable());
        QVERIFY(!mine.isEnabled());
        QVERIFY(mine.enable());
        QVERIFY(mine.isEnabled());
        QVERIFY(!other.isEnabled());
    }

    void cannotWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("autostart is a file") << QStringLiteral("file");
        QTest::newRow("entry is a folder") << QStringLiteral("folder");
        QTest::newRow("read-only folder") << QStringLiteral("readonly");
    }
    void cannotWrite()
    {
        QFETCH(QString, how);
        // Only the read-only row requires hold.holds().
        PermissionsHold hold;
        const QString dir = m_config + QStringLiteral("/autostart");
        XdgAutostart entry(QStringLiteral("/opt/tavrel/tavrel-primary"), QStringLiteral("tavrel-primary"),
            QStringLiteral("Tavrel (tavrel-primary)"));
        // The config folder exists, and each row decides what sits at "autostart".
        QVERIFY(QDir().mkpath(m_config));
        if (how == QStringLiteral("file")) {
            // An empty regular file named "autostart" keeps the folder from being made; it is
            // closed at the end of the block.
            QFile file(dir);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (how == QStringLiteral("folder")) {
            // mkpath on the entry's own path puts a directory where the .desktop file has to go.
            QVERIFY(QDir().mkpath(entry.filePath()));
        } else {
            QVERIFY(hold.holds());
            QVERIFY(QDir().mkpath(dir));
            // Owner may read and enter but not write, so the entry file cannot be created.
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        FakeMessagePresenter messages;
        AutostartToggle toggle(entry, messages);
        QMenu menu;
        QAction* item = toggle.addTo(&menu);
        // The enable fails; the toggle reports it through the presenter exactly once and leaves
        // the item unticked.
        item->trigger();
        QCOMPARE(messages.messages, QStringList { QStringLiteral("无法设置开机自动运行") });
        QVERIFY(!item->isChecked());
        QVERIFY(!entry.isEnabled());
        // Write permission is given back so the temporary tree can be deleted.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Both menus tick and untick together, and show what is on disk each time they open.
    void menuItemsFollowTheEntry()
    {
        XdgAutostart entry(QStringLiteral("/opt/tavrel/tavrel-primary"), QStringLiteral("tavrel-primary"),
            QStringLiteral("Tavrel (tavrel-primary)"));
        FakeMessagePresenter messages;
        AutostartToggle toggle(entry, messages);
        QMenu planMenu;
        QMenu trayMenu;
        QAction* quit = trayMenu.addAction(QStringLiteral("退出"));
        QAction* a = toggle.addTo(&planMenu);
        // Passing "quit" inserts the item before it; quit was the only item, so the new one lands
        // at index 0.
        QAction* b = toggle.addTo(&trayMenu, quit);
        QCOMPARE(trayMenu.actions().indexOf(b), 0);
        // Triggering one action writes the file, and the toggle ticks every action it added, in
        // either menu.
        a->trigger();
        QVERIFY(QFile::exists(entry.filePath()));
        QVERIFY(a->isChecked() && b->isChecked());
        b->trigger();
        QVERIFY(!QFile::exists(entry.filePath()));
        QVERIFY(!a->isChecked() && !b->isChecked());
        // Written behind the program's back (another copy, the desktop's settings).
        QVERIFY(entry.enable());
        // Emitting aboutToShow makes the toggle read the entry from disk again; without it both
        // items would stay unticked after the outside write.
        QMetaObject::invokeMethod(&trayMenu, "aboutToShow");
        QVERIFY(a->isChecked() && b->isChecked());
        QVERIFY(messages.messages.isEmpty());
    }

    // In the program: below "刷新统计" in the plan list's menu, and above "退出" in the tray's.
    void programMenus()
    {
        // In the running program the toggle works on the fixture's autostart, whose enabled flag
        // is checked below.
        AppFixture f;
        QVERIFY(f.app->start());
        QMenu* planMenu = f.app->mainWindow()->planMenu();
        // "通知设置…" and "掉线自动登录" follow it in both.
        QAction* inPlanMenu = planMenu->actions().value(planMenu->actions().size() - 3);
        QCOMPARE(inPlanMenu->text(), QStringLiteral("开机自动运行"));
        QCOMPARE(planMenu->actions().value(planMenu->actions().size() - 4)->text(), QStringLiteral("刷新统计"));
        QCOMPARE(planMenu->actions().value(planMenu->actions().size() - 2)->text(), QStringLiteral("通知设置…"));
        QCOMPARE(planMenu->actions().constLast()->text(), QStringLiteral("掉线自动登录"));
        const QList<QAction*> trayItems = f.app->watch()->tray().menu()->actions();
        // Five tray items; "开机自动运行" sits at index 1, just above the last three.
        QCOMPARE(trayItems.size(), 5);
        QCOMPARE(trayItems[1]->text(), QStringLiteral("开机自动运行"));
        QCOMPARE(trayItems[2]->text(), QStringLiteral("通知设置…"));
        QCOMPARE(trayItems[3]->text(), QStringLiteral("掉线自动登录"));
        QCOMPARE(trayItems[4]->text(), QStringLiteral("退出"));
        // Triggering in one menu changes the fixture's flag and ticks or unticks the other menu's
        // item.
        inPlanMenu->trigger();
        QVERIFY(f.autostart.enabled);
        QVERIFY(trayItems[1]->isChecked());
        trayItems[1]->trigger();
        QVERIFY(!f.autostart.enabled);
        QVERIFY(!inPlanMenu->isChecked());
        // Locked, the tray's item is out of reach like "退出".
        f.app->watch()->setLocked(true);
        QVERIFY(!trayItems[1]->isEnabled());
        f.app->watch()->setLocked(false);
        QVERIFY(trayItems[1]->isEnabled());
    }
};

// Builds the application object and runs every private slot, calling init() before each one and
// before each data row.
QTEST_MAIN(TestAutostart)
#include "test_autostart.moc"
