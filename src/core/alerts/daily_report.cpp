/*
 * Builds the day's summary text: DayFailures collects one day's failure counts per plan and its
 * first failure lines, either as reported during the run or read back from the kept log, and
 * DailyReportText joins them with the store's successes, fitting whole lines into one robot
 * message.
 */
#include "core/alerts/daily_report.h"

#include "core/alerts/robot_message.h"
#include "core/base/text_helpers.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"

#include <QMap>

void DayFailures::add(const QDate& day, const QString& nick, const QString& line)
{
    // A failure of a new day starts the counts afresh, so the object only ever holds one day.
    if (day != m_day) {
        m_day = day;
        m_perPlan.clear();
        m_firstLines.clear();
    }
    ++m_perPlan[nick];
    // Counts keep rising past kFirstLines; only the shown lines stop at five.
    if (m_firstLines.size() < kFirstLines)
        m_firstLines.append(line);
}

DayFailures DayFailures::fromLog(const QDate& day, const QString& logText)
{
    DayFailures failures;
    failures.m_day = day;
    const QList<LoggedListing> listings = LoggedListings(logText);
    for (const LoggedListing& listing : listings) {
        if (!listing.succeeded())
            failures.add(day, listing.nick, listing.line);
    }
    return failures;
}

QHash<QString, int> DayFailures::perPlan(const QDate& day) const
{
    // Asked about another day, it answers with nothing rather than an earlier day's counts.
    return day == m_day ? m_perPlan : QHash<QString, int>();
}

QStringList DayFailures::firstLines(const QDate& day) const
{
    return day == m_day ? m_firstLines : QStringList();
}

QString DailyReportText(PlanStore& store, const DayFailures& failures, const QDate& day)
{
    const QString dayText = DateText(day);
    const QHash<QString, int> failed = failures.perPlan(day);
    // Plans in name order, each with what it did that day; a plan deleted since keeps
    // its failures.
    QMap<QString, QPair<int, int>> plans;
    const QList<RefreshPlan> stored = store.ListPlans();
    for (const RefreshPlan& plan : stored) {
        // A plan's today count belongs to the day only when its date1 matches the day's text.
        if (plan.date1 == dayText && NumberFromText(plan.today) > 0)
            plans[plan.nick].first = NumberFromText(plan.today);
    }
    int failedTotal = 0;
    for (auto it = failed.begin(); it != failed.end(); ++it) {
        plans[it.key()].second = it.value();
        failedTotal += it.value();
    }
    // The success total is the store's own day total, not the sum of the plan lines.
    const int succeeded = store.ReadDayTotals({ dayText }).value(dayText);

    QString text = QStringLiteral("Tavrel：%1 刷新日报\n成功 %2 次，失败 %3 次")
                       .arg(QStringLiteral("%1月%2日").arg(day.month()).arg(day.day()))
                       .arg(succeeded)
                       .arg(failedTotal);
    // Whole lines up to what one robot message carries: the failure lines first, then as
    // many plans as fit, the rest counted.
    const QStringList lines = failures.firstLines(day);
    const QString failureText
        = lines.isEmpty() ? QString() : QStringLiteral("\n当天最早的失败：\n") + lines.join(u'\n');
    // Forty bytes are held back for the closing count line. The loop stops at the first line that
    // does not fit, keeping name order; example: ten plans of which seven fit end with "另有 3 个方案".
    const qsizetype budget = kMaxRobotTextBytes - failureText.toUtf8().size() - 40;
    qsizetype used = text.toUtf8().size();
    int left = int(plans.size());
    for (auto it = plans.begin(); it != plans.end(); ++it) {
        // Put together, not through arg(): a name holding "%1" stays as it is.
        const QString line = u'\n' + LogSafeText(it.key(), 60) + QStringLiteral("：成功 ")
            + QString::number(it.value().first) + QStringLiteral("，失败 ") + QString::number(it.value().second);
        const qsizetype size = line.toUtf8().size();
        if (used + size > budget)
            break;
        text += line;
        used += size;
        --left;
    }
    if (left > 0)
        text += QStringLiteral("\n另有 %1 个方案").arg(left);
    return text + failureText;
}
