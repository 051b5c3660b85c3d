#pragma once

#include "core/plans/refresh_plan.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

struct AppState;
class Clock;
class EngineView;
class ListingRefresher;
class PlanStore;
class RunObserver;

// The listings to refresh at a node: every ID in mode "1"; in mode "2" the next `num`
// IDs after `progress`, wrapping to the start; empty for any other mode.
QString SelectBatch(const RefreshPlan& plan);

// "开始操作" and "停止": walks the plans of the main window's list over and over and
// serves each plan once at each of its time nodes of the day.
class RefreshRunLoop
{
public:
    RefreshRunLoop(AppState& state, Clock& clock, PlanStore& store, EngineView& view, ListingRefresher& refresher);
    ~RefreshRunLoop();
    RefreshRunLoop(const RefreshRunLoop&) = delete;
    RefreshRunLoop& operator=(const RefreshRunLoop&) = delete;

    // Runs on the UI thread until RunFlag drops to 0; events are handled whenever it waits.
    void RunRefreshLoop();
    // The batch under way is finished first; panel 1 says so until the loop has stopped.
    void Stop();
    // True when the plan has a node at the current minute not yet served today; the
    // node is then recorded as served before anything is refreshed.
    bool MatchTimeNode(const RefreshPlan& plan);
    // "HH:MM:SS", two blanks, the text, CR LF at the end of the operation log.
    void AppendLogLine(const QString& text);

    bool isRunning() const
    {
        return m_running;
    }
    // How often "开始操作" or "停止" reached the loop since the program started.
    int controlPresses() const
    {
        return m_controlPresses;
    }
    // The main window is going away: from now on the loop leaves the view alone, sends
    // no further request and returns as soon as the request under way has come back.
    void abandon();
    bool isAbandoned() const
    {
        return m_abandoned;
    }
    // Told of the run's start, its due plans and its end; null for none.
    void setObserver(RunObserver* observer)
    {
        m_observer = observer;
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

    // now: the time of the pass, read once for all it does.
    void refreshPlanCache(const QDateTime& now);
    void reloadServedPlan(const QString& nick);
    bool takeRowNames();
    std::vector<DueRow> dueRowsFrom(int firstRow, int rowCount);
    void servePass(int rowCount);
    void waitForNextPass();
    void updateNodeText();
    bool markIfDue(const QString& nick, bool hasNode);
    void servePlan(const QString& rowName, const RefreshPlan& plan);
    void countSuccessQuietly(const QString& nick);
    void onStoreWriteState(bool saved);
    void showRunningPanel(const QDateTime& now);

    AppState& m_state;
    Clock& m_clock;
    PlanStore& m_store;
    EngineView& m_view;
    ListingRefresher& m_refresher;

    bool m_running = false;
    bool m_abandoned = false;
    RunObserver* m_observer = nullptr;
    // "停止" was pressed during this run.
    bool m_stopPressed = false;
    int m_controlPresses = 0;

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
