/*
 * Builds the "刷新统计" window and the per-plan rows of its day table. reload reads the store's daily
 * success totals for the last DayCount days into the bar chart. It then fills the chosen day's
 * table from DayPlanOutcomes and the log view from readDayLog. readDayLog keeps m_logDay,
 * m_logText and m_logged between calls, so while the same day's log only grows, just its new whole
 * lines are counted and appended. The date box, a click on a bar and every show of the window all
 * end in reload.
 */
#include "gui/unattended/refresh_history_window.h"

#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/store/plan_store.h"
#include "core/unattended/kept_log.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

// Today's rows start from the store's plans with their today counts and no failures. A logged plan
// that already has a row adds only its failures; any other logged plan adds a row with its logged
// counts. Example: store A 4 and B 2, log A 3/1 and C 1/0, gives A 4/1, B 2/0, C 1/0.
QList<DayPlanOutcome> DayPlanOutcomes(
    const RefreshHistory& history, const QDate& day, const QDate& today, const QList<LoggedOutcome>& logged)
{
    QList<DayPlanOutcome> rows;
    // Maps a nick to its row position, so a plan that is both stored and logged keeps one row.
    QHash<QString, qsizetype> index;
    if (day == today) {
        for (const RefreshHistory::PlanCount& plan : history.plans) {
            index.insert(plan.nick, rows.size());
            rows.append({ plan.nick, plan.today, 0 });
        }
    }
    for (const LoggedOutcome& outcome : logged) {
        const qsizetype at = index.value(outcome.nick, -1);
        if (at >= 0) {
            rows[at].failed = outcome.failed;
        } else {
            index.insert(outcome.nick, rows.size());
            rows.append({ outcome.nick, outcome.succeeded, outcome.failed });
        }
    }
    // The sort is stable, so plans with equal successes keep their order: stored plans first, then
    // logged ones as they were met.
    std::stable_sort(rows.begin(), rows.end(),
        [](const DayPlanOutcome& a, const DayPlanOutcome& b) { return a.succeeded > b.succeeded; });
    return rows;
}

// Qt::Window keeps this a separate top-level window even though it has a parent.
RefreshHistoryWindow::RefreshHistoryWindow(PlanStore& store, const Clock& clock, KeptLog* log, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_clock(clock)
    , m_log(log)
{
    setObjectName(QStringLiteral("刷新统计"));
    setWindowTitle(QStringLiteral("刷新统计"));
    setAccessibleName(QStringLiteral("刷新统计"));
    resize(900, 720);

    m_bars = new QBarSet(QStringLiteral("刷新成功"));
    m_bars->setColor(QColor(0x2f, 0x8f, 0xd8));
    m_bars->setLabelColor(QColor(0x33, 0x33, 0x33));
    auto* series = new QBarSeries;
    series->append(m_bars);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    auto* chart = new QChart;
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
    m_countAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_countAxis, Qt::AlignLeft);
    series->attachAxis(m_countAxis);

    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("每日刷新图"));
    m_chartView->setAccessibleName(chart->title());
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(320);

    auto* dayLabel = new QLabel(QStringLiteral("日期"), this);
    m_dayEdit = new QDateEdit(this);
    m_dayEdit->setObjectName(QStringLiteral("统计日期"));
    m_dayEdit->setAccessibleName(QStringLiteral("统计日期"));
    m_dayEdit->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    m_dayEdit->setCalendarPopup(true);
    // Starts on today by the given clock.
    m_dayEdit->setDate(m_clock.now().date());
    dayLabel->setBuddy(m_dayEdit);
    // Every change of date, typed or picked, reloads.
    connect(m_dayEdit, &QDateEdit::dateChanged, this, &RefreshHistoryWindow::reload);
    // A click on a day's bar shows that day below.
    connect(m_bars, &QBarSet::clicked, this, [this](int index) {
        // Ignores bar indexes that the current history does not cover.
        if (index >= 0 && index < m_history.days.size())
            chooseDay(m_history.days.at(index));
    });

    m_tableLabel = new QLabel(this);
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("今日方案统计"));
    m_tableLabel->setBuddy(m_table);
    m_table->setHorizontalHeaderLabels(
        { QStringLiteral("方案名"), QStringLiteral("刷新成功"), QStringLiteral("刷新失败") });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnWidth(1, 80);
    m_table->setColumnWidth(2, 80);

    auto* logLabel = new QLabel(QStringLiteral("当日操作记录"), this);
    m_dayLog = new QPlainTextEdit(this);
    m_dayLog->setObjectName(QStringLiteral("当日操作记录"));
    m_dayLog->setAccessibleName(logLabel->text());
    m_dayLog->setReadOnly(true);
    m_dayLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    logLabel->setBuddy(m_dayLog);

    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(dayLabel);
    dayRow->addWidget(m_dayEdit);
    dayRow->addStretch(1);
    auto* tableColumn = new QVBoxLayout;
    tableColumn->addWidget(m_tableLabel);
    tableColumn->addWidget(m_table);
    auto* logColumn = new QVBoxLayout;
    logColumn->addWidget(logLabel);
    logColumn->addWidget(m_dayLog);
    auto* dayParts = new QHBoxLayout;
    // The table and the log share the width 2:3.
    dayParts->addLayout(tableColumn, 2);
    dayParts->addLayout(logColumn, 3);

    auto* layout = new QVBoxLayout(this);
    // The chart and the day's table and log share the height equally; the date row takes its
    // natural height.
    layout->addWidget(m_chartView, 3);
    layout->addLayout(dayRow);
    layout->addLayout(dayParts, 3);
}

QDate RefreshHistoryWindow::chosenDay() const
{
    return m_dayEdit->date();
}

void RefreshHistoryWindow::chooseDay(const QDate& day)
{
    // Setting the date already shown emits no dateChanged, so the reload is called directly.
    if (day == m_dayEdit->date())
        reload();
    else
        m_dayEdit->setDate(day);
}

void RefreshHistoryWindow::showEvent(QShowEvent* event)
{
    // The numbers are fresh each time the window is shown, also after the lock has hidden it.
    reload();
    QWidget::showEvent(event);
}

QList<int> RefreshHistoryWindow::barValues() const
{
    QList<int> values;
    for (int i = 0; i < m_bars->count(); ++i)
        values.append(int(m_bars->at(i)));
    return values;
}

void RefreshHistoryWindow::reload()
{
    // Read again on each call; the days run up to today by the clock.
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
        spoken.append(QStringLiteral("%1月%2日 %3").arg(day.month()).arg(day.day()).arg(total));
        values.append(total);
        highest = qMax(highest, total);
    }
    // The categories are replaced only when the days differ, for example after midnight has moved
    // the range by one day.
    if (m_dayAxis->categories() != labels) {
        m_dayAxis->clear();
        m_dayAxis->append(labels);
    }
    // With the same number of bars the values are replaced in place; otherwise the set is emptied
    // and filled again.
    if (m_bars->count() == values.size()) {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_bars->replace(i, values.at(i));
    } else {
        m_bars->remove(0, m_bars->count());
        m_bars->append(values);
    }
    // Room above the highest bar for its label.
    m_countAxis->setRange(0, qMax(5, highest + highest / 5 + 1));
    m_countAxis->applyNiceNumbers();
    // The accessible description lists every day with its count.
    m_chartView->setAccessibleDescription(
        QStringLiteral("近%1天每日刷新成功次数：").arg(DayCount) + spoken.join(QStringLiteral("，")));

    const QDate today = m_clock.now().date();
    const QDate day = m_dayEdit->date();
    // Must run before DayPlanOutcomes, which reads the m_logged that it fills.
    readDayLog(day);
    const QList<DayPlanOutcome> rows = DayPlanOutcomes(m_history, day, today, m_logged);
    m_tableLabel->setText(day == today
            ? QStringLiteral("今日各方案刷新次数")
            : QStringLiteral("%1年%2月%3日各方案刷新次数").arg(day.year()).arg(day.month()).arg(day.day()));
    m_table->setAccessibleName(m_tableLabel->text());
    m_table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        const DayPlanOutcome& plan = rows.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(plan.nick));
        const int counts[] = { plan.succeeded, plan.failed };
        for (int column = 1; column <= 2; ++column) {
            auto* count = new QTableWidgetItem;
            count->setData(Qt::DisplayRole, counts[column - 1]);
            count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, column, count);
        }
    }
}

void RefreshHistoryWindow::readDayLog(const QDate& day)
{
    // Without a log the text is empty, so the day shows no log lines.
    const QString text = m_log ? m_log->readDay(day) : QString();
    // Starts over on another day, or when the log no longer begins with what was read (rewritten
    // or cut), or when nothing has been read yet. That last case makes the placeholder get
    // replaced, not appended to.
    const bool fresh = day != m_logDay || !text.startsWith(m_logText) || m_logText.isEmpty();
    if (fresh) {
        m_logDay = day;
        m_logText.clear();
        m_logged.clear();
    }
    // Whole lines only: the program may be writing the last one just now.
    const qsizetype end = text.lastIndexOf(u'\n') + 1;
    // Example: 20 characters already read and a text of 50 whose last newline is at 44 give end
    // 45, so added is characters 20 to 44; the 5 after them wait for the next call.
    const QString added = text.mid(m_logText.size(), qMax<qsizetype>(0, end - m_logText.size()));
    if (!added.isEmpty()) {
        // The counts of the new lines are added to the plan's earlier counts, so each nick keeps
        // one entry.
        for (const LoggedOutcome& outcome : CountLoggedOutcomes(added)) {
            auto known = std::find_if(
                m_logged.begin(), m_logged.end(), [&](const LoggedOutcome& o) { return o.nick == outcome.nick; });
            if (known == m_logged.end()) {
                m_logged.append(outcome);
            } else {
                known->succeeded += outcome.succeeded;
                known->failed += outcome.failed;
            }
        }
    }
    // Carriage returns and the last newline are removed so that appending adds no blank line.
    QString shown = added;
    shown.remove(u'\r');
    shown.chop(shown.endsWith(u'\n') ? 1 : 0);
    if (fresh) {
        // A day with nothing read at all shows the placeholder.
        m_dayLog->setPlainText(
            m_logText.isEmpty() && added.isEmpty() ? QStringLiteral("（这一天没有操作记录）") : shown);
        m_dayLog->moveCursor(QTextCursor::End);
    } else if (!added.isEmpty()) {
        m_dayLog->appendPlainText(shown);
    }
    // Only whole lines are kept, so a partial last line is read again on the next call.
    m_logText += added;
}
