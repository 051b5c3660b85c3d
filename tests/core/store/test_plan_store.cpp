/*
 * Exercises PlanStore, which keeps refresh plans in the data table and daily totals in the num
 * table of an SQLite file, and CountJournal, the file that keeps counts the database refused. init
 * gives each slot a fresh data directory, a FakeClock fixed at 2015-03-05 08:00 and an opened
 * store, and cleanup drops them. rawRows reads the file through a separate connection to see what
 * is on disk, and also runs raw statements that set up or disturb the file. The slots cover
 * refusing files that are not plan databases, round trips, replace as one transaction, quote
 * refusal and per-day counters keyed by the clock's date. They also cover change counters, writes
 * kept while the file refuses them, retries under a lock, and replaying the journal after a kill.
 */
#include "core/store/count_journal.h"
#include "core/store/plan_store.h"
#include "support/fake_clock.h"
#include "support/store_refusal.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <optional>
#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

// num, interval, progress, today and date1 are left empty; emptyValuesAreStoredAsEmptyText relies
// on that.
RefreshPlan makePlan(const QString& nick, const QString& ids = QStringLiteral("101,102"))
{
    RefreshPlan p;
    p.nick = nick;
    p.id = ids;
    p.times = QStringLiteral("08:00,08:30");
    p.sort = QStringLiteral("1");
    p.sort1 = QStringLiteral("2");
    p.numall = QStringLiteral("4");
    return p;
}

// Reads a table straight from the file, past the store, to see what is really on disk.
QList<QStringList> rawRows(const QString& path, const QString& sql)
{
    QList<QStringList> rows;
    {
        // The separate "raw" connection keeps these reads apart from the store's own connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // Statements such as create, insert or update return no rows and give an empty list.
        q.exec(sql);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return rows;
}

} // namespace

class TestPlanStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openRefusesWhatIsNotAPlanDatabase_data();
    void openRefusesWhatIsNotAPlanDatabase();
    void loadPlanOfMissingNameIsEmpty();
    void insertLeavesProgressTodayDateNull();
    void insertThenLoadRoundTrips();
    void savingTwiceKeepsOneRow();
    void deleteRemovesEveryRowOfTheName();
    void replaceKeepsOldRowWhenInsertFails();
    void placeholderTextInValuesIsStoredAsIs();
    void quotesAreRefused_data();
    void quotesAreRefused();
    void savePlanProgress();
    void incrementPlanTodayAcrossDays();
    void incrementPlanTodayWithoutRow();
    void dailyTotals();
    void nullsReadAsEmptyText();
    void changeCounterMovesOnEveryWrite();
    void planChangeCounter_data();
    void planChangeCounter();
    void emptyValuesAreStoredAsEmptyText();
    void columnsAreReadByName();
    void quotedNameCanBeDeleted();
    void writesKeptWhileFileRefusesThem_data();
    void writesKeptWhileFileRefusesThem();
    void savingWaitsForALockWithEventsHandled();
    void keptCountsSurviveAKill_data();
    void keptCountsSurviveAKill();
    void journalLinesThatDoNotRead_data();
    void journalLinesThatDoNotRead();

private:
    std::unique_ptr<TempDataDir> m_dir;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<PlanStore> m_store;
};

void TestPlanStore::init()
{
    m_dir = std::make_unique<TempDataDir>();
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2015, 3, 5), QTime(8, 0)));
    m_store = std::make_unique<PlanStore>(*m_clock);
    // The default TempDataDir provides a database path that OpenPlanStore accepts.
    QVERIFY(m_store->OpenPlanStore(m_dir->databasePath()));
}

void TestPlanStore::cleanup()
{
    // The store is dropped first, then the clock it was built with, then the directory holding its
    // file.
    m_store.reset();
    m_clock.reset();
    m_dir.reset();
}

void TestPlanStore::openRefusesWhatIsNotAPlanDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("garbage file") << QStringLiteral("garbage");
    QTest::newRow("empty file") << QStringLiteral("empty");
    QTest::newRow("table num missing") << QStringLiteral("no-num");
    QTest::newRow("folder instead of file") << QStringLiteral("folder");
}

void TestPlanStore::openRefusesWhatIsNotAPlanDatabase()
{
    QFETCH(QString, kind);
    // With false, no database exists at the path, as the missing case checks, so each kind builds
    // its own content there.
    TempDataDir dir(false);
    const QString path = dir.databasePath();
    if (kind == QLatin1String("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("empty")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("no-num")) {
        // This makes a valid SQLite file with a data table but no num table.
        rawRows(path, QStringLiteral("create table data (nick text)"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    PlanStore store(*m_clock);
    QVERIFY(!store.OpenPlanStore(path));
    QVERIFY(!store.isOpen());
    // A refused open must not leave a new file behind.
    if (kind == QLatin1String("missing"))
        QVERIFY2(!QFile::exists(path), "opening must never create the file");
    // A store that failed to open reads an empty plan and a zero total, and its inserts fail.
    QCOMPARE(store.LoadPlan(QStringLiteral("x")), RefreshPlan());
    QCOMPARE(store.ReadDailyTotal(), 0);
    QVERIFY(!store.InsertPlan(makePlan(QStringLiteral("x"))));
}

void TestPlanStore::loadPlanOfMissingNameIsEmpty()
{
    QCOMPARE(m_store->LoadPlan(QStringLiteral("无此方案")), RefreshPlan());
}

void TestPlanStore::insertLeavesProgressTodayDateNull()
{
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("早间"))));
    // InsertPlan writes nothing to progress, today or date1, so they stay NULL on disk.
    const auto rows = rawRows(m_dir->databasePath(), QStringLiteral("select progress, today, date1 from data"));
    QCOMPARE(rows,
        (QList<QStringList> { { QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("<null>") } }));
    // A NULL today is read back as the empty text.
    QCOMPARE(m_store->ListPlans().value(0).today, QString());
}

void TestPlanStore::insertThenLoadRoundTrips()
{
    RefreshPlan plan = makePlan(QStringLiteral("早间出售"), QStringLiteral("1001,100"));
    plan.sort = QStringLiteral("2");
    // The leading space in num is kept as is.
    plan.num = QStringLiteral(" 3");
    // 1440 copies of "08:00" make a times text of 8639 characters that must round-trip whole.
    plan.times = QStringList(1440, QStringLiteral("08:00")).join(u',');
    QVERIFY(m_store->InsertPlan(plan));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("早间出售")), plan);
    QCOMPARE(m_store->ListPlans(), QList<RefreshPlan> { plan });
}

void TestPlanStore::savingTwiceKeepsOneRow()
{
    const RefreshPlan plan = makePlan(QStringLiteral("a"));
    // ReplacePlan deletes the rows of the name and inserts the plan, so saving twice still leaves
    // one row.
    QVERIFY(m_store->ReplacePlan(plan));
    QVERIFY(m_store->ReplacePlan(plan));
    QCOMPARE(m_store->ListPlans().size(), 1);
}

void TestPlanStore::deleteRemovesEveryRowOfTheName()
{
    // Older files may hold two rows of one name.
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("dup"))));
    // InsertPlan does not check the name, so two rows named dup exist here.
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("dup"))));
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("other"))));
    m_store->DeletePlan(QStringLiteral("dup"));
    const QList<RefreshPlan> left = m_store->ListPlans();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().nick, QStringLiteral("other"));
}

void TestPlanStore::replaceKeepsOldRowWhenInsertFails()
{
    const RefreshPlan old = makePlan(QStringLiteral("keep"));
    QVERIFY(m_store->InsertPlan(old));
    RefreshPlan broken = old;
    // The quote is refused before any change is made, so the old row stays.
    broken.id = QStringLiteral("10'1");
    QVERIFY(!m_store->ReplacePlan(broken));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("keep")), old);

    // A failure inside the transaction (not caught before it) rolls the delete back too.
    rawRows(m_dir->databasePath(),
        QStringLiteral("create trigger refuse before insert on data when new.id = 'boom' "
                       "begin select raise(abort, 'refused'); end"));
    // The trigger aborts the insert after ReplacePlan's delete has run, so only a rollback of the
    // whole transaction brings the old row back.
    broken.id = QStringLiteral("boom");
    QVERIFY(!m_store->ReplacePlan(broken));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("keep")), old);
}

void TestPlanStore::placeholderTextInValuesIsStoredAsIs()
{
    // Bracketed text in the name and values is stored literally, not replaced.
    RefreshPlan plan = makePlan(QStringLiteral("a[id]"), QStringLiteral("[nick]"));
    plan.times = QStringLiteral("[times]");
    QVERIFY(m_store->InsertPlan(plan));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("a[id]")), plan);
    QVERIFY(m_store->SavePlanProgress(QStringLiteral("a[id]"), QStringLiteral("[progress]")));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("a[id]")).progress, QStringLiteral("[progress]"));
}

void TestPlanStore::quotesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("nick") << QStringLiteral("nick");
    QTest::newRow("id") << QStringLiteral("id");
    QTest::newRow("times") << QStringLiteral("times");
}

void TestPlanStore::quotesAreRefused()
{
    QFETCH(QString, field);
    RefreshPlan plan = makePlan(QStringLiteral("q"));
    if (field == QLatin1String("nick"))
        plan.nick = QStringLiteral("it's");
    else if (field == QLatin1String("id"))
        plan.id = QStringLiteral("1'2");
    else
        plan.times = QStringLiteral("08:00'");
    // A quote in nick, id or times refuses the insert, and nothing is written.
    QVERIFY(!m_store->InsertPlan(plan));
    QVERIFY(m_store->ListPlans().isEmpty());
    QCOMPARE(m_store->LoadPlan(QStringLiteral("it's")), RefreshPlan());
    // As with a missing row, incrementing a name that has no row gives 1.
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("it's")), 1);
}

void TestPlanStore::savePlanProgress()
{
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("p"))));
    QVERIFY(m_store->SavePlanProgress(QStringLiteral("p"), QStringLiteral("102")));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("p")).progress, QStringLiteral("102"));
    // A quoted progress is refused, and the last saved progress stays.
    QVERIFY(!m_store->SavePlanProgress(QStringLiteral("p"), QStringLiteral("1'")));
    QCOMPARE(m_store->LoadPlan(QStringLiteral("p")).progress, QStringLiteral("102"));
}

void TestPlanStore::incrementPlanTodayAcrossDays()
{
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("p"))));
    // today counts up per plan and per date, and date1 takes the clock's date in the form shown.
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 1);
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 2);
    RefreshPlan stored = m_store->LoadPlan(QStringLiteral("p"));
    QCOMPARE(stored.today, QStringLiteral("2"));
    QCOMPARE(stored.date1, QStringLiteral("2015年3月5日"));

    // One second into the next day, the count restarts at 1 and date1 moves to the new date.
    m_clock->set(QDateTime(QDate(2015, 3, 6), QTime(0, 0, 1)));
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 1);
    stored = m_store->LoadPlan(QStringLiteral("p"));
    QCOMPARE(stored.today, QStringLiteral("1"));
    QCOMPARE(stored.date1, QStringLiteral("2015年3月6日"));
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 2);
}

void TestPlanStore::incrementPlanTodayWithoutRow()
{
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("gone")), 1);
    // Without a row, each increment gives 1 again and no row is created.
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("gone")), 1);
    QVERIFY(m_store->ListPlans().isEmpty());
}

void TestPlanStore::dailyTotals()
{
    QCOMPARE(m_store->ReadDailyTotal(), 0);
    // Each call adds 1 to the num row of today's date, so three calls give 3 on a single row.
    m_store->IncrementDailyTotal();
    m_store->IncrementDailyTotal();
    m_store->IncrementDailyTotal();
    QCOMPARE(m_store->ReadDailyTotal(), 3);
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select date1, num from num")),
        (QList<QStringList> { { QStringLiteral("2015年3月5日"), QStringLiteral("3") } }));

    m_clock->set(QDateTime(QDate(2015, 3, 6), QTime(0, 0)));
    // The next date reads 0 until it is first incremented.
    QCOMPARE(m_store->ReadDailyTotal(), 0);
    m_store->IncrementDailyTotal();
    QCOMPARE(m_store->ReadDailyTotal(), 1);

    // A store reopened on the same file sees the counts: they were on disk at once.
    PlanStore second(*m_clock);
    // A second store on the same file reads 1, so each increment reached the file at once.
    QVERIFY(second.OpenPlanStore(m_dir->databasePath()));
    QCOMPARE(second.ReadDailyTotal(), 1);
}

void TestPlanStore::nullsReadAsEmptyText()
{
    // Only nick is set, so every other column is NULL; the plan reads them as empty text.
    rawRows(m_dir->databasePath(), QStringLiteral("insert into data (nick) values ('bare')"));
    // A NULL daily num reads as 0, and incrementing it gives 1.
    rawRows(m_dir->databasePath(), QStringLiteral("insert into num (date1, num) values ('2015年3月5日', NULL)"));
    RefreshPlan expected;
    expected.nick = QStringLiteral("bare");
    QCOMPARE(m_store->LoadPlan(QStringLiteral("bare")), expected);
    QCOMPARE(m_store->ReadDailyTotal(), 0);
    m_store->IncrementDailyTotal();
    QCOMPARE(m_store->ReadDailyTotal(), 1);
}

void TestPlanStore::changeCounterMovesOnEveryWrite()
{
    const qint64 before = m_store->changeCounter();
    // Reading the counter twice with no write between gives the same value.
    QCOMPARE(m_store->changeCounter(), before);
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("c"))));
    const qint64 afterOwn = m_store->changeCounter();
    QVERIFY(afterOwn != before);
    // A write by another connection (another program on the same file) counts too.
    rawRows(m_dir->databasePath(), QStringLiteral("update data set id='9' where nick='c'"));
    // An update made through another connection also moves the counter.
    QVERIFY(m_store->changeCounter() != afterOwn);
}

void TestPlanStore::planChangeCounter_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("moves");

    QTest::newRow("plan saved") << QStringLiteral("replace") << true;
    QTest::newRow("plan added") << QStringLiteral("insert") << true;
    QTest::newRow("plan deleted") << QStringLiteral("delete") << true;
    QTest::newRow("another program's write") << QStringLiteral("other") << true;
    QTest::newRow("progress") << QStringLiteral("progress") << false;
    QTest::newRow("counts") << QStringLiteral("counts") << false;
}

// The run loop rereads every plan when it moves: a plan changed anywhere moves it, the
// loop's own progress and counts do not.
void TestPlanStore::planChangeCounter()
{
    QFETCH(QString, write);
    QFETCH(bool, moves);

    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("c"))));
    const qint64 before = m_store->planChangeCounter();
    QCOMPARE(m_store->planChangeCounter(), before);
    if (write == u"replace")
        QVERIFY(m_store->ReplacePlan(makePlan(QStringLiteral("c"), QStringLiteral("103"))));
    else if (write == u"insert")
        QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("d"))));
    else if (write == u"delete")
        m_store->DeletePlan(QStringLiteral("c"));
    else if (write == u"other")
        rawRows(m_dir->databasePath(), QStringLiteral("update data set id='9' where nick='c'"));
    else if (write == u"progress")
        QVERIFY(m_store->SavePlanProgress(QStringLiteral("c"), QStringLiteral("102")));
    else {
        // Daily totals and a plan's today are both counts, and neither moves the plan counter.
        m_store->IncrementDailyTotal();
        m_store->IncrementPlanToday(QStringLiteral("c"));
    }
    QCOMPARE(m_store->planChangeCounter() != before, moves);
}

void TestPlanStore::emptyValuesAreStoredAsEmptyText()
{
    // A fixed-point plan has no count, and the interval is never kept: both are the
    // empty text in the file, as its readers expect, not NULL.
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("定点"))));
    // num and interval come back as "" rather than "<null>".
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select num, interval from data")),
        (QList<QStringList> { { QStringLiteral(""), QStringLiteral("") } }));
    // A null QString progress is also written as the empty text.
    QVERIFY(m_store->SavePlanProgress(QStringLiteral("定点"), QString()));
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select progress from data")),
        (QList<QStringList> { { QStringLiteral("") } }));
}

void TestPlanStore::columnsAreReadByName()
{
    TempDataDir dir(false);
    const QString path = dir.databasePath();
    // The columns are created in an unusual order, so reading them by position would mix them up.
    rawRows(path,
        QStringLiteral("create table data (date1 text, today text, numall text, sort1 text, progress text, "
                       "interval text, num text, sort text, times text, id text, nick text)"));
    rawRows(path, QStringLiteral("create table num (num text, date1 text)"));
    // The values are positional, in the column order of the create statement.
    rawRows(path,
        QStringLiteral("insert into data values ('2015年3月5日','7','4','2','102','','3','2','08:00','101,102','旧')"));
    rawRows(path, QStringLiteral("insert into num values ('9','2015年3月5日')"));
    PlanStore store(*m_clock);
    QVERIFY(store.OpenPlanStore(path));

    RefreshPlan expected;
    expected.nick = QStringLiteral("旧");
    expected.id = QStringLiteral("101,102");
    expected.times = QStringLiteral("08:00");
    expected.sort = QStringLiteral("2");
    expected.num = QStringLiteral("3");
    expected.interval = QStringLiteral("");
    expected.progress = QStringLiteral("102");
    expected.sort1 = QStringLiteral("2");
    expected.numall = QStringLiteral("4");
    expected.today = QStringLiteral("7");
    expected.date1 = QStringLiteral("2015年3月5日");
    QCOMPARE(store.LoadPlan(QStringLiteral("旧")), expected);
    QCOMPARE(store.ListPlans(), QList<RefreshPlan> { expected });
    QCOMPARE(store.ReadDailyTotal(), 9);
    // The stored today of 7 goes up to 8, because date1 matches the clock's date.
    QCOMPARE(store.IncrementPlanToday(QStringLiteral("旧")), 8);
}

void TestPlanStore::quotedNameCanBeDeleted()
{
    // A file made by hand may hold a name with a quote; the list's delete must remove it.
    rawRows(m_dir->databasePath(), QStringLiteral("insert into data (nick) values ('it''s')"));
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("other"))));
    m_store->DeletePlan(QStringLiteral("it's"));
    const QList<RefreshPlan> left = m_store->ListPlans();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().nick, QStringLiteral("other"));
}

void TestPlanStore::writesKeptWhileFileRefusesThem_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("toldAtOnce");
    // Read-only and failing files report false on the first refused write; a locked file does not
    // report that at once.
    QTest::newRow("read-only") << Refusal::ReadOnly << true;
    QTest::newRow("writes fail") << Refusal::Failing << true;
    // A short lock is waited out without a word; a long one is told.
    QTest::newRow("locked") << Refusal::Locked << false;
}

void TestPlanStore::writesKeptWhileFileRefusesThem()
{
    QFETCH(Refusal, refusal);
    QFETCH(bool, toldAtOnce);
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("p"))));
    m_store->IncrementDailyTotal();
    QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 1);
    QList<bool> told;
    // The handler gets false when writes start to be refused and true once the kept writes are
    // saved.
    m_store->setWriteStateHandler([&told](bool saved) { told.append(saved); });

    {
        // The refusal is set on the store's own connection and lasts until end is called or the
        // scope closes.
        StoreRefusal fault(refusal, m_dir->databasePath(), m_store->connectionName());
        const qint64 before = m_store->changeCounter();
        m_store->IncrementDailyTotal();
        // 1 before the refusal plus one kept increment gives 2, read from memory.
        QCOMPARE(m_store->ReadDailyTotal(), 2);
        QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 2);
        // Progress saves fail, but each value is kept and the latest, 102, wins.
        QVERIFY(!m_store->SavePlanProgress(QStringLiteral("p"), QStringLiteral("101")));
        QVERIFY(!m_store->SavePlanProgress(QStringLiteral("p"), QStringLiteral("102")));
        m_store->IncrementDailyTotal();
        QCOMPARE(m_store->IncrementPlanToday(QStringLiteral("p")), 3);
        QVERIFY(m_store->hasPendingWrites());
        QCOMPARE(told, toldAtOnce ? QList<bool> { false } : QList<bool> {});
        // Six fake seconds pass the waiting time, so even the lock is now reported, with a single
        // false.
        m_clock->advance(6000);
        QVERIFY(!m_store->flushPendingWrites());
        QCOMPARE(told, QList<bool> { false });
        QVERIFY(m_store->writesRefused());

        // Readers see the kept writes; the run loop's cache sees a change.
        QVERIFY(m_store->changeCounter() != before);
        QCOMPARE(m_store->ReadDailyTotal(), 3);
        const RefreshPlan plan = m_store->LoadPlan(QStringLiteral("p"));
        QCOMPARE(plan.today, QStringLiteral("3"));
        QCOMPARE(plan.progress, QStringLiteral("102"));
        QCOMPARE(m_store->ListPlans().value(0), plan);
        fault.end();
    }
    // After the refusal ends the file still holds 1, because kept writes reach it only on flush.
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select num from num")),
        (QList<QStringList> { { QStringLiteral("1") } }));

    // The flush writes every kept change and reports true once.
    QVERIFY(m_store->flushPendingWrites());
    QCOMPARE(told, (QList<bool> { false, true }));
    QVERIFY(!m_store->hasPendingWrites());
    // A flush with nothing pending succeeds and reports nothing more, as the last check confirms.
    QVERIFY(m_store->flushPendingWrites());
    // Every count once, in order, and the latest progress.
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select date1, num from num")),
        (QList<QStringList> { { QStringLiteral("2015年3月5日"), QStringLiteral("3") } }));
    // today is 3 and progress is the latest kept value.
    QCOMPARE(rawRows(m_dir->databasePath(), QStringLiteral("select today, progress from data")),
        (QList<QStringList> { { QStringLiteral("3"), QStringLiteral("102") } }));
    QCOMPARE(told, (QList<bool> { false, true }));
}

void TestPlanStore::savingWaitsForALockWithEventsHandled()
{
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("p"))));
    RefreshPlan changed = makePlan(QStringLiteral("p"), QStringLiteral("9"));
    // A person's save, as the editor makes it; the test waits for its answer.
    const auto save = [this](const RefreshPlan& plan) {
        QObject editor;
        std::optional<bool> saved;
        // retryWhileBusy takes a context object, the write to repeat and a callback for the final
        // result; the test waits up to 20 seconds for that result.
        m_store->retryWhileBusy(
            &editor, [&] { return m_store->ReplacePlan(plan); }, [&](bool ok) { saved = ok; });
        return QTest::qWaitFor([&] { return saved.has_value(); }, 20000) && *saved;
    };
    {
        // Let go after a while: the save waits for it, events handled meanwhile.
        StoreRefusal lock(Refusal::Locked, m_dir->databasePath(), m_store->connectionName());
        int waits = 0;
        // Each wait on the fake clock is counted, and the lock ends at the tenth, so the retried
        // save then succeeds.
        m_clock->setOnWait([&] {
            if (++waits == 10)
                lock.end();
        });
        // A direct save under the lock fails at once without retrying.
        QVERIFY(!m_store->ReplacePlan(changed));
        QVERIFY(save(changed));
        QCOMPARE(waits, 10);
        m_clock->setOnWait({});
    }
    QCOMPARE(m_store->LoadPlan(QStringLiteral("p")).id, QStringLiteral("9"));
    {
        // Never let go: the save gives up after a few seconds and the old row stays.
        StoreRefusal lock(Refusal::Locked, m_dir->databasePath(), m_store->connectionName());
        const QDateTime start = m_clock->now();
        // Under a lock held throughout, the retries give up after between 5 and 6 fake seconds.
        QVERIFY(!save(makePlan(QStringLiteral("p"), QStringLiteral("10"))));
        QVERIFY(start.msecsTo(m_clock->now()) >= 5000);
        QVERIFY(start.msecsTo(m_clock->now()) < 6000);
        lock.end();
    }
    QCOMPARE(m_store->LoadPlan(QStringLiteral("p")).id, QStringLiteral("9"));
}

void TestPlanStore::keptCountsSurviveAKill_data()
{
    // Uses the same refusal rows as writesKeptWhileFileRefusesThem.
    writesKeptWhileFileRefusesThem_data();
}

// Twelve refreshes counted while the file refused them, then the program killed (its store
// gone without writing them) and started again: all twelve are counted, once, however
// often the journal is replayed, also when the kill came between the store taking them and
// the journal being emptied.
void TestPlanStore::keptCountsSurviveAKill()
{
    QFETCH(Refusal, refusal);
    const QString journal = m_dir->dataDir() + QStringLiteral("/counts.journal");
    QVERIFY(m_store->InsertPlan(makePlan(QStringLiteral("p"))));
    // With a journal attached, kept writes are also recorded in this file.
    QVERIFY(m_store->useJournal(journal));
    {
        StoreRefusal fault(refusal, m_dir->databasePath(), m_store->connectionName());
        for (int i = 0; i < 12; ++i) {
            m_store->IncrementDailyTotal();
            m_store->IncrementPlanToday(QStringLiteral("p"));
        }
        m_store->SavePlanProgress(QStringLiteral("p"), QStringLiteral("112"));
        QVERIFY(m_store->hasPendingWrites());
        // Killed: whatever a store would still do at its end is not done.
        m_store.release();
        fault.end();
    }
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The journal as the killed store left it is saved here, so it can be put back later to mimic
    // a kill before the journal was emptied.
    const QByteArray left = file.readAll();
    file.close();

    // Each start reopens the store on the file and journal, and must find all twelve counts and
    // progress 112 with nothing pending.
    const auto startAgain = [&] {
        m_store = std::make_unique<PlanStore>(*m_clock);
        QVERIFY(m_store->OpenPlanStore(m_dir->databasePath()));
        QVERIFY(m_store->useJournal(journal));
        QVERIFY(!m_store->hasPendingWrites());
        QCOMPARE(m_store->ReadDailyTotal(), 12);
        const RefreshPlan plan = m_store->LoadPlan(QStringLiteral("p"));
        QCOMPARE(plan.today, QStringLiteral("12"));
        QCOMPARE(plan.progress, QStringLiteral("112"));
    };
    startAgain();
    // A second start must not count the entries again.
    startAgain();
    // Killed right after the store took them, before the journal was emptied.
    m_store.reset();
    // The old entries are written back; the store must see they were already taken and skip them.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(left);
    file.close();
    startAgain();
    // The journal's room stays taken: a disk that fills up meanwhile still takes a day's
    // entries.
    QVERIFY(QFileInfo(journal).exists());
#if defined(Q_OS_UNIX)
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(journal).constData(), &st), 0);
    // st_blocks counts 512-byte blocks, so the space on disk must be at least ReservedBytes.
    QVERIFY2(qint64(st.st_blocks) * 512 >= CountJournal::ReservedBytes, qPrintable(QString::number(st.st_blocks)));
#endif
}

// What a killed program or a bad disk leaves in the journal: a line garbled, a line
// written twice, a last line torn off. The garbled one is passed over (not the end of the
// reading), the doubled one counts once, the torn one was never synced as written.
void TestPlanStore::journalLinesThatDoNotRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("taken");
    QTest::addColumn<QList<qint64>>("numbers");
    QTest::addColumn<qint64>("next");
    // n is the entry number, read back as Entry::number; a line counts only when it ends with a
    // newline.
    const QByteArray one = R"({"n":1,"k":1,"p":"","v":""})"
                           "\n";
    const QByteArray two = R"({"n":2,"k":2,"p":"p","v":""})"
                           "\n";
    const QByteArray three = R"({"n":3,"k":3,"p":"p","v":"112"})"
                             "\n";
    QTest::newRow("garbled line between")
        << one + "{\"n\":\xff garbage\n" + two + three << qint64(0) << QList<qint64> { 1, 2, 3 } << qint64(4);
    // A line without n is skipped like a garbled one.
    QTest::newRow("line without a number") << one
            + R"({"k":1})"
              "\n"
            + two << qint64(0) << QList<qint64> { 1, 2 }
                                           << qint64(3);
    // The doubled entry 2 is returned once.
    QTest::newRow("line written twice") << one + two + two + three << qint64(0) << QList<qint64> { 1, 2, 3 }
                                        << qint64(4);
    // The torn last line has no newline, so it is not read, and the next number is 3.
    QTest::newRow("last line torn") << one + two + three.left(10) << qint64(0) << QList<qint64> { 1, 2 } << qint64(3);
    // With 2 taken, entries numbered up to 2 are not returned, and only 3 is left.
    QTest::newRow("some already taken") << one + "garbage\n" + two + three << qint64(2) << QList<qint64> { 3 }
                                        << qint64(4);
}

void TestPlanStore::journalLinesThatDoNotRead()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, taken);
    QFETCH(QList<qint64>, numbers);
    QFETCH(qint64, next);
    const QString path = m_dir->dataDir() + QStringLiteral("/lines.journal");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A NUL byte follows the content, so the reader meets bytes after the last line that do
        // not form one.
        file.write(content + '\0');
    }
    CountJournal journal(path);
    // open takes the highest entry number already applied.
    QVERIFY(journal.open(taken));
    QList<qint64> read;
    for (const CountJournal::Entry& entry : journal.entries())
        read.append(entry.number);
    QCOMPARE(read, numbers);
    // The next entry is numbered after every number seen, and goes after the last whole line.
    CountJournal::Entry added { 0, 1, QString(), QString() };
    QVERIFY(journal.append(added));
    QCOMPARE(added.number, next);
    // Read again, the file holds the entry just added after the others.
    CountJournal again(path);
    QVERIFY(again.open(taken));
    // The new entry is read back after the surviving ones, with the number append gave it.
    QCOMPARE(again.entries().size(), numbers.size() + 1);
    QCOMPARE(again.entries().last().number, next);
}

QTEST_GUILESS_MAIN(TestPlanStore)
#include "test_plan_store.moc"
