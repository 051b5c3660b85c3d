#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

class Clock;
class PlanStore;
class QBarCategoryAxis;
class QBarSet;
class QChartView;
class QTableWidget;
class QValueAxis;

// The successful refreshes of the last days (table num) and of today per plan (table data).
struct RefreshHistory
{
    struct PlanCount
    {
        QString nick;
        int today = 0;
    };
    // Oldest first; the last is today.
    QList<QDate> days;
    // One per day; 0 for a day without a row.
    QList<int> dayTotals;
    // Every plan row, highest count first (rows of equal count in the store's order);
    // a plan whose count is of another day has 0.
    QList<PlanCount> plans;
};

RefreshHistory ReadRefreshHistory(PlanStore& store, const QDate& today, int dayCount);

// "刷新统计": a bar chart of the successful refreshes per day over the last 30 days and a
// table of today's count per plan. Not modal; the store is read when it opens and again
// for every success counted while it is open.
class RefreshHistoryWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DayCount = 30;

    RefreshHistoryWindow(PlanStore& store, const Clock& clock, QWidget* parent = nullptr);

    void reload();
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
    PlanStore& m_store;
    const Clock& m_clock;
    RefreshHistory m_history;
    QChartView* m_chartView = nullptr;
    QBarSet* m_bars = nullptr;
    QBarCategoryAxis* m_dayAxis = nullptr;
    QValueAxis* m_countAxis = nullptr;
    QTableWidget* m_table = nullptr;
};
