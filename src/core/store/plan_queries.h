#pragma once

#include "core/plans/plan_kinds.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class PlanStore;

// What the front ends show of the plans and their counts, read from the store: the plan
// list with today's count of each, the next time node, and the days' totals.

struct PlanSummary
{
    QString name;
    PlanKind kind = PlanKind::Sale;
    PlanMode mode = PlanMode::Fixed;
    QString perDay; // planned refreshes per day, as stored
    int today = 0; // successes today; a count of another day is 0
};
// Every plan row in the store's order; false when the store could not be read.
bool ReadPlanSummaries(PlanStore& store, const QDate& today, QList<PlanSummary>* summaries);

// The next time node of any plan after now (a node at the current minute has fired or is
// firing, so it counts as tomorrow's).
struct NextNode
{
    QString text; // "HH:mm"
    int minutesAhead = 0; // 1 .. 1440
    bool tomorrow = false; // after midnight
};
std::optional<NextNode> NextTimeNode(PlanStore& store, const QDateTime& now);

// 刷新统计: the totals of the last days and today's count of every plan.
struct RefreshHistory
{
    struct PlanCount
    {
        QString nick;
        int today = 0;
    };
    // Oldest first; the last is today.
    QList<QDate> days;
    // One per day; 0 for a day without a row.
    QList<int> dayTotals;
    // Every plan row, highest count first (rows of equal count in the store's order);
    // a plan whose count is of another day has 0.
    QList<PlanCount> plans;
};
RefreshHistory ReadRefreshHistory(PlanStore& store, const QDate& today, int dayCount);
// Only the days' totals (days and dayTotals): what a chart of the days needs, without
// reading every plan.
RefreshHistory ReadDayTotals(PlanStore& store, const QDate& today, int dayCount);
