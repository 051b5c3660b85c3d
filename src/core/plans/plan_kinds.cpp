/*
 * Translates the stored codes in sort and sort1 into modes and kinds and back, and names each one.
 * Only the mode is read strictly. A sort1 other than "1" reads as rent, and an unknown mode is
 * labelled 批量轮换.
 */
#include "core/plans/plan_kinds.h"

PlanMode PlanModeOf(const RefreshPlan& plan)
{
    if (plan.sort == u"1")
        return PlanMode::Fixed;
    if (plan.sort == u"2")
        return PlanMode::Rotation;
    return PlanMode::Unknown;
}

PlanKind PlanKindOf(const RefreshPlan& plan)
{
    return plan.sort1 == u"1" ? PlanKind::Sale : PlanKind::Rent;
}

QString PlanModeLabel(PlanMode mode)
{
    return mode == PlanMode::Fixed ? QStringLiteral("定点刷新") : QStringLiteral("批量轮换");
}

QString PlanKindLabel(PlanKind kind)
{
    return kind == PlanKind::Sale ? QStringLiteral("出售") : QStringLiteral("出租");
}

QString PlanModeCode(PlanMode mode)
{
    switch (mode) {
    case PlanMode::Fixed:
        return QStringLiteral("1");
    case PlanMode::Rotation:
        return QStringLiteral("2");
    case PlanMode::Unknown:
        break;
    }
    // Unknown has no stored code, so it writes back as empty text, which PlanModeOf reads as
    // Unknown again.
    return {};
}

QString PlanKindCode(PlanKind kind)
{
    return kind == PlanKind::Sale ? QStringLiteral("1") : QStringLiteral("2");
}
