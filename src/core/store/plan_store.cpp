#include "core/store/plan_store.h"

#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/store/count_journal.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <array>
#include <utility>

namespace {

QAtomicInt connectionSerial;

// SQLite's own wait for a lock, per statement. Short, so that a lock held by another
// program never stalls the window: longer waits happen between statements, with events
// handled (the user's writes) or not at all (the run loop's, which are kept).
constexpr int kBusyTimeoutMs = 10;
// How long the user's writes wait for a lock, and how long the run loop's writes may stay
// unwritten because of one before the user is told.
constexpr int kBusyPatienceMs = 5000;
constexpr int kBusyRetryMs = 50;

bool hasQuote(const QList<QString>& values)
{
    for (const QString& v : values) {
        if (v.contains(u'\''))
            return true;
    }
    return false;
}

QString field(const QSqlQuery& query, int index)
{
    if (index < 0)
        return QString();
    const QVariant v = query.value(index);
    return v.isNull() ? QString() : v.toString();
}

QString field(const QSqlQuery& query, const char* name)
{
    return field(query, query.record().indexOf(QString::fromLatin1(name)));
}

constexpr std::array<std::pair<const char*, QString RefreshPlan::*>, 11> kPlanColumns { {
    { "nick", &RefreshPlan::nick },
    { "id", &RefreshPlan::id },
    { "times", &RefreshPlan::times },
    { "sort", &RefreshPlan::sort },
    { "num", &RefreshPlan::num },
    { "interval", &RefreshPlan::interval },
    { "progress", &RefreshPlan::progress },
    { "sort1", &RefreshPlan::sort1 },
    { "numall", &RefreshPlan::numall },
    { "today", &RefreshPlan::today },
    { "date1", &RefreshPlan::date1 },
} };

// By column name: a file whose table was made with the columns in another order must
// not swap fields.
RefreshPlan readPlan(const QSqlQuery& q)
{
    const QSqlRecord record = q.record();
    RefreshPlan p;
    for (const auto& [name, member] : kPlanColumns)
        p.*member = field(q, record.indexOf(QString::fromLatin1(name)));
    return p;
}

bool isBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == u"5" || code == u"6"; // SQLITE_BUSY, SQLITE_LOCKED
}

} // namespace

PlanStore::PlanStore(Clock& clock)
    : m_connection(QStringLiteral("planstore-%1").arg(connectionSerial.fetchAndAddRelaxed(1)))
    , m_clock(clock)
{ }

PlanStore::~PlanStore()
{
    // A last chance for counts kept while the file refused them.
    m_onWriteState = nullptr;
    m_onWriteKept = nullptr;
    flushPendingWrites();
    m_loadQuery.reset();
    m_versionQuery.reset();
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
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    bool ok = db.open();
    if (ok) {
        // A file that is not a database opens fine and fails at the first statement.
        QSqlQuery q(db);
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
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    m_db = db;
    m_loadQuery = std::make_unique<QSqlQuery>(m_db);
    m_loadQuery->setForwardOnly(true);
    m_loadQuery->prepare(QStringLiteral("select * from data where nick=?"));
    m_versionQuery = std::make_unique<QSqlQuery>(m_db);
    m_versionQuery->setForwardOnly(true);
    m_versionQuery->prepare(QStringLiteral("pragma data_version"));
    return true;
}

bool PlanStore::isOpen() const
{
    return m_db.isOpen();
}

void PlanStore::noteFailure(const QSqlError& error)
{
    m_lastFailureBusy = isBusy(error);
}

bool PlanStore::exec(const QString& sql, const QList<QString>& values, bool refuseQuotes)
{
    m_lastFailureBusy = false;
    if ((refuseQuotes && hasQuote(values)) || !isOpen())
        return false;
    QSqlQuery q(m_db);
    if (!q.prepare(sql)) {
        noteFailure(q.lastError());
        return false;
    }
    // The statements put every value in quotes, so an empty value is stored as the
    // empty text; QtSql would bind a null QString as NULL.
    for (const QString& v : values)
        q.addBindValue(v.isNull() ? QStringLiteral("") : v);
    const bool ok = q.exec();
    if (ok)
        ++m_ownWrites;
    else
        noteFailure(q.lastError());
    return ok;
}

void PlanStore::retryWhileBusy(QObject* context, std::function<bool()> write, std::function<void(bool)> done)
{
    retrySince(m_clock.now(), context, std::move(write), std::move(done));
}

void PlanStore::retrySince(
    const QDateTime& start, QObject* context, std::function<bool()> write, std::function<void(bool)> done)
{
    if (write()) {
        done(true);
        return;
    }
    if (!m_lastFailureBusy || start.msecsTo(m_clock.now()) >= kBusyPatienceMs) {
        done(false);
        return;
    }
    m_clock.callAfter(
        context, kBusyRetryMs, [this, start, context, write = std::move(write), done = std::move(done)]() mutable {
            retrySince(start, context, std::move(write), std::move(done));
        });
}

RefreshPlan PlanStore::LoadPlan(const QString& nick)
{
    if (nick.contains(u'\'') || !isOpen())
        return {};
    QSqlQuery& q = *m_loadQuery;
    RefreshPlan plan;
    q.bindValue(0, nick);
    if (q.exec() && q.next())
        plan = readPlan(q);
    q.finish();
    if (plan.nick.isEmpty())
        return {};
    applyPending(plan);
    return plan;
}

QList<RefreshPlan> PlanStore::ListPlans()
{
    QList<RefreshPlan> plans;
    ForEachPlan([&plans](const RefreshPlan& plan) { plans.append(plan); });
    return plans;
}

bool PlanStore::ForEachPlan(const std::function<void(const RefreshPlan&)>& visit)
{
    if (!isOpen())
        return false;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from data")))
        return false;
    while (q.next()) {
        RefreshPlan plan = readPlan(q);
        applyPending(plan);
        visit(plan);
    }
    // next() ends at the last row and at a failed step alike.
    return !q.lastError().isValid();
}

bool PlanStore::DeletePlan(const QString& nick)
{
    if (!isOpen())
        return false;
    flushPendingWrites();
    ++m_planWrites;
    if (!exec(QStringLiteral("delete from data where nick=?"), { nick }, false))
        return false;
    dropPendingOf(nick);
    return true;
}

bool PlanStore::InsertPlan(const RefreshPlan& plan)
{
    const QList<QString> values
        = { plan.nick, plan.id, plan.times, plan.sort, plan.num, plan.interval, plan.sort1, plan.numall };
    if (hasQuote(values) || !isOpen())
        return false;
    flushPendingWrites();
    ++m_planWrites;
    return exec(
        QStringLiteral("insert into data (nick,id,times,sort,num,interval,sort1,numall) values (?,?,?,?,?,?,?,?)"),
        values);
}

bool PlanStore::replaceOnce(const RefreshPlan& plan, const QList<QString>& values)
{
    if (!m_db.transaction()) {
        noteFailure(m_db.lastError());
        return false;
    }
    const bool ok = exec(QStringLiteral("delete from data where nick=?"), { plan.nick })
        && exec(
            QStringLiteral("insert into data (nick,id,times,sort,num,interval,sort1,numall) values (?,?,?,?,?,?,?,?)"),
            values);
    if (ok && m_db.commit())
        return true;
    const bool busy = m_lastFailureBusy || (ok && isBusy(m_db.lastError()));
    m_db.rollback();
    m_lastFailureBusy = busy;
    return false;
}

bool PlanStore::ReplacePlan(const RefreshPlan& plan)
{
    const QList<QString> values
        = { plan.nick, plan.id, plan.times, plan.sort, plan.num, plan.interval, plan.sort1, plan.numall };
    if (hasQuote(values) || !isOpen())
        return false;
    flushPendingWrites();
    ++m_planWrites;
    if (!replaceOnce(plan, values))
        return false;
    dropPendingOf(plan.nick);
    return true;
}

bool PlanStore::SavePlanProgress(const QString& nick, const QString& progress)
{
    if (hasQuote({ nick, progress }) || !isOpen())
        return false;
    keep({ PendingWrite::Kind::Progress, nick, progress });
    return m_pending.isEmpty();
}

int PlanStore::IncrementPlanToday(const QString& nick)
{
    // No row can have this name: the count is 1 and nothing is written.
    if (nick.contains(u'\'') || !isOpen())
        return 1;
    keep({ PendingWrite::Kind::PlanToday, nick, TodayDateText(m_clock) });
    if (m_pending.isEmpty())
        return m_lastPlanCount;
    const RefreshPlan plan = LoadPlan(nick);
    return plan.nick.isEmpty() ? 1 : NumberFromText(plan.today);
}

void PlanStore::IncrementDailyTotal()
{
    if (isOpen())
        keep({ PendingWrite::Kind::DailyTotal, QString(), TodayDateText(m_clock) });
}

int PlanStore::ReadDailyTotal()
{
    if (!isOpen())
        return 0;
    const QString day = TodayDateText(m_clock);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    int total = 0;
    if (q.prepare(QStringLiteral("select * from num where date1=?"))) {
        q.addBindValue(day);
        if (q.exec() && q.next())
            total = NumberFromText(field(q, "num"));
    }
    for (const PendingWrite& write : std::as_const(m_pending)) {
        if (write.kind == PendingWrite::Kind::DailyTotal && write.value == day)
            ++total;
    }
    return total;
}

bool PlanStore::selectRow(QSqlQuery& q, const QString& sql, const QString& key)
{
    q.setForwardOnly(true);
    if (q.prepare(sql)) {
        q.addBindValue(key);
        if (q.exec())
            return true;
    }
    noteFailure(q.lastError());
    return false;
}

bool PlanStore::writeDailyTotal(const QString& day)
{
    QSqlQuery q(m_db);
    // A failed read must not pass for a missing row: that would add a second row.
    if (!selectRow(q, QStringLiteral("select * from num where date1=?"), day))
        return false;
    QString date1;
    int num = 0;
    if (q.next()) {
        date1 = field(q, "date1");
        num = NumberFromText(field(q, "num"));
    }
    q.finish();
    if (!date1.isEmpty())
        return exec(QStringLiteral("update num set num=? where date1=?"), { QString::number(num + 1), day });
    return exec(QStringLiteral("insert into num (date1,num) values (?,?)"), { day, QStringLiteral("1") });
}

bool PlanStore::writePlanToday(const QString& nick, const QString& day, int& count)
{
    QSqlQuery q(m_db);
    if (!selectRow(q, QStringLiteral("select * from data where nick=?"), nick))
        return false;
    QString today;
    QString date1;
    if (q.next()) {
        today = field(q, "today");
        date1 = field(q, "date1");
    }
    q.finish();
    count = date1 == day ? NumberFromText(today) + 1 : 1;
    return exec(QStringLiteral("update data set today=?,date1=? where nick=?"), { QString::number(count), day, nick });
}

bool PlanStore::writePending(const PendingWrite& write, int& planCount)
{
    switch (write.kind) {
    case PendingWrite::Kind::DailyTotal:
        return writeDailyTotal(write.value);
    case PendingWrite::Kind::PlanToday:
        return writePlanToday(write.nick, write.value, planCount);
    case PendingWrite::Kind::Progress:
        return exec(QStringLiteral("update data set progress=? where nick=?"), { write.value, write.nick });
    }
    return false;
}

void PlanStore::keep(const PendingWrite& write)
{
    if (write.kind == PendingWrite::Kind::Progress) {
        // Only the latest progress of a plan matters.
        m_pending.removeIf([&write](const PendingWrite& kept) {
            return kept.kind == PendingWrite::Kind::Progress && kept.nick == write.nick;
        });
    }
    m_pending.append(write);
    // Readers see the kept write at once, so cached plans are stale now.
    ++m_ownWrites;
    if (flushPendingWrites())
        return;
    if (m_journal && !m_pending.isEmpty()) {
        PendingWrite& kept = m_pending.last();
        CountJournal::Entry entry { 0, int(kept.kind), kept.nick, kept.value };
        m_journal->append(entry);
        // Numbered even when the sync failed: its line may be on the disk all the same,
        // and the store taking the write notes the number, so a replay passes it over.
        kept.number = entry.number;
    }
    if (m_onWriteKept)
        m_onWriteKept();
}

bool PlanStore::useJournal(const QString& path)
{
    if (!isOpen())
        return false;
    QSqlQuery q(m_db);
    // Without the number of the last entry taken, a replay could count entries twice:
    // the journal then stays as it is for the next start, and this run goes without it.
    if (!q.exec(QStringLiteral("pragma user_version")) || !q.next())
        return false;
    const qint64 taken = q.value(0).toLongLong();
    q.finish();
    auto journal = std::make_unique<CountJournal>(path);
    if (!journal->open(taken))
        return false;
    m_journal = std::move(journal);
    const QList<CountJournal::Entry> left = m_journal->entries();
    for (const CountJournal::Entry& entry : left) {
        if (entry.kind < int(PendingWrite::Kind::DailyTotal) || entry.kind > int(PendingWrite::Kind::Progress))
            continue;
        m_pending.append({ PendingWrite::Kind(entry.kind), entry.nick, entry.value, entry.number });
    }
    if (!left.isEmpty()) {
        ++m_ownWrites;
        if (!flushPendingWrites() && m_onWriteKept)
            m_onWriteKept();
    }
    return true;
}

bool PlanStore::flushPendingWrites()
{
    if (m_pending.isEmpty())
        return true;
    if (!isOpen())
        return false;
    // The backlog goes in as one transaction: one sync to the disk rather than one per
    // count (a long backlog would stall the window), and all of it or none.
    bool ok = m_db.transaction();
    if (!ok)
        noteFailure(m_db.lastError());
    int planCount = m_lastPlanCount;
    qint64 journaled = 0;
    for (qsizetype i = 0; ok && i < m_pending.size(); ++i) {
        int count = 1;
        ok = writePending(m_pending.at(i), count);
        if (ok && m_pending.at(i).kind == PendingWrite::Kind::PlanToday)
            planCount = count;
        journaled = qMax(journaled, m_pending.at(i).number);
    }
    // In the same transaction: the journal's entries up to here are in, and a replay after
    // a kill right after the commit skips them.
    if (ok && journaled > 0) {
        QSqlQuery mark(m_db);
        ok = mark.exec(QStringLiteral("pragma user_version=%1").arg(journaled));
        if (!ok)
            noteFailure(mark.lastError());
    }
    if (ok) {
        ok = m_db.commit();
        if (!ok)
            noteFailure(m_db.lastError());
    }
    if (!ok) {
        const bool busy = m_lastFailureBusy;
        m_db.rollback();
        m_lastFailureBusy = busy;
        const QDateTime now = m_clock.now();
        if (!m_refusedSince.isValid())
            m_refusedSince = now;
        if (!m_refused && (!busy || m_refusedSince.msecsTo(now) >= kBusyPatienceMs)) {
            m_refused = true;
            if (m_onWriteState)
                m_onWriteState(false);
        }
        return false;
    }
    m_lastPlanCount = planCount;
    m_pending.clear();
    if (m_journal && journaled > 0)
        m_journal->taken(journaled);
    settleIfFlushed();
    return true;
}

void PlanStore::settleIfFlushed()
{
    if (!m_pending.isEmpty())
        return;
    m_refusedSince = QDateTime();
    if (m_refused) {
        m_refused = false;
        if (m_onWriteState)
            m_onWriteState(true);
    }
}

void PlanStore::applyPending(RefreshPlan& plan) const
{
    for (const PendingWrite& write : m_pending) {
        if (write.nick != plan.nick)
            continue;
        if (write.kind == PendingWrite::Kind::Progress) {
            plan.progress = write.value;
        } else if (write.kind == PendingWrite::Kind::PlanToday) {
            plan.today = QString::number(plan.date1 == write.value ? NumberFromText(plan.today) + 1 : 1);
            plan.date1 = write.value;
        }
    }
}

void PlanStore::dropPendingOf(const QString& nick)
{
    // The row was deleted or made afresh: what was kept for the old one no longer applies.
    m_pending.removeIf(
        [&nick](const PendingWrite& kept) { return kept.kind != PendingWrite::Kind::DailyTotal && kept.nick == nick; });
    settleIfFlushed();
}

void PlanStore::setWriteStateHandler(std::function<void(bool saved)> handler)
{
    m_onWriteState = std::move(handler);
}

qint64 PlanStore::dataVersion()
{
    if (!isOpen() || !m_versionQuery)
        return 0;
    qint64 version = 0;
    if (m_versionQuery->exec() && m_versionQuery->next())
        version = m_versionQuery->value(0).toLongLong();
    m_versionQuery->finish();
    return version;
}

qint64 PlanStore::changeCounter()
{
    // data_version ignores this connection's own commits; count those separately.
    return (dataVersion() << 32) + m_ownWrites;
}

qint64 PlanStore::planChangeCounter()
{
    return (dataVersion() << 32) + m_planWrites;
}

QHash<QString, int> PlanStore::ReadDayTotals(const QStringList& days)
{
    QHash<QString, int> totals;
    if (!isOpen() || days.isEmpty())
        return totals;
    QStringList marks;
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
    // Counts the file has not taken yet are counts all the same.
    for (const PendingWrite& write : std::as_const(m_pending)) {
        if (write.kind == PendingWrite::Kind::DailyTotal && days.contains(write.value))
            ++totals[write.value];
    }
    return totals;
}
