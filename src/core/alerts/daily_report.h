#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

class PlanStore;

// The failures of one day, as the run reports them; the successes are the store's.
class DayFailures
{
public:
    // The first failure lines of a day that the summary shows.
    static constexpr int kFirstLines = 5;

    // The failures of a day as its kept log tells them: every listing line whose result is
    // not "成功", counted as the refresh history counts them.
    static DayFailures fromLog(const QDate& day, const QString& logText);

    // line: the failure as the log shows it, time first.
    void add(const QDate& day, const QString& nick, const QString& line);
    // Failures per plan on that day (none for another day).
    QHash<QString, int> perPlan(const QDate& day) const;
    QStringList firstLines(const QDate& day) const;

private:
    QDate m_day;
    QHash<QString, int> m_perPlan;
    QStringList m_firstLines;
};

// The day's summary for the chat group: the successes and failures in total and per
// plan, then the first failure lines of the day.
QString DailyReportText(PlanStore& store, const DayFailures& failures, const QDate& day);
