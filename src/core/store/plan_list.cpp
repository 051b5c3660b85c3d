#include "core/store/plan_list.h"

#include "core/store/plan_store.h"

PlanList::PlanList(PlanStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{ }

QList<RefreshPlan> PlanList::reload()
{
    const QList<RefreshPlan> plans = m_store.ListPlans();
    QStringList names;
    names.reserve(plans.size());
    for (const RefreshPlan& plan : plans)
        names.append(plan.nick);
    // The same shared list while the names stay: the run then skips its row index.
    if (names != m_names)
        m_names = names;
    return plans;
}
