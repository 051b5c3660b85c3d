/*
 * Checks and normalizes the refresh-plan form: listing-ID text is merged, checked and tidied into
 * comma lists, and CheckPlanForm turns the form into a RefreshPlan or a refusal message. When some
 * IDs are not listing IDs, a first call with TidyAnswer::NotAsked returns AskTidy, and the caller
 * repeats the check with its answer. PlanTextsStorable then screens the plan's texts for single
 * quotes.
 */
#include "core/plans/plan_form.h"

#include "core/base/text_helpers.h"
#include "core/plans/time_nodes.h"

QString MergeCollectedIds(const QString& boxText, const QString& collected)
{
    QStringList result;
    const QStringList items = SplitListingIds(boxText + u',' + collected);
    for (const QString& item : items) {
        const QString id = TrimSpaces(item);
        // Pieces are trimmed, and empty or already kept ones are skipped, so each ID keeps the
        // place of its first occurrence.
        if (id.isEmpty() || result.contains(id))
            continue;
        result.append(id);
    }
    return result.join(u',');
}

QStringList RefusedListingIds(const QString& idText)
{
    QStringList refused;
    const QStringList pieces = SplitListingIds(idText);
    for (const QString& piece : pieces) {
        if (!IsListingId(piece))
            refused.append(piece);
    }
    return refused;
}

QString TidyListingIds(const QString& idText)
{
    const auto separates = [](QChar c) { return c == u',' || c == u'，' || c == u'、' || c == u'\n' || c == u'\r'; };
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
    QString tidy;
    tidy.reserve(idText.size());
    qsizetype start = 0;
    // Runs one past the end so the last piece, which has no separator after it, is flushed as
    // well.
    for (qsizetype i = 0; i <= idText.size(); ++i) {
        if (i < idText.size() && !separates(idText.at(i)))
            continue;
        qsizetype from = start;
        qsizetype to = i;
        // Blanks are stripped from both ends and empty pieces dropped: " 101，、102 \n" becomes
        // "101,102".
        while (from < to && blank(idText.at(from)))
            ++from;
        while (to > from && blank(idText.at(to - 1)))
            --to;
        if (to > from) {
            if (!tidy.isEmpty())
                tidy += u',';
            tidy += QStringView(idText).sliced(from, to - from);
        }
        start = i + 1;
    }
    return tidy;
}

namespace {

PlanFormCheck refused(const QString& why)
{
    PlanFormCheck check;
    check.message = why;
    return check;
}

} // namespace

PlanFormCheck CheckPlanForm(const PlanForm& form, TidyAnswer tidy)
{
    RefreshPlan plan;
    plan.nick = TrimSpaces(form.name);
    if (plan.nick.isEmpty())
        return refused(QStringLiteral("请填写方案名称"));
    // A name with a line break or another control character is stored and then never
    // found again by the list, the run or the editor.
    for (const QChar c : std::as_const(plan.nick)) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return refused(QStringLiteral("方案名称不能包含换行或控制字符"));
    }
    plan.id = TrimSpaces(form.ids);
    if (plan.id.isEmpty())
        return refused(QStringLiteral("请选择需要刷新的信息id"));
    PlanFormCheck check;
    // IDs typed as lists are typed ("101, 102", one per line, "，" or "、"): saved as they
    // are, the run would refuse them at every node, and the agent learns it days later.
    const QStringList refusedIds = RefusedListingIds(plan.id);
    if (!refusedIds.isEmpty()) {
        if (tidy == TidyAnswer::NotAsked) {
            check.outcome = PlanFormCheck::Outcome::AskTidy;
            check.message = QStringLiteral("房源编号中有 ") + QString::number(refusedIds.size())
                + QStringLiteral(" 项不是房源编号，运行时不会刷新（如 “") + LogSafeText(refusedIds.first(), 20)
                + QStringLiteral("”）。整理后保存？");
            return check;
        }
        // Tidying can still leave pieces that are not IDs, such as letters, and then the save is
        // refused; any answer other than Yes keeps the typed text, refused pieces included.
        if (tidy == TidyAnswer::Yes) {
            plan.id = TidyListingIds(plan.id);
            if (plan.id.isEmpty())
                return refused(QStringLiteral("请选择需要刷新的信息id"));
            const QStringList still = RefusedListingIds(plan.id);
            if (!still.isEmpty())
                return refused(
                    QStringLiteral("保存失败：房源编号 ") + LogSafeText(still.first(), 40) + QStringLiteral(" 无效"));
            // Tells the caller the text that replaced what was typed.
            check.tidiedIds = plan.id;
        }
    }
    plan.times = TrimSpaces(form.times);
    if (plan.times.isEmpty())
        return refused(QStringLiteral("请选择需要刷新的时间节点"));
    // Only mode 2 needs a count per node; in other modes num stays empty when
    // CountPlannedRefreshes is given it.
    if (form.mode == 2) {
        plan.num = form.perNode;
        if (plan.num.isEmpty())
            return refused(QStringLiteral("请填写刷新的次数"));
    }
    plan.sort = QString::number(form.mode);
    plan.sort1 = form.sale ? QStringLiteral("1") : QStringLiteral("2");
    // numall is stored as text, like every other plan field set here.
    plan.numall = QString::number(CountPlannedRefreshes(plan.times, plan.id, NumberFromText(plan.num), form.mode));
    check.outcome = PlanFormCheck::Outcome::Ready;
    check.plan = plan;
    return check;
}

bool PlanTextsStorable(const RefreshPlan& plan)
{
    // A single quote in any of the four texts makes the whole plan unstorable.
    for (const QString* text : { &plan.nick, &plan.id, &plan.times, &plan.num })
        if (text->contains(u'\''))
            return false;
    return true;
}
