#pragma once

#include "core/plans/refresh_plan.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;

class Clock;
class CountJournal;
class QSqlError;

// The plans (table data) and the per-day totals (table num) in data/data.mdb.
// Owns the process's one connection; every statement is bound, and a value holding a
// single quote is refused as if its statement had failed (deleting excepted).
//
// The file may be locked by another program, read-only or on a full disk. The user's own
// writes (save, delete) then wait for it while window events are handled, a few seconds
// at most. The run loop's writes (progress, counts) never wait: what the file does not
// take is kept in memory, in order, and written once it does; meanwhile every read of
// this store shows it as written.
class PlanStore
{
public:
    explicit PlanStore(Clock& clock);
    ~PlanStore();
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;

    // Opens an existing database file; never creates one. False when the file is
    // missing, not a database, or lacks table data or num.
    bool OpenPlanStore(const QString& filePath);
    bool isOpen() const;

    RefreshPlan LoadPlan(const QString& nick);
    // Rows in the order the database returns them; the cursor is closed on return.
    QList<RefreshPlan> ListPlans();
    // The same rows one at a time, none kept: for a reader that keeps little of each.
    // visit must not use the store. False when the rows could not be read (the file
    // locked by another program, say): the rows visited are then not all there are.
    bool ForEachPlan(const std::function<void(const RefreshPlan&)>& visit);
    // Plan edits are tried once; while another program holds the file for a moment they
    // fail as busy (see retryWhileBusy).
    // A name with a single quote is deleted too: a row made by hand may hold one, and
    // there would be no other way to remove it. False when the file refused it.
    bool DeletePlan(const QString& nick);
    bool InsertPlan(const RefreshPlan& plan);
    // DeletePlan then InsertPlan in one transaction: a failing insert keeps the old rows.
    bool ReplacePlan(const RefreshPlan& plan);
    // A person's edit meets a file that another program holds for a moment: write (one of
    // the edits above) is tried at once and, while the file answers busy, again every
    // 50 ms from the event loop for up to 5 s; done hears whether it went through, at once
    // when it did not have to wait. Nothing is called once context has gone; context must
    // not outlive the store.
    void retryWhileBusy(QObject* context, std::function<bool()> write, std::function<void(bool)> done);
    // True when written now; false when refused or kept for later.
    bool SavePlanProgress(const QString& nick, const QString& progress);
    int IncrementPlanToday(const QString& nick);
    void IncrementDailyTotal();
    int ReadDailyTotal();

    // Tries the kept writes again, in order; true when none is left.
    bool flushPendingWrites();
    // Kept writes also go to this journal file (see CountJournal), so a program killed
    // before the file takes them loses none; what an earlier run left there is taken now,
    // or kept to be written later. False when the journal cannot be used.
    bool useJournal(const QString& path);
    bool hasPendingWrites() const
    {
        return !m_pending.isEmpty();
    }
    // Kept writes that the file refuses for good reason: read-only, full, or locked for
    // longer than a short lock lasts.
    bool writesRefused() const
    {
        return m_refused;
    }
    // Called with false when the file starts refusing the kept writes, and with true
    // once all of them have been written.
    void setWriteStateHandler(std::function<void(bool saved)> handler);
    // Called whenever a write is kept because the file refused it, so that a caller can
    // try the kept writes again later without asking all the time.
    void setWriteKeptHandler(std::function<void()> handler)
    {
        m_onWriteKept = std::move(handler);
    }

    // Grows whenever any connection has committed a change to the file (SQLite's
    // data_version plus this connection's own writes, kept ones included): a cheap way
    // to see that cached plans are stale.
    qint64 changeCounter();
    // Moves when the plans themselves may have changed: a commit of any other connection,
    // or a plan saved or deleted through this one. Progress and counts written through
    // this one leave it alone, so a run does not reread every plan after each one it served.
    qint64 planChangeCounter();
    // Its two halves, for a caller that asks at every pass: this connection's plan writes
    // cost nothing to read, the file's version (other connections' commits) is a query.
    qint64 ownPlanWrites() const
    {
        return m_planWrites;
    }
    qint64 fileVersion()
    {
        return dataVersion();
    }
    // The QSqlDatabase connection name, for tests that make the file refuse writes.
    QString connectionName() const
    {
        return m_connection;
    }

    // The totals of table num for the given day texts (TodayDateText form); a day without
    // a row is left out.
    QHash<QString, int> ReadDayTotals(const QStringList& days);

private:
    struct PendingWrite
    {
        enum class Kind {
            DailyTotal,
            PlanToday,
            Progress,
        };
        Kind kind;
        QString nick;
        QString value; // the day counted, or the progress
        qint64 number = 0; // its entry in the journal; 0 for none
    };

    bool exec(const QString& sql, const QList<QString>& values, bool refuseQuotes = true);
    void noteFailure(const QSqlError& error);
    void retrySince(
        const QDateTime& start, QObject* context, std::function<bool()> write, std::function<void(bool)> done);
    bool replaceOnce(const RefreshPlan& plan, const QList<QString>& values);
    void keep(const PendingWrite& write);
    bool writePending(const PendingWrite& write, int& planCount);
    // Runs a select by one key on q; false, the failure noted, when it could not be read.
    bool selectRow(QSqlQuery& q, const QString& sql, const QString& key);
    bool writeDailyTotal(const QString& day);
    bool writePlanToday(const QString& nick, const QString& day, int& count);
    void applyPending(RefreshPlan& plan) const;
    void dropPendingOf(const QString& nick);
    void settleIfFlushed();
    qint64 dataVersion();

    QString m_connection;
    QSqlDatabase m_db;
    // LoadPlan runs for every plan on every pass of the run loop: prepared once.
    std::unique_ptr<QSqlQuery> m_loadQuery;
    // The run loop asks for the file's version at every pass, five times a second.
    std::unique_ptr<QSqlQuery> m_versionQuery;
    Clock& m_clock;
    qint64 m_ownWrites = 0;
    qint64 m_planWrites = 0;

    bool m_lastFailureBusy = false;
    QList<PendingWrite> m_pending;
    int m_lastPlanCount = 1;
    QDateTime m_refusedSince;
    bool m_refused = false;
    std::function<void(bool)> m_onWriteState;
    std::function<void()> m_onWriteKept;
    std::unique_ptr<CountJournal> m_journal;
};
