#pragma once

#include "core/plans/plan_names.h"
#include "core/plans/refresh_plan.h"

#include <QList>
#include <QObject>
#include <QStringList>

class PlanStore;

// The plan list: the plans of data.mdb as the main window lists them and the run walks
// them. Read again when the person asks ("刷新显示"), after the editor or a deletion,
// and at start; a plan another program adds waits for that, as it always did.
class PlanList final : public QObject, public PlanNames
{
    Q_OBJECT
public:
    explicit PlanList(PlanStore& store, QObject* parent = nullptr);

    // Returns the plans read, for the window to show; only their names are kept.
    QList<RefreshPlan> reload();
    QStringList planRowNames() const override
    {
        return m_names;
    }

private:
    PlanStore& m_store;
    QStringList m_names;
};
