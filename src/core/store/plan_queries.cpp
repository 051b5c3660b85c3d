/*
 * Read-only views of the plans and their counts for the front ends, all read through PlanStore. A
 * plan's stored today count is shown as 0 unless its date1 equals today's date text, since the
 * store resets the count only when the next success is written. NextTimeNode scans every plan's
 * comma-separated HH:mm nodes for the nearest one ahead. ReadDayTotals builds the date keys oldest
 * first and fetches them in one store call, and ReadRefreshHistory adds each plan's count for
 * today.
 */
#include "core/store/plan_queries.h"

#include "core/base/text_helpers.h"
#include "core/store/plan_store.h"

#include <QStringList>
#include <QTime>
#include <algorithm>

bool ReadPlanSummaries(PlanStore& store, const QDate& today, QList<PlanSummary>* summaries)
{
    summaries->clear();
    const QString todayText = DateText(today);
    // The store's result is returned, so a failed read gives false, with the summaries read before
    // the failure.
    return store.ForEachPlan([&](const RefreshPlan& plan) {
        summaries->append({ plan.nick, PlanKindOf(plan), PlanModeOf(plan), plan.numall,
            plan.date1 == todayText ? int(NumberFromText(plan.today)) : 0 });
    });
}

std::optional<NextNode> NextTimeNode(PlanStore& store, const QDateTime& now)
{
    constexpr int day = 24 * 60;
    const int nowMinute = now.time().hour() * 60 + now.time().minute();
    int best = -1; // minutes from now, up to a day
    store.ForEachPlan([&](const RefreshPlan& plan) {
        const QStringList nodes = plan.times.split(u',');
        for (const QString& node : nodes) {
            // A node that is not exactly HH:mm after trimming is skipped.
            const QTime time = QTime::fromString(node.trimmed(), QStringLiteral("HH:mm"));
            if (!time.isValid())
                continue;
            // For example, now 23:30 (minute 1410) and a node at 00:15 (minute 15) give 15 - 1410
            // = -1395, and adding 1440 makes it 45 minutes ahead.
            int ahead = time.hour() * 60 + time.minute() - nowMinute;
            if (ahead <= 0)
                ahead += day;
            if (best < 0 || ahead < best)
                best = ahead;
        }
    });
    if (best < 0)
        return std::nullopt;
    // The time wraps past midnight: 1410 + 45 = 1455, and 1455 mod 1440 is 15, shown as "00:15"
    // with tomorrow true because 1455 >= 1440.
    const int at = (nowMinute + best) % day;
    return NextNode { QStringLiteral("%1:%2").arg(at / 60, 2, 10, QChar(u'0')).arg(at % 60, 2, 10, QChar(u'0')), best,
        nowMinute + best >= day };
}

RefreshHistory ReadDayTotals(PlanStore& store, const QDate& today, int dayCount)
{
    RefreshHistory history;
    QStringList keys;
    // back counts down from dayCount - 1 to 0, so the days go oldest first. With a dayCount of 0
    // or less, both lists stay empty.
    for (int back = dayCount - 1; back >= 0; --back) {
        history.days.append(today.addDays(-back));
        keys.append(DateText(history.days.constLast()));
    }
    const QHash<QString, int> totals = store.ReadDayTotals(keys);
    for (const QString& key : keys)
        history.dayTotals.append(totals.value(key, 0));
    return history;
}

RefreshHistory ReadRefreshHistory(PlanStore& store, const QDate& today, int dayCount)
{
    RefreshHistory history = ReadDayTotals(store, today, dayCount);

    const QString todayText = DateText(today);
    const QList<RefreshPlan> plans = store.ListPlans();
    for (const RefreshPlan& plan : plans)
        history.plans.append({ plan.nick, plan.date1 == todayText ? int(NumberFromText(plan.today)) : 0 });
    // stable_sort keeps plans of equal count in the store's order.
    std::stable_sort(history.plans.begin(), history.plans.end(),
        [](const RefreshHistory::PlanCount& a, const RefreshHistory::PlanCount& b) { return a.today > b.today; });
    return history;
}
