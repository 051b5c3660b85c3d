/*
 * Keeps refresh plans (table data) and per-day totals (table num) in an SQLite file through one
 * named Qt connection per PlanStore. OpenPlanStore must succeed first; before that, and after a
 * failed open, every method returns an empty result, zero or false. Writes go through exec, which
 * binds each value, refuses any value holding a single quote, and counts its own successful
 * statements in m_ownWrites, which changeCounter joins with SQLite's data_version. Day texts come
 * from the injected Clock through TodayDateText, so a plan's count and the daily total start again
 * when that text changes.
 */
#include "plans/plan_store.h"

#include "common/clock.h"
#include "common/text_helpers.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace {

// Qt registers connections by name across the process; the serial gives each store its own name,
// and being atomic it stays distinct for stores made on different threads.
QAtomicInt connectionSerial;

// The quote check that exec and ReplacePlan both apply before any statement runs.
bool hasQuote(const QList<QString>& values)
{
    for (const QString& v : values) {
        if (v.contains(u'\''))
            return true;
    }
    return false;
}

// A NULL column reads as empty text, so callers see no difference between NULL and an empty value.
QString field(const QSqlQuery& query, const char* name)
{
    const QVariant v = query.value(QString::fromLatin1(name));
    return v.isNull() ? QString() : v.toString();
}

QString field(const QSqlQuery& query, int index)
{
    const QVariant v = query.value(index);
    return v.isNull() ? QString() : v.toString();
}

// Columns by position: "select *" on table data gives them in the schema's order.
RefreshPlan readPlan(const QSqlQuery& q)
{
    RefreshPlan p;
    p.nick = field(q, 0);
    p.id = field(q, 1);
    p.times = field(q, 2);
    p.sort = field(q, 3);
    p.num = field(q, 4);
    p.interval = field(q, 5);
    p.progress = field(q, 6);
    p.sort1 = field(q, 7);
    p.numall = field(q, 8);
    p.today = field(q, 9);
    p.date1 = field(q, 10);
    return p;
}

} // namespace

// The first store uses connection planstore-0, the next planstore-1.
PlanStore::PlanStore(const Clock& clock)
    : m_connection(QStringLiteral("planstore-%1").arg(connectionSerial.fetchAndAddRelaxed(1)))
    , m_clock(clock)
{
}

PlanStore::~PlanStore()
{
    // The prepared query is dropped and m_db reset before the connection is removed, since Qt
    // warns when a connection still in use is removed.
    m_loadQuery.reset();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool PlanStore::OpenPlanStore(const QString& filePath)
{
    if (!QFileInfo(filePath).isFile())
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // mode=rw: SQLite would otherwise create a missing file.
    db.setDatabaseName(QStringLiteral("file:")
                       + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(filePath).absoluteFilePath(), "/"))
                       + QStringLiteral("?mode=rw"));
    // A connection finding the file locked by another one waits up to 5000 ms before a statement
    // fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    bool ok = db.open();
    if (ok) {
        // A file that is not a database opens fine and fails at the first statement.
        QSqlQuery q(db);
        // Both tables must exist: a file holding only data counts 1 and is refused.
        ok = q.exec(QStringLiteral("select name from sqlite_master where type='table' and name in ('data','num')"));
        int tables = 0;
        while (ok && q.next())
            ++tables;
        ok = ok && tables == 2;
        q.finish();
        if (ok) {
            // A counted success must be on disk before the call returns.
            q.exec(QStringLiteral("pragma journal_mode=WAL"));
            q.finish();
            q.exec(QStringLiteral("pragma synchronous=FULL"));
            q.finish();
        }
    }
    if (!ok) {
        db.close();
        db = QSqlDatabase();
        // The failed connection is removed so a later OpenPlanStore can register the same name
        // again.
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    m_db = db;
    m_loadQuery = std::make_unique<QSqlQuery>(m_db);
    m_loadQuery->setForwardOnly(true);
    m_loadQuery->prepare(QStringLiteral("select * from data where nick=?"));
    return true;
}

bool PlanStore::isOpen() const
{
    return m_db.isOpen();
}

bool PlanStore::exec(const QString& sql, const QList<QString>& values)
{
    if (hasQuote(values) || !isOpen())
        return false;
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        return false;
    for (const QString& v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    // Any successful statement counts, even one that changed no row.
    if (ok)
        ++m_ownWrites;
    return ok;
}

RefreshPlan PlanStore::LoadPlan(const QString& nick)
{
    // A nick with a quote is refused here as exec would refuse it.
    if (nick.contains(u'\'') || !isOpen())
        return {};
    QSqlQuery& q = *m_loadQuery;
    RefreshPlan plan;
    q.bindValue(0, nick);
    if (q.exec() && q.next())
        plan = readPlan(q);
    // finish ends the reused query's read, so it holds no open cursor between calls.
    q.finish();
    // No matching row, or a row whose nick is empty, both give a default plan.
    if (plan.nick.isEmpty())
        return {};
    return plan;
}

QList<RefreshPlan> PlanStore::ListPlans()
{
    QList<RefreshPlan> plans;
    if (!isOpen())
        return plans;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("select * from data"))) {
        while (q.next())
            plans.append(readPlan(q));
    }
    return plans;
}

void PlanStore::DeletePlan(const QString& nick)
{
    exec(QStringLiteral("delete from data where nick=?"), {nick});
}

bool PlanStore::InsertPlan(const RefreshPlan& plan)
{
    // progress, today and date1 are not set, so they take the table's defaults.
    return exec(QStringLiteral("insert into data (nick,id,times,sort,num,interval,sort1,numall) values (?,?,?,?,?,?,?,?)"),
                {plan.nick, plan.id, plan.times, plan.sort, plan.num, plan.interval, plan.sort1, plan.numall});
}

bool PlanStore::ReplacePlan(const RefreshPlan& plan)
{
    const QList<QString> values = {plan.nick, plan.id, plan.times, plan.sort, plan.num, plan.interval, plan.sort1, plan.numall};
    if (hasQuote(values) || !isOpen())
        return false;
    // Both exec calls run inside the transaction; each still raises m_ownWrites even when the
    // transaction is rolled back.
    if (!m_db.transaction())
        return false;
    const bool ok = exec(QStringLiteral("delete from data where nick=?"), {plan.nick})
        && exec(QStringLiteral("insert into data (nick,id,times,sort,num,interval,sort1,numall) values (?,?,?,?,?,?,?,?)"), values);
    if (ok && m_db.commit())
        return true;
    m_db.rollback();
    return false;
}

bool PlanStore::SavePlanProgress(const QString& nick, const QString& progress)
{
    return exec(QStringLiteral("update data set progress=? where nick=?"), {progress, nick});
}

int PlanStore::IncrementPlanToday(const QString& nick)
{
    QString today;
    QString date1;
    if (!nick.contains(u'\'') && isOpen()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (q.prepare(QStringLiteral("select * from data where nick=?"))) {
            q.addBindValue(nick);
            if (q.exec() && q.next()) {
                today = field(q, "today");
                date1 = field(q, "date1");
            }
        }
    }
    // With date1 equal to today and today "4" the result is 5; with another date it is 1. Both
    // columns are rewritten, and with no row the update changes nothing while 1 is still returned.
    const int count = (date1 == TodayDateText(m_clock)) ? NumberFromText(today) + 1 : 1;
    exec(QStringLiteral("update data set today=?,date1=? where nick=?"),
         {QString::number(count), TodayDateText(m_clock), nick});
    return count;
}

void PlanStore::IncrementDailyTotal()
{
    const QString day = TodayDateText(m_clock);
    QString date1;
    int num = 0;
    if (isOpen()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (q.prepare(QStringLiteral("select * from num where date1=?"))) {
            q.addBindValue(day);
            if (q.exec() && q.next()) {
                date1 = field(q, "date1");
                num = NumberFromText(field(q, "num"));
            }
        }
    }
    // An empty date1 means no row for today was found, so a new row starts at 1.
    if (!date1.isEmpty())
        exec(QStringLiteral("update num set num=? where date1=?"), {QString::number(num + 1), day});
    else
        exec(QStringLiteral("insert into num (date1,num) values (?,?)"), {day, QStringLiteral("1")});
}

int PlanStore::ReadDailyTotal()
{
    if (!isOpen())
        return 0;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    int total = 0;
    if (q.prepare(QStringLiteral("select * from num where date1=?"))) {
        q.addBindValue(TodayDateText(m_clock));
        if (q.exec() && q.next())
            total = NumberFromText(field(q, "num"));
    }
    // No row for today, or a failed query, reads as 0.
    return total;
}

qint64 PlanStore::changeCounter()
{
    if (!isOpen())
        return 0;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    qint64 version = 0;
    if (q.exec(QStringLiteral("pragma data_version")) && q.next())
        version = q.value(0).toLongLong();
    // data_version ignores this connection's own commits; count those separately.
    return (version << 32) + m_ownWrites;
}

QHash<QString, int> PlanStore::ReadDayTotals(const QStringList& days)
{
    QHash<QString, int> totals;
    if (!isOpen() || days.isEmpty())
        return totals;
    QStringList marks;
    // One placeholder per day: three days give "in (?,?,?)".
    marks.fill(QStringLiteral("?"), days.size());
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select date1,num from num where date1 in (") + marks.join(u',') + u')'))
        return totals;
    for (const QString& day : days)
        q.addBindValue(day);
    if (q.exec()) {
        // The first row of a day, as ReadDailyTotal reads it.
        while (q.next()) {
            const QString day = field(q, 0);
            if (!totals.contains(day))
                totals.insert(day, NumberFromText(field(q, 1)));
        }
    }
    return totals;
}
