#pragma once

#include "core/store/plan_queries.h"
#include "core/unattended/kept_log.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

class Clock;
class QDateEdit;
class QPlainTextEdit;
class PlanStore;
class QBarCategoryAxis;
class QLabel;
class QBarSet;
class QChartView;
class QTableWidget;
class QValueAxis;

// One row of the chosen day's table.
struct DayPlanOutcome
{
    QString nick;
    int succeeded = 0;
    int failed = 0;
};

// The chosen day's successes and failures per plan, most successes first. Failures come
// from the day's kept log; successes too, except today's of the plans in the store,
// which are the stored counts that the plan list shows (they are right also when the
// log could not be written).
QList<DayPlanOutcome> DayPlanOutcomes(
    const RefreshHistory& history, const QDate& day, const QDate& today, const QList<LoggedOutcome>& logged);

// "刷新统计": a bar chart of the successful refreshes per day over the last 30 days and,
// for the chosen day (today at first; a click on a bar or the date box picks another), the
// successes and failures per plan and that day's operation log. Not modal; the store is
// read when it opens and again for every success counted while it is open.
class RefreshHistoryWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DayCount = 30;

    // log: the kept operation log; without one the day's table has today's counts only.
    RefreshHistoryWindow(PlanStore& store, const Clock& clock, KeptLog* log = nullptr, QWidget* parent = nullptr);

    void reload();
    QDate chosenDay() const;
    void chooseDay(const QDate& day);
    QDateEdit* dayEdit() const
    {
        return m_dayEdit;
    }
    QPlainTextEdit* dayLogView() const
    {
        return m_dayLog;
    }
    const RefreshHistory& history() const
    {
        return m_history;
    }
    QChartView* chartView() const
    {
        return m_chartView;
    }
    QTableWidget* planTable() const
    {
        return m_table;
    }
    // The values the chart shows, oldest day first.
    QList<int> barValues() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readDayLog(const QDate& day);

    PlanStore& m_store;
    const Clock& m_clock;
    RefreshHistory m_history;
    QChartView* m_chartView = nullptr;
    QBarSet* m_bars = nullptr;
    QBarCategoryAxis* m_dayAxis = nullptr;
    QValueAxis* m_countAxis = nullptr;
    QTableWidget* m_table = nullptr;
    KeptLog* m_log = nullptr;
    QDateEdit* m_dayEdit = nullptr;
    QLabel* m_tableLabel = nullptr;
    QPlainTextEdit* m_dayLog = nullptr;
    // The chosen day's log as far as it has been read and counted: a run that goes on
    // adds lines, and only those are read again.
    QDate m_logDay;
    QString m_logText;
    QList<LoggedOutcome> m_logged;
};
