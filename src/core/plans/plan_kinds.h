#pragma once

#include "core/plans/refresh_plan.h"

#include <QString>

// What a plan's stored codes mean, as types: the store keeps "1"/"2" in sort and sort1,
// and everything above it speaks of modes and kinds.
enum class PlanMode {
    Fixed, // "1" 定点刷新: every listing at each node
    Rotation, // "2" 批量轮换: the next batch at each node
    Unknown, // any other code: the run refreshes nothing
};
enum class PlanKind {
    Sale, // "1" 出售
    Rent, // "2" 出租 (and any other code, as the list shows it)
};

PlanMode PlanModeOf(const RefreshPlan& plan);
PlanKind PlanKindOf(const RefreshPlan& plan);
// "定点刷新", "批量轮换"; an unknown mode reads as the list has always shown it (批量轮换).
QString PlanModeLabel(PlanMode mode);
QString PlanKindLabel(PlanKind kind);
// The stored codes.
QString PlanModeCode(PlanMode mode);
QString PlanKindCode(PlanKind kind);
