/*
 * Gathers the refresh counts for the statistics window and shows them. ReadRefreshHistory asks the
 * plan store for per-day totals over a span of days ending today and for each plan's count.
 * RefreshHistoryWindow draws these as a bar chart and a table. The constructor only builds the
 * chart, its two axes and the table, and reads nothing. Each showEvent calls reload, which reads
 * the store again at the clock's current date and updates the existing bar set, axis labels and
 * table rows in place. The window keeps references to the store and the clock, so both must
 * outlive it.
 */
#include "unattended/refresh_history_window.h"

#include "common/clock.h"
#include "common/text_helpers.h"
#include "plans/plan_store.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

// Counts back from dayCount - 1 days ago to today, so days and keys run oldest first: with
// dayCount 3 and today the 5th, they are the 3rd, 4th and 5th. A key missing from the store's
// answer becomes 0, so dayTotals lines up with days one for one. A plan's today text counts only
// when its date1 equals today's DateText.
RefreshHistory ReadRefreshHistory(PlanStore& store, const QDate& today, int dayCount)
{
    RefreshHistory history;
    QStringList keys;
    for (int back = dayCount - 1; back >= 0; --back) {
        history.days.append(today.addDays(-back));
        keys.append(DateText(history.days.constLast()));
    }
    // One store query covers all the day keys instead of one query per day.
    const QHash<QString, int> totals = store.ReadDayTotals(keys);
    for (const QString& key : keys)
        history.dayTotals.append(totals.value(key, 0));

    const QString todayText = DateText(today);
    const QList<RefreshPlan> plans = store.ListPlans();
    for (const RefreshPlan& plan : plans)
        history.plans.append({ plan.nick, plan.date1 == todayText ? NumberFromText(plan.today) : 0 });
    std::stable_sort(history.plans.begin(), history.plans.end(),
        [](const RefreshHistory::PlanCount& a, const RefreshHistory::PlanCount& b) { return a.today > b.today; });
    return history;
}

// Ownership passes down the chain: the set to the series, the series and axes to the chart, the
// chart to the view, and the view, label and table to this widget. No data is read until the
// window is first shown.
RefreshHistoryWindow::RefreshHistoryWindow(PlanStore& store, const Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("刷新统计"));
    setWindowTitle(QStringLiteral("刷新统计"));
    setAccessibleName(QStringLiteral("刷新统计"));
    resize(760, 600);

    m_bars = new QBarSet(QStringLiteral("刷新成功"));
    m_bars->setColor(QColor(0x2f, 0x8f, 0xd8));
    m_bars->setLabelColor(QColor(0x33, 0x33, 0x33));
    auto* series = new QBarSeries;
    series->append(m_bars);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    auto* chart = new QChart;
    // DayCount sets this title, the description written in reload and the span read from the
    // store, so the three stay in step.
    chart->setTitle(QStringLiteral("近%1天每日刷新成功次数").arg(DayCount));
    chart->addSeries(series);
    chart->legend()->hide();
    m_dayAxis = new QBarCategoryAxis;
    // Upright labels of all 30 days do not fit side by side; turned, they are read whole.
    m_dayAxis->setLabelsAngle(-90);
    m_dayAxis->setTruncateLabels(false);
    chart->addAxis(m_dayAxis, Qt::AlignBottom);
    series->attachAxis(m_dayAxis);
    m_countAxis = new QValueAxis;
    // "%d" keeps the count axis labels whole numbers.
    m_countAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_countAxis, Qt::AlignLeft);
    series->attachAxis(m_countAxis);

    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("每日刷新图"));
    // The view's accessible name copies the chart title; reload puts each day's value into its
    // accessible description.
    m_chartView->setAccessibleName(chart->title());
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(320);

    auto* tableLabel = new QLabel(QStringLiteral("今日各方案刷新次数"), this);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("今日方案统计"));
    m_table->setAccessibleName(tableLabel->text());
    tableLabel->setBuddy(m_table);
    m_table->setHorizontalHeaderLabels({ QStringLiteral("方案名"), QStringLiteral("今日已刷新") });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnWidth(1, 120);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chartView, 3);
    layout->addWidget(tableLabel);
    layout->addWidget(m_table, 2);
}

// Reading on every show means a window that was closed and opened again shows current numbers
// without being rebuilt.
void RefreshHistoryWindow::showEvent(QShowEvent* event)
{
    reload();
    QWidget::showEvent(event);
}

// Each qreal is truncated back to int; the values came from int totals, so nothing is lost.
QList<int> RefreshHistoryWindow::barValues() const
{
    QList<int> values;
    for (int i = 0; i < m_bars->count(); ++i)
        values.append(int(m_bars->at(i)));
    return values;
}

void RefreshHistoryWindow::reload()
{
    m_history = ReadRefreshHistory(m_store, m_clock.now().date(), DayCount);

    QStringList labels;
    QStringList spoken;
    QList<qreal> values;
    int highest = 0;
    for (qsizetype i = 0; i < m_history.days.size(); ++i) {
        const QDate day = m_history.days.at(i);
        const int total = m_history.dayTotals.at(i);
        // Month and day: 30 days may hold the same day of two months.
        labels.append(QStringLiteral("%1/%2").arg(day.month()).arg(day.day()));
        // The spoken form spells out month, day and total for the accessible description.
        spoken.append(QStringLiteral("%1月%2日 %3").arg(day.month()).arg(day.day()).arg(total));
        values.append(total);
        highest = qMax(highest, total);
    }
    // The categories are replaced only when the label list differs, which happens once the date
    // has moved on.
    if (m_dayAxis->categories() != labels) {
        m_dayAxis->clear();
        m_dayAxis->append(labels);
    }
    // With the same number of bars, the values are replaced in place. Otherwise, as on the first
    // load when the set is empty, the set is emptied and refilled.
    if (m_bars->count() == values.size()) {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_bars->replace(i, values.at(i));
    } else {
        m_bars->remove(0, m_bars->count());
        m_bars->append(values);
    }
    // Room above the highest bar for its label.
    m_countAxis->setRange(0, qMax(5, highest + highest / 5 + 1));
    // Worked example: a highest bar of 42 gives a top of 42 + 8 + 1 = 51. A highest of 0 gives 5,
    // so an empty chart still has a scale. applyNiceNumbers then rounds the range to tidy ticks,
    // which can widen it further.
    m_countAxis->applyNiceNumbers();
    m_chartView->setAccessibleDescription(
        QStringLiteral("近%1天每日刷新成功次数：").arg(DayCount) + spoken.join(QStringLiteral("，")));

    // setRowCount drops or adds rows to match the plans. setItem deletes any item it replaces, so
    // making new items on every reload does not pile them up.
    m_table->setRowCount(int(m_history.plans.size()));
    for (int row = 0; row < m_history.plans.size(); ++row) {
        const RefreshHistory::PlanCount& plan = m_history.plans.at(row);
        auto* name = new QTableWidgetItem(plan.nick);
        auto* count = new QTableWidgetItem;
        // The count is stored as an int under DisplayRole, so the cell holds a number rather than
        // text.
        count->setData(Qt::DisplayRole, plan.today);
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, count);
    }
}
