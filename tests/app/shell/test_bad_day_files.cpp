#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "support/app_fixture.h"
#include "support/fifo_watch.h"
#include "support/store_refusal.h"

#include <QAction>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The program started on data files a bad day left behind.
class TestBadDayFiles : public QObject
{
    Q_OBJECT
private slots:
    void startsWithAFifoForSettings();
    void planWithQuoteInItsNameIsDeleted();
    void keptCountsWrittenWhileIdle();
};

void TestBadDayFiles::startsWithAFifoForSettings()
{
    AppFixture f;
    // Start-up reads pz.ini before any window shows; a FIFO there must not hold it up.
    FifoWatch fifo(f.dir.settingsPath());
    QVERIFY(fifo.created());
    QVERIFY(f.app->start());
    QVERIFY(f.app->mainWindow()->isVisible());
    QVERIFY2(!fifo.readerSeen(), "start-up opened the FIFO");

    // Writes cannot replace it; the log says so once, not at every key typed.
    QVERIFY(!f.app->settings().WriteSetting(u"界面"_s, u"编辑框时1"_s, u"8"_s));
    QVERIFY(!f.app->settings().WriteSetting(u"界面"_s, u"编辑框时1"_s, u"9"_s));
    QCoreApplication::processEvents();
    QCOMPARE(f.app->mainWindow()->logText().count(u"设置无法保存"_s), 1);
    QVERIFY(fifo.stillFifo());
}

void TestBadDayFiles::planWithQuoteInItsNameIsDeleted()
{
    AppFixture f;
    {
        // A file edited by hand: the program itself never saves such a name.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"hand"_s);
        db.setDatabaseName(f.dir.databasePath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(u"insert into data (nick, numall) values ('it''s', '4'), ('plain', '2')"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"hand"_s);
    QVERIFY(f.app->start());
    MainWindow* w = f.app->mainWindow();
    QCOMPARE(w->planRowName(0), u"it's"_s);
    w->setRowTicked(0, true);
    auto* action = w->planMenu()->findChild<QAction*>(u"删除勾选项"_s);
    QVERIFY(action);
    action->trigger();
    QCOMPARE(w->planRowCount(), 1);
    QCOMPARE(w->planRowName(0), u"plain"_s);
    QCOMPARE(f.app->store().ListPlans().size(), 1);
}

void TestBadDayFiles::keptCountsWrittenWhileIdle()
{
    AppFixture f;
    QVERIFY(f.app->start());
    PlanStore& store = f.app->store();
    {
        StoreRefusal readOnly(Refusal::ReadOnly, f.dir.databasePath(), store.connectionName());
        store.IncrementDailyTotal();
        QVERIFY(store.hasPendingWrites());
        readOnly.end();
    }
    // No run is under way to try again at its next pass.
    QTRY_VERIFY_WITH_TIMEOUT(!store.hasPendingWrites(), 10000);
    PlanStore reopened(f.clock);
    QVERIFY(reopened.OpenPlanStore(f.dir.databasePath()));
    QCOMPARE(reopened.ReadDailyTotal(), 1);
    const QString log = f.app->mainWindow()->logText();
    QCOMPARE(log.count(u"计数无法写入数据库"_s), 1);
    QCOMPARE(log.count(u"计数已写入数据库"_s), 1);
    QVERIFY(log.indexOf(u"计数无法写入数据库"_s) < log.indexOf(u"计数已写入数据库"_s));
}

QTEST_MAIN(TestBadDayFiles)
#include "test_bad_day_files.moc"
