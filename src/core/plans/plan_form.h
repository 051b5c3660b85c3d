#pragma once

#include "core/plans/refresh_plan.h"

#include <QString>
#include <QStringList>

// The ID box's text followed by the newly collected IDs: each ID once, trimmed, in
// first-seen order, joined by "," without blanks. Whole IDs compare, so 100 and 1001
// differ; with nothing collected the box text is only tidied.
QString MergeCollectedIds(const QString& boxText, const QString& collected);

// The pieces of an ID list that the run would refuse (not a listing number), in order.
QStringList RefusedListingIds(const QString& idText);
// IDs as people type them, made a list the run takes: line breaks, "，" and "、" separate
// like ","; blanks (ASCII and full-width), tabs and line breaks around pieces go; empty
// pieces are dropped. Order and repeats stay as typed.
QString TidyListingIds(const QString& idText);

// A plan as the editor's boxes hold it, texts as typed.
struct PlanForm
{
    QString name;
    QString ids;
    QString times;
    QString perNode; // "每次刷新 N 个房源", read in batch rotation only
    int mode = 2; // 1 定点刷新, 2 批量轮换, 0 neither chosen
    bool sale = true; // 出售, else 出租
};

// "保存方案"'s checks, in the editor's order and with its texts. IDs that the run would
// refuse raise the tidy question first: the caller asks it and checks again with the answer.
struct PlanFormCheck
{
    enum class Outcome {
        Refused, // message says why; nothing is saved
        AskTidy, // message is the question; check again with the answer
        Ready, // plan is what to save
    };
    Outcome outcome = Outcome::Refused;
    QString message;
    RefreshPlan plan;
    // The ID box's new text when the IDs were tidied, else empty.
    QString tidiedIds;
};

enum class TidyAnswer {
    NotAsked,
    Yes,
    No,
};

PlanFormCheck CheckPlanForm(const PlanForm& form, TidyAnswer tidy = TidyAnswer::NotAsked);

// Whether the plan store takes the plan's texts: it refuses a single quote (') in any
// of them, and the editor then says "保存失败".
bool PlanTextsStorable(const RefreshPlan& plan);
