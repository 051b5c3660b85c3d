#include "gui/main_window.h"

#include "core/base/clock.h"
#include "core/base/message_presenter.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/unattended/shutdown_schedule.h"
#include "browser/panel_status_bar.h"
#include "browser/placed_widget.h"
#include "gui/platform/global_hotkey.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kFillPumpMs = 15;

} // namespace

MainWindow::MainWindow(PlanStore& store, PlanList& plans, ShutdownSchedule& shutdown, Clock& clock,
    MessagePresenter& messages, GlobalHotkey& hotkey, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_plans(plans)
    , m_shutdown(shutdown)
    , m_clock(clock)
    , m_messages(messages)
    , m_hotkey(hotkey)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tavrel"));
    setAccessibleName(QStringLiteral("Tavrel"));
    setFixedSize(ClientSizeOfFrame(870, 513));
    move(50, 50);

    m_hideHotkeyId = m_hotkey.claimAltKey('A');
    connect(&m_hotkey, &GlobalHotkey::activated, this, &MainWindow::onHotkey);
    // The desktop portal answers later, and may drop the key again.
    connect(&m_hotkey, &GlobalHotkey::claimed, this, [this](int id) { m_hideHotkeyId = id; });
    connect(&m_hotkey, &GlobalHotkey::claimFailed, this, [this] { m_hideHotkeyId = 0; });

    buildLayout();
    buildMenu();
}

MainWindow::~MainWindow()
{
    releaseHotkey();
}

void MainWindow::releaseHotkey()
{
    if (m_hideHotkeyId != 0) {
        m_hotkey.release(m_hideHotkeyId);
        m_hideHotkeyId = 0;
    }
}

void MainWindow::buildLayout()
{
    m_login = PlacedWidget<QPushButton>(this, "按钮登录网站", { 5, 400, 80, 32 }, QStringLiteral("登录网站"));
    m_planSettings = PlacedWidget<QPushButton>(this, "按钮刷新设置", { 101, 400, 80, 32 }, QStringLiteral("方案设置"));
    m_start = PlacedWidget<QPushButton>(this, "按钮开始操作", { 212, 400, 80, 32 }, QStringLiteral("开始操作"));
    m_stop = PlacedWidget<QPushButton>(this, "按钮停止", { 317, 400, 80, 32 }, QStringLiteral("停止"));

    m_shutdownDate = new QDateTimeEdit(m_clock.now(), this);
    m_shutdownDate->setObjectName(QStringLiteral("日期框1"));
    m_shutdownDate->setAccessibleName(QStringLiteral("关机时间"));
    m_shutdownDate->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_shutdownDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss ddd"));
    m_shutdownDate->setGeometry(464, 401, 168, 24);

    m_shutdownCheck = new QCheckBox(QStringLiteral("定时关机"), this);
    m_shutdownCheck->setObjectName(QStringLiteral("选择框1"));
    m_shutdownCheck->setGeometry(632, 400, 104, 24);
    // The boxes edit and show the schedule; the power-off reads the schedule, not them.
    m_shutdown.setMoment(m_shutdownDate->dateTime());
    m_shutdownCheck->setChecked(m_shutdown.isArmed());
    connect(m_shutdownDate, &QDateTimeEdit::dateTimeChanged, &m_shutdown, &ShutdownSchedule::setMoment);
    connect(m_shutdownCheck, &QCheckBox::toggled, &m_shutdown, &ShutdownSchedule::setArmed);
    connect(&m_shutdown, &ShutdownSchedule::armedChanged, m_shutdownCheck, &QCheckBox::setChecked);
    connect(&m_shutdown, &ShutdownSchedule::momentChanged, m_shutdownDate, &QDateTimeEdit::setDateTime);

    m_lock = PlacedWidget<QPushButton>(this, "按钮锁定界面", { 775, 400, 77, 24 }, QStringLiteral("锁定界面"));

    m_clockTimer = new QTimer(this);
    m_clockTimer->setObjectName(QStringLiteral("时钟1"));
    m_clockTimer->setInterval(1000);
    m_clockTimer->start();

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("编辑框记录"));
    m_log->setAccessibleName(QStringLiteral("操作记录"));
    m_log->setReadOnly(true);
    m_log->setGeometry(459, 11, 403, 386);
    m_log->setPlainText(QStringLiteral("操作记录....\n"));
    // A week of running must not grow without bound: the box keeps the last lines (the
    // kept log files keep them all). One more block for the empty one after the last line.
    m_log->setMaximumBlockCount(MaxLogLines + 1);

    m_statusBar = new PanelStatusBar(this, "状态条1", { 60, 280, 200, 200 });
    m_statusBar->setPanelText(0, QStringLiteral("状态栏"));
    m_statusBar->panel(2)->setToolTip(QStringLiteral("双击查看刷新统计"));
    m_statusBar->panel(2)->installEventFilter(this);

    m_group = new QGroupBox(QStringLiteral("方案列表  勾选ID右键可删除方案"), this);
    m_group->setObjectName(QStringLiteral("分组框1"));
    m_group->setGeometry(0, 3, 458, 397);

    m_list = new QTreeWidget(m_group);
    m_list->setObjectName(QStringLiteral("超级列表框1"));
    m_list->setAccessibleName(QStringLiteral("方案列表"));
    m_list->setGeometry(1, 21, 455, 373);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->header()->setStretchLastSection(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHeaderLabels(
        { QStringLiteral("ID"), QStringLiteral("方案名"), QStringLiteral("刷新次数"), QStringLiteral("已刷新") });
    const int widths[4] = { 50, 200, 100, 100 };
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // Columns stay in their order, as in the list the program was made with.
    m_list->header()->setSectionsMovable(false);
    m_list->viewport()->installEventFilter(this);
    // The header's presses reach its viewport, not the header itself.
    m_list->header()->viewport()->installEventFilter(this);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        QTreeWidgetItem* selected = m_list->currentItem();
        if (selected && selected->isSelected())
            emit editPlanRequested(selected->text(1));
    });

    // The hot key reaches the window through the platform filter; the label stays as the
    // named receiver the window always had, out of the list's way.
    m_hotkeyLabel = new QLabel(m_group);
    m_hotkeyLabel->setObjectName(QStringLiteral("标签1"));
    m_hotkeyLabel->setGeometry(312, 213, 96, 32);
    m_hotkeyLabel->hide();
}

void MainWindow::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("右键"));
    const auto add = [this](const QString& text, auto slot) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(text);
        connect(action, &QAction::triggered, this, slot);
    };
    add(QStringLiteral("刷新显示"), [this] { FillPlanList(); });
    add(QStringLiteral("全部勾选"), [this] { tickAll(Qt::Checked); });
    add(QStringLiteral("反向勾选"), [this] { invertTicks(); });
    add(QStringLiteral("取消勾选"), [this] { tickAll(Qt::Unchecked); });
    add(QStringLiteral("删除勾选项"), [this] { deleteTickedPlans(); });
    m_menu->addSeparator();
    add(QStringLiteral("刷新统计"), [this] { emit historyRequested(); });
}

void MainWindow::FillPlanList()
{
    const quint64 generation = ++m_fillGeneration;
    m_list->clear();
    // The list the run walks is whole at once; only showing it goes in chunks.
    m_fillPlans = m_plans.reload();
    m_fillNext = 0;
    // Rows go in in chunks, and events are handled between chunks every few
    // milliseconds: the window stays responsive without paying for an event pass per row.
    while (m_fillNext < m_fillPlans.size()) {
        addPlanRows(kFillPumpMs);
        QCoreApplication::processEvents();
        // A handler that ran meanwhile refilled the list: its fill is the current one.
        if (generation != m_fillGeneration)
            return;
    }
    m_fillPlans.clear();
}

void MainWindow::addPlanRows(qint64 forMs)
{
    QList<QTreeWidgetItem*> chunk;
    QElapsedTimer spent;
    spent.start();
    while (m_fillNext < m_fillPlans.size() && (forMs < 0 || spent.elapsed() < forMs)) {
        const RefreshPlan& plan = m_fillPlans[m_fillNext];
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(m_fillNext + 1));
        item->setText(1, plan.nick);
        item->setText(2, plan.numall);
        item->setText(3, plan.today);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        chunk.append(item);
        ++m_fillNext;
    }
    m_list->addTopLevelItems(chunk);
}

void MainWindow::appendLogText(const QString& text)
{
    QString plain = text;
    plain.remove(u'\r');
    QScrollBar* bar = m_log->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(plain);
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString MainWindow::logText() const
{
    QString text = m_log->toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void MainWindow::setStatusPanel(int panel, const QString& text)
{
    m_statusBar->setPanelText(panel, text);
}

QString MainWindow::statusPanel(int panel) const
{
    return m_statusBar->panelText(panel);
}

int MainWindow::planRowCount() const
{
    return m_list->topLevelItemCount();
}

QString MainWindow::planRowName(int row) const
{
    return planRowCell(row, 1);
}

QString MainWindow::planRowCell(int row, int column) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->text(column) : QString();
}

void MainWindow::ShowPlanToday(const QString& nick, int count)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->text(1) == nick) {
            item->setText(3, QString::number(count));
            return;
        }
    }
    // During a fill the row may not be shown yet: it is shown with the count.
    for (qsizetype i = m_fillNext; i < m_fillPlans.size(); ++i) {
        if (m_fillPlans[i].nick == nick) {
            m_fillPlans[i].today = QString::number(count);
            return;
        }
    }
}

void MainWindow::setStartEnabled(bool enabled)
{
    m_start->setEnabled(enabled);
}

bool MainWindow::isRowTicked(int row) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
}

void MainWindow::setRowTicked(int row, bool ticked)
{
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::tickAll(Qt::CheckState state)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(0, state);
}

void MainWindow::invertTicks()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void MainWindow::deleteTickedPlans()
{
    QStringList names;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked)
            names.append(m_list->topLevelItem(i)->text(1));
    }
    // While another program holds the file for a moment the rest waits for it, the
    // window answering meanwhile; the list then shows what is there.
    auto left = std::make_shared<QStringList>(names);
    m_store.retryWhileBusy(
        this,
        [this, left] {
            for (; !left->isEmpty(); left->removeFirst()) {
                if (!m_store.DeletePlan(left->constFirst()))
                    return false;
            }
            return true;
        },
        [this](bool) { FillPlanList(); });
}

void MainWindow::setLockWindowProvider(std::function<QWidget*()> provider)
{
    m_lockWindowProvider = std::move(provider);
}

void MainWindow::onHotkey(int id)
{
    if (id != 0 && id == m_hideHotkeyId)
        toggleByHotkey();
}

QWidget* MainWindow::frontWindow()
{
    QWidget* lockWindow = m_lockWindowProvider ? m_lockWindowProvider() : nullptr;
    return lockWindow ? lockWindow : this;
}

void MainWindow::toggleByHotkey()
{
    QWidget* target = frontWindow();
    target->setVisible(!target->isVisible());
    if (target->isVisible()) {
        target->raise();
        target->activateWindow();
    }
}

void MainWindow::bringToFront()
{
    QWidget* target = frontWindow();
    // Hidden by Alt+A, it is shown; minimized, restored.
    if (target->isMinimized())
        target->showNormal();
    else
        target->show();
    target->raise();
    target->activateWindow();
    // Modal windows open over it (an editor, the login window, a message box) stay on
    // top of it, each over the one it was opened from; a message box has no owner and was
    // opened last. (QApplication::activeModalWidget misses the login window here.)
    QList<QWidget*> modals;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != target && w->isVisible() && w->isModal())
            modals.append(w);
    }
    const auto depth = [](const QWidget* w) {
        int d = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            ++d;
        return w->parentWidget() ? d : std::numeric_limits<int>::max();
    };
    std::stable_sort(
        modals.begin(), modals.end(), [&](const QWidget* a, const QWidget* b) { return depth(a) < depth(b); });
    for (QWidget* modal : std::as_const(modals))
        modal->raise();
    if (!modals.isEmpty())
        modals.last()->activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    m_firstShown = true;
    FillPlanList();
    setStatusPanel(2, QStringLiteral("今日发布:") + QString::number(m_store.ReadDailyTotal()));
}

void MainWindow::closeWithoutConfirmation()
{
    m_skipConfirmation = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_skipConfirmation || m_closeConfirmed) {
        event->accept();
        return;
    }
    if (!m_messages.askYesNo(QStringLiteral("确认要关闭软件吗？"))) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    // The program may take a moment to wind down: the closed window must not come back
    // through the hot key, nor the shutdown timer put up a message meanwhile.
    releaseHotkey();
    m_clockTimer->stop();
    event->accept();
    emit closeAccepted();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_statusBar->panel(2) && event->type() == QEvent::MouseButtonDblClick) {
        emit historyRequested();
        return true;
    }
    // A right press anywhere on the list opens the menu and leaves the selection alone.
    if ((watched == m_list->viewport() || watched == m_list->header()->viewport())
        && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            m_menu->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
