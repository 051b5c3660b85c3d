#pragma once

#include "core/base/fired_node_set.h"
#include "core/engine/run_control.h"
#include "core/engine/run_status.h"
#include "core/plans/refresh_plan.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Clock;
class EngineView;
class ListingRefresher;
class PlanNames;
class PlanStore;
class RunObserver;

// The listings to refresh at a node: every ID in mode "1"; in mode "2" the next `num`
// IDs after `progress`, wrapping to the start; empty for any other mode.
QString SelectBatch(const RefreshPlan& plan);

// "开始操作" and "停止": walks the plans of the plan list over and over and
// serves each plan once at each of its time nodes of the day. Driven by the event loop:
// every wait (between passes, before a retry, for the portal's answer) is a timer or a
// request that calls back, so nothing else of the program ever runs inside the run.
class RefreshRunLoop final : public RunControl
{
    Q_OBJECT
public:
    // names: the plan list the run walks (the main window shows the same one).
    RefreshRunLoop(
        Clock& clock, PlanStore& store, EngineView& view, ListingRefresher& refresher, const PlanNames& names);
    ~RefreshRunLoop() override;
    RefreshRunLoop(const RefreshRunLoop&) = delete;
    RefreshRunLoop& operator=(const RefreshRunLoop&) = delete;

    // Starts the run and returns; it goes on from the event loop until RunFlag drops.
    void RunRefreshLoop();
    // The batch under way is finished first; panel 1 says so until the run has stopped.
    void Stop();
    // True when the plan has a node at the current minute not yet served today; the
    // node is then recorded as served before anything is refreshed.
    bool MatchTimeNode(const RefreshPlan& plan);
    // "HH:MM:SS", two blanks, the text, CR LF at the end of the operation log.
    void AppendLogLine(const QString& text);

    // RunControl
    void start() override
    {
        RunRefreshLoop();
    }
    void stop() override
    {
        Stop();
    }
    // The program is closing: from now on the run leaves the view alone and sends nothing
    // more. A request under way gets the close grace to come back (a refresh the portal
    // confirms in it is counted); the rotation's progress is kept up to the listing in
    // hand either way. runEnded tells when it is over, at once or after the grace.
    void abandon() override;
    static constexpr int CloseGraceMs = 1000;
    // Tests whose portal answers in real time lengthen the grace.
    void setCloseGraceMs(int ms)
    {
        m_closeGraceMs = ms;
    }
    void endRun() override;

    // Told of the run's start, its due plans and its end; null for none.
    void setObserver(RunObserver* observer)
    {
        m_observer = observer;
    }
    // What the run shows beside its state, as values.
    const RunStatus& status() const
    {
        return m_status;
    }
    // The served time nodes: one key per node served, today's and yesterday's.
    FiredNodeSet& firedNodes()
    {
        return m_firedNodes;
    }

private:
    // What serving a plan reads of it; its nodes are in the minute index. At 10,000 plans
    // the other fields would be most of the cache.
    struct CachedPlan
    {
        QString nick;
        QString id;
        QString sort;
        QString num;
        QString progress;
        // Consulted at the current node: set once the served-node log has been looked at,
        // so later passes in the same minute skip the lookup.
        qint64 servedStamp = -1;
    };
    // A plan with a node now, and the row it is listed at.
    struct DueRow
    {
        int row;
        int plan;
    };
    // The plan being served: its batch and the listing at hand.
    struct Serving
    {
        QString rowName;
        RefreshPlan plan;
        QString batch;
        QStringList pieces;
        qsizetype next = 0;
        bool retried = false;
        // The listing at hand is with the portal, or waits to be sent again.
        bool inFlight = false;
        bool waitingRetry = false;
        // The progress last saved; null while none was.
        QString progress;
        // The pass's place: the row served, and whether the pass went on from it.
        int row = 0;
        qint64 plansStamp = 0;
    };

    // now: the time of the pass, read once for all it does.
    void refreshPlanCache(const QDateTime& now);
    void reloadServedPlan(const QString& nick);
    bool takeRowNames();
    std::vector<DueRow> dueRowsFrom(int firstRow, int rowCount);
    void pass();
    void serveNextDue();
    void waitForNextPass();
    void updateNodeText();
    bool markIfDue(const QString& nick, bool hasNode);
    void beginPlan(const QString& rowName, const RefreshPlan& plan, int row);
    void refreshNextListing();
    void listingDone(const QString& id, const QString& result);
    void planDone();
    void finishRun();
    void countSuccessQuietly(const QString& nick);
    void saveProgressOfListingInHand();
    void onStoreWriteState(bool saved);
    void showRunningPanel(const QDateTime& now);

    Clock& m_clock;
    PlanStore& m_store;
    EngineView& m_view;
    ListingRefresher& m_refresher;
    const PlanNames& m_names;
    FiredNodeSet m_firedNodes;

    RunStatus m_status;
    bool m_abandoned = false;
    int m_closeGraceMs = CloseGraceMs;
    RunObserver* m_observer = nullptr;
    // "停止" was pressed during this run.
    bool m_stopPressed = false;
    // Each wait carries the run's number: a wait of a run that has ended does nothing.
    quint64 m_runSerial = 0;

    // The pass under way: its due rows, the next to look at, and the list's length.
    std::vector<DueRow> m_due;
    std::size_t m_nextDue = 0;
    int m_passRows = 0;
    std::unique_ptr<Serving> m_serving;

    // LoadPlan of every row on every pass would cost one query per plan; the plans are
    // read again only when the store says they changed. Each is listed under the minutes
    // of the day whose node text its times hold, so a pass in a minute that no plan
    // names looks at no plan at all.
    std::vector<CachedPlan> m_plans;
    QHash<QString, int> m_planOfNick;
    std::vector<QList<int>> m_plansAtMinute;
    qint64 m_plansOwnWrites = -1;
    qint64 m_plansFileVersion = -1;
    // The file's version as last asked, and when.
    qint64 m_fileVersion = -1;
    QDateTime m_fileVersionAskedAt;
    bool m_plansLoaded = false;
    // The last read of the plans failed: the next pass reads them again.
    bool m_readFailureTold = false;
    qint64 m_plansStamp = 0;

    // The list's names as last taken, and the first row of each name.
    QStringList m_rowNames;
    QHash<QString, int> m_firstRowOf;

    // Day text and node text of the minute last looked at.
    QDate m_nodeDate;
    int m_nodeMinuteOfDay = -1;
    QString m_dayText;
    QString m_node;
    qint64 m_nodeStamp = 0;
};