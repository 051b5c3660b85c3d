/*
 * Exercises the interface lock end to end: the password hash and its matching rules, the lock
 * window's layout, the dialog that sets a new password, its storage in pz.ini, the hot key while
 * locked, and a refresh run that goes on behind the lock. Modal dialogs are answered through
 * answerNextDialog, which queues a zero-delay timer before the click that opens the dialog, so the
 * answer runs inside the dialog's modal loop. Most slots build an AppFixture and call start()
 * before touching the main window. keepPassword has to write pz.ini before start() for the
 * password to be read.
 */
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/plans/refresh_plan.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/interface_lock.h"
#include "gui/lock_window.h"
#include "gui/main_window.h"
#include "gui/new_password_dialog.h"
#include "gui/unlock_password.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/run_wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Fewer rounds than the program uses, so the tables run quickly; the rounds travel
// with the stored value.
constexpr int TestIterations = 1000;

// Mixed case, Chinese characters and a digit, so case, trimming and non-ASCII handling all show in
// the comparisons.
const QString Password = QStringLiteral("Secret密码1");

// Runs `answer` on the modal dialog that the next action opens.
void answerNextDialog(std::function<void(NewPasswordDialog*)> answer)
{
    // answer is captured by value because this function returns long before the timer fires.
    QTimer::singleShot(0, qApp, [answer] {
        auto* dialog = qobject_cast<NewPasswordDialog*>(QApplication::activeModalWidget());
        // A failed QVERIFY returns from the lambda only, so answer is not called.
        QVERIFY(dialog);
        answer(dialog);
    });
}

void typePasswordTwice(NewPasswordDialog* dialog, const QString& first, const QString& second)
{
    // The fields are found by object name; if a widget is renamed, findChild returns null.
    dialog->findChild<QLineEdit*>(QStringLiteral("编辑框新密码"))->setText(first);
    dialog->findChild<QLineEdit*>(QStringLiteral("编辑框确认密码"))->setText(second);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("按钮确定")), Qt::LeftButton);
}

void cancel(NewPasswordDialog* dialog)
{
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("按钮取消")), Qt::LeftButton);
}

void finishDeletes()
{
    // The lock window goes away after unlock only through a deferred delete; flushing those events
    // lets a QPointer to it turn null without running the whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The lock password kept in pz.ini by an earlier run.
void keepPassword(AppFixture& fixture)
{
    // Written with the test's low round count, so unlocking in these slots stays quick.
    SettingsFile(fixture.dir.settingsPath())
        .WriteSetting(QStringLiteral("界面"), QStringLiteral("锁定密码"), HashUnlockPassword(Password, TestIterations));
}

} // namespace

class TestLock : public QObject
{
    Q_OBJECT

private slots:
    void entryAgainstStoredPassword_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("exact") << Password << true;
        // Ordinary and full-width spaces around the entry are trimmed before the comparison; tabs
        // are not, so the tab rows fail.
        QTest::newRow("spaces around") << (QStringLiteral("  ") + Password + QStringLiteral(" ")) << true;
        QTest::newRow("full-width spaces around")
            << (QStringLiteral("\u3000") + Password + QStringLiteral("\u3000\u3000")) << true;
        QTest::newRow("tab before") << (QStringLiteral("\t") + Password) << false;
        QTest::newRow("tab after") << (Password + QStringLiteral("\t")) << false;
        // After trimming, the comparison is case-sensitive.
        QTest::newRow("case differs") << QStringLiteral("secret密码1") << false;
        QTest::newRow("inner space") << QStringLiteral("Secret 密码1") << false;
        QTest::newRow("prefix only") << QStringLiteral("Secret") << false;
        // An entry that is empty or blank never matches a non-empty stored password.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << QStringLiteral("   ") << false;
    }

    void entryAgainstStoredPassword()
    {
        QFETCH(QString, entry);
        QFETCH(bool, unlocks);
        // Static, so the salted hash is computed once and shared by all rows.
        static const QString stored = HashUnlockPassword(Password, TestIterations);
        QCOMPARE(UnlockPasswordMatches(stored, entry), unlocks);
    }

    void emptyStoredPassword_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("unlocks");
        // With nothing stored, any entry that is empty after trimming spaces unlocks, while a tab
        // still counts as text.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("spaces only") << QStringLiteral(" \u3000 ") << true;
        QTest::newRow("tab") << QStringLiteral("\t") << false;
        QTest::newRow("text") << QStringLiteral("x") << false;
    }

    void emptyStoredPassword()
    {
        QFETCH(QString, entry);
        QFETCH(bool, unlocks);
        QCOMPARE(UnlockPasswordMatches(QString(), entry), unlocks);
    }

    void storedValueIsNotThePassword()
    {
        // Default rounds: the value starts with the scheme and the count 100000, followed by the
        // salt and the hash.
        const QString first = HashUnlockPassword(Password);
        QVERIFY(IsUnlockPasswordHash(first));
        QVERIFY(!first.contains(QStringLiteral("Secret")));
        QVERIFY(first.startsWith(QStringLiteral("pbkdf2-sha256$100000$")));
        // A fresh salt each time: equal passwords do not give equal values.
        QVERIFY(HashUnlockPassword(Password) != first);
        QVERIFY(UnlockPasswordMatches(first, Password));
    }

    // A hand-edited value that is not a hash is the password itself: it unlocks with
    // exactly that text, blanks around it aside, and with nothing else.
    void handTypedStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        const QString good = HashUnlockPassword(Password, TestIterations);
        QTest::newRow("plain password") << Password;
        // Each row breaks one part of a valid hash: the scheme name, the round count (0 or outside
        // the accepted range), the length, or the base64 of the last field. None of them is
        // recognised as a hash, so each is compared as plain text.
        QTest::newRow("other scheme") << QString(good).replace(QStringLiteral("sha256"), QStringLiteral("sha1"));
        QTest::newRow("no rounds") << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$0$"));
        QTest::newRow("huge rounds") << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$2000000000$"));
        QTest::newRow("cut hash") << good.left(good.size() - 8);
        // Replaces the first two characters after the last '$' with "!!", which cannot appear in
        // base64.
        QTest::newRow("bad base64") << QString(good).replace(good.lastIndexOf(u'$') + 1, 2, QStringLiteral("!!"));
    }

    void handTypedStoredValue()
    {
        QFETCH(QString, stored);
        QVERIFY(!IsUnlockPasswordHash(stored));
        // Only the plain-password row equals Password, so only that row unlocks with it.
        QCOMPARE(UnlockPasswordMatches(stored, Password), stored == Password);
        // Plain stored text is trimmed like the entry: an ordinary space before and a full-width
        // space after still match.
        QVERIFY(UnlockPasswordMatches(stored, QStringLiteral(" ") + stored + QStringLiteral("\u3000")));
        QVERIFY(!UnlockPasswordMatches(stored, stored + QStringLiteral("x")));
    }

    void lockWindowLayout()
    {
        FakeMessagePresenter messages;
        QWidget owner;
        // The window is built with an empty stored password and an owner; it is a top-level window
        // that keeps owner as its parent widget.
        LockWindow window(QString(), messages, &owner);
        QCOMPARE(window.windowTitle(), QStringLiteral("锁定界面"));
        // The client area of a 285 × 63 Windows frame.
        QCOMPARE(window.size(), QSize(279, 35));
        QVERIFY(window.isWindow());
        QCOMPARE(window.parentWidget(), &owner);
        auto* label = window.findChild<QLabel*>(QStringLiteral("标签1"));
        auto* entry = window.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
        auto* button = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
        QVERIFY(label && entry && button);
        QCOMPARE(label->text(), QStringLiteral("账号密码"));
        QCOMPARE(label->geometry(), QRect(4, 6, 60, 18));
        QCOMPARE(entry->geometry(), QRect(70, 3, 126, 24));
        QCOMPARE(entry->echoMode(), QLineEdit::Password);
        QVERIFY(entry->text().isEmpty());
        // A "*" on screen for each character typed, Chinese ones included.
        window.show();
        QTest::keyClicks(entry, QStringLiteral("ab1"));
        // insert puts in characters that key clicks cannot type; the five characters in all must
        // show as five stars.
        entry->insert(QStringLiteral("密码"));
        QCOMPARE(entry->displayText(), QStringLiteral("*****"));
        QCOMPARE(button->text(), QStringLiteral("解除锁定"));
        QCOMPARE(button->geometry(), QRect(205, 1, 60, 28));
    }

    // The first lock asks for a password, keeps only its hash in pz.ini, and the
    // lock then takes that password.
    void firstLockAsksForPassword()
    {
        AppFixture fixture;
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        // Queued before the click that opens the dialog.
        answerNextDialog([](NewPasswordDialog* dialog) {
            // The two entries differ only by blanks around them, which are trimmed, so they count
            // as the same password.
            typePasswordTwice(dialog, QStringLiteral(" ") + Password, Password + QStringLiteral("\u3000"));
        });
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮锁定界面")), Qt::LeftButton);

        // Read from the file right after the click, so the hash is already written when the lock
        // takes effect.
        const QString stored
            = SettingsFile(fixture.dir.settingsPath()).ReadSetting(QStringLiteral("界面"), QStringLiteral("锁定密码"));
        QVERIFY(IsUnlockPasswordHash(stored));
        QVERIFY(!stored.contains(Password));
        QCOMPARE(fixture.app->interfaceLock()->unlockPassword(), stored);
        QVERIFY(fixture.messages.messages.isEmpty());

        InterfaceLock* lock = fixture.app->interfaceLock();
        QVERIFY(lock->isLocked());
        QVERIFY(!window->isVisible());
        QPointer<LockWindow> lockWindow = lock->lockWindow();
        QVERIFY(lockWindow->isVisible());
        // Not modal, so the hot key and the application's other windows still receive events.
        QVERIFY(!lockWindow->isModal());

        lockWindow->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(Password);
        QTest::mouseClick(lockWindow->findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        QVERIFY(!lock->isLocked());
        QVERIFY(window->isVisible());
        finishDeletes();
        // The lock window is deleted after unlock; the next lock makes a new one.
        QVERIFY(lockWindow.isNull());

        // Set once: the next lock goes straight to the password window.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮锁定界面")), Qt::LeftButton);
        QVERIFY(lock->isLocked());
        // No dialog opens: the password set above is reused.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void newPasswordRules_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("密码不能为空");
        QTest::newRow("spaces only") << QStringLiteral("  ") << QStringLiteral("  ") << QStringLiteral("密码不能为空");
        QTest::newRow("typed differently")
            << QStringLiteral("abc") << QStringLiteral("abd") << QStringLiteral("两次输入的密码不一致");
        QTest::newRow("case differs") << QStringLiteral("abc") << QStringLiteral("ABC")
                                      << QStringLiteral("两次输入的密码不一致");
        // An empty message marks the row where the dialog is cancelled without pressing OK.
        QTest::newRow("cancelled") << QString() << QString() << QString();
    }

    // A refused or cancelled password leaves the program unlocked and pz.ini untouched.
    void newPasswordRules()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        AppFixture fixture;
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        bool stillOpen = false;
        // For refused entries OK is pressed first, and the dialog must still be open with its
        // message shown; Cancel then closes it in every row.
        answerNextDialog([&](NewPasswordDialog* dialog) {
            if (!message.isEmpty()) {
                typePasswordTwice(dialog, first, second);
                stillOpen = dialog->isVisible();
            }
            cancel(dialog);
        });
        QTest::mouseClick(window->lockButton(), Qt::LeftButton);
        QCOMPARE(fixture.messages.messages, message.isEmpty() ? QStringList() : QStringList { message });
        QCOMPARE(stillOpen, !message.isEmpty());
        QVERIFY(!fixture.app->interfaceLock()->isLocked());
        QVERIFY(window->isVisible());
        QVERIFY(fixture.app->interfaceLock()->unlockPassword().isEmpty());
        // pz.ini was never created, since no password was accepted.
        QVERIFY(!QFile::exists(fixture.dir.settingsPath()));
    }

    // A password kept by an earlier run is read at start: no question, and a wrong
    // entry is refused with the entry kept and the window still there.
    void storedPasswordFromEarlierRun()
    {
        AppFixture fixture;
        // Before start(), which is when the password is read.
        keepPassword(fixture);
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        InterfaceLock* lock = fixture.app->interfaceLock();
        window->lockButton()->click();
        QVERIFY(lock->isLocked());
        LockWindow* lockWindow = lock->lockWindow();
        auto* entry = lockWindow->passwordEntry();

        // Lower case, and so wrong, because the comparison is case-sensitive.
        QTest::keyClicks(entry, QStringLiteral("secret"));
        QTest::mouseClick(lockWindow->unlockButton(), Qt::LeftButton);
        QCOMPARE(fixture.messages.messages, QStringList { QStringLiteral("密码错误") });
        // The wrong entry stays in the field for the user to correct.
        QCOMPARE(entry->text(), QStringLiteral("secret"));
        QVERIFY(lock->isLocked());
        QVERIFY(lockWindow->isVisible());
        QVERIFY(!window->isVisible());

        // The close box is refused.
        QVERIFY(!lockWindow->close());
        QVERIFY(lockWindow->isVisible());

        entry->setText(Password);
        // Return in the entry unlocks just as the button does.
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY(!lock->isLocked());
        QVERIFY(window->isVisible());
        // Still one message: the right password adds none.
        QCOMPARE(fixture.messages.messages.size(), 1);
    }

    // A password typed into pz.ini by hand: a session's start locks with it at once (no
    // dialog for an unattended day to wait on), and the first unlock keeps its hash.
    void handTypedPasswordLocksAtSessionStart()
    {
        AppFixture fixture;
        SettingsFile(fixture.dir.settingsPath())
            .WriteSetting(QStringLiteral("界面"), QStringLiteral("锁定密码"), Password);
        // startedBySession has to be in env before the Application is built, so the fixture's app
        // is replaced with one made from the changed env.
        fixture.env.startedBySession = true;
        fixture.app = std::make_unique<Application>(fixture.env);
        bool dialogShown = false;
        // Queued before start(): if start() opened the new-password dialog, this would find it,
        // record the fact and cancel.
        QTimer::singleShot(0, qApp, [&dialogShown] {
            if (auto* dialog = qobject_cast<NewPasswordDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                cancel(dialog);
            }
        });
        QVERIFY(fixture.app->start());
        // Lets the timer run when start() returned without entering any modal loop.
        QCoreApplication::processEvents();
        QVERIFY(!dialogShown);
        InterfaceLock* lock = fixture.app->interfaceLock();
        QVERIFY(lock->isLocked());
        lock->lockWindow()->passwordEntry()->setText(Password);
        QTest::keyClick(lock->lockWindow()->passwordEntry(), Qt::Key_Return);
        QVERIFY(!lock->isLocked());
        const QString stored
            = SettingsFile(fixture.dir.settingsPath()).ReadSetting(QStringLiteral("界面"), QStringLiteral("锁定密码"));
        // The first successful unlock has replaced the plain text in pz.ini with a hash of it.
        QVERIFY(IsUnlockPasswordHash(stored));
        QVERIFY(UnlockPasswordMatches(stored, Password));
        QCOMPARE(fixture.app->interfaceLock()->unlockPassword(), stored);
    }

    // pz.ini that takes no write: the user hears it before the lock, and decides.
    void unsavedPasswordIsAskedAbout_data()
    {
        QTest::addColumn<bool>("lockAnyway");
        QTest::newRow("yes: locked for this run") << true;
        QTest::newRow("no: not locked") << false;
    }
    void unsavedPasswordIsAskedAbout()
    {
        QFETCH(bool, lockAnyway);
        AppFixture fixture;
        // A folder where the file should be: nothing can be written there.
        QVERIFY(QDir().mkpath(fixture.dir.settingsPath()));
        // The fake presenter answers the yes/no question with lockAnyway.
        fixture.messages.yesAnswer = lockAnyway;
        QVERIFY(fixture.app->start());
        answerNextDialog([](NewPasswordDialog* dialog) { typePasswordTwice(dialog, Password, Password); });
        fixture.app->mainWindow()->lockButton()->click();
        QCOMPARE(fixture.messages.questions,
            QStringList { QStringLiteral("锁定密码无法保存，只在本次运行中有效。仍然锁定？") });
        QCOMPARE(fixture.app->interfaceLock()->isLocked(), lockAnyway);
        // With yes, the password is held in memory for this run only; with no, nothing is kept.
        QCOMPARE(UnlockPasswordMatches(fixture.app->interfaceLock()->unlockPassword(), Password), lockAnyway);
    }

    // While locked the hot key hides and shows the password window only.
    void hotkeyFlipsLockWindowWhileLocked()
    {
        AppFixture fixture;
        keepPassword(fixture);
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        const int id = fixture.app->mainWindow()->hideHotkeyId();
        QVERIFY(id != 0);
        window->lockButton()->click();
        LockWindow* lockWindow = fixture.app->interfaceLock()->lockWindow();

        // The fake hot key delivers the press directly. While locked it toggles only the lock
        // window, and the main window stays hidden both times.
        fixture.hotkey.press(id);
        QVERIFY(!lockWindow->isVisible());
        QVERIFY(!window->isVisible());
        fixture.hotkey.press(id);
        QVERIFY(lockWindow->isVisible());
        QVERIFY(!window->isVisible());

        lockWindow->passwordEntry()->setText(Password);
        lockWindow->unlockButton()->click();
        finishDeletes();
        // After the unlock and the lock window's deletion, the same id toggles the main window
        // again.
        fixture.hotkey.press(id);
        QVERIFY(!window->isVisible());
        fixture.hotkey.press(id);
        QVERIFY(window->isVisible());
    }

    // A later start of the program brings the window forward: only the lock window while
    // locked, and a modal window open over the main window stays the one in front.
    void laterStartBringsTheRightWindowForward()
    {
        AppFixture fixture;
        keepPassword(fixture);
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        window->hide();
        // bringToFront shows a main window that was hidden.
        window->bringToFront();
        QVERIFY(window->isVisible());

        QDialog over(window);
        over.setWindowModality(Qt::ApplicationModal);
        over.show();
        // QTRY because window activation happens asynchronously.
        QTRY_COMPARE(QApplication::activeWindow(), &over);
        window->activateWindow();
        // Even after the main window is activated, bringToFront leaves the modal dialog as the
        // active window.
        window->bringToFront();
        QTRY_COMPARE(QApplication::activeWindow(), &over);
        over.close();

        window->lockButton()->click();
        LockWindow* lockWindow = fixture.app->interfaceLock()->lockWindow();
        lockWindow->hide();
        // While locked, bringToFront shows the lock window and leaves the main window hidden.
        window->bringToFront();
        QVERIFY(lockWindow->isVisible());
        QVERIFY(!window->isVisible());
    }

    // Locking hides the window and nothing more: a refresh run started before the lock
    // goes on, and what it logs while locked is in the log when the window is back.
    void runLoopGoesOnWhileLocked()
    {
        PortalSimulator sim;
        const PortalAccount account = PortalSimulator::demoAccount();
        QVERIFY(!account.saleIds.isEmpty());
        sim.setAccounts({ account });
        QVERIFY(sim.start());
        // The fixture points all three portal hosts at the local simulator, which has one demo
        // account.
        AppFixture fixture(true, PortalHosts { sim.hostPort(), sim.hostPort(), sim.hostPort() });
        keepPassword(fixture);
        const QDateTime start(QDate(2026, 12, 11), QTime(8, 0, 0));
        fixture.clock.set(start);
        QVERIFY(fixture.app->start());
        MainWindow* window = fixture.app->mainWindow();
        InterfaceLock* lock = fixture.app->interfaceLock();

        // Signed in by hand: the agent id and the sign-in cookie are set directly, without any
        // login request.
        fixture.app->session().AgentId = account.agentId;
        fixture.app->http().cookieJar().setCookiesFromUrl(
            QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()),
            QUrl(sim.baseUrl() + QStringLiteral("/")));
        RefreshPlan plan;
        plan.nick = QStringLiteral("早班");
        plan.id = account.saleIds.first();
        // Two refresh times, 08:00 and 08:01, so a run stopped after 75 seconds makes exactly two
        // refresh requests.
        plan.times = QStringLiteral("08:00,08:01");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(fixture.app->store().ReplacePlan(plan));
        window->FillPlanList();

        QString logAtLock;
        bool lockedAtStop = false;
        // Called on each wait of the run loop on the fake clock. The first wait locks the
        // interface and records the log as it is then. Once the clock has passed 08:01:15 with the
        // run still going, the callback records whether the lock still holds and then stops the
        // run.
        fixture.clock.setOnWait([&] {
            if (logAtLock.isNull()) {
                window->lockButton()->click();
                QVERIFY(lock->isLocked());
                logAtLock = window->logText();
            }
            if (fixture.clock.now() >= start.addSecs(75) && fixture.app->runLoop()->runFlag() != 0) {
                lockedAtStop = lock->isLocked() && !window->isVisible();
                window->stopButton()->click();
            }
        });
        window->startButton()->click();
        WaitForRunEnd(*fixture.app->runLoop());
        // Cleared so that later waits click nothing.
        fixture.clock.setOnWait({});

        QVERIFY(lockedAtStop);
        int refreshes = 0;
        const QList<PortalRequest> requests = sim.requests();
        for (const PortalRequest& request : requests)
            refreshes += request.path.contains(QStringLiteral("HouseListAction"), Qt::CaseInsensitive) ? 1 : 0;
        QCOMPARE(refreshes, 2);
        const QString logAfter = window->logText();
        // The log kept growing while locked: the text from the moment of locking is a prefix, and
        // the 08:01 refresh was logged after it.
        QVERIFY(logAfter.startsWith(logAtLock));
        QVERIFY(logAfter.mid(logAtLock.size()).contains(QStringLiteral("08:01:")));

        LockWindow* lockWindow = lock->lockWindow();
        lockWindow->passwordEntry()->setText(Password);
        lockWindow->unlockButton()->click();
        QVERIFY(window->isVisible());
        // Unlocking adds nothing to the log.
        QCOMPARE(window->logText(), logAfter);
    }
};

QTEST_MAIN(TestLock)
#include "test_lock.moc"
