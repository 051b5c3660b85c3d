#pragma once

#include "core/engine/engine_view.h"
#include "core/plans/refresh_plan.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class Clock;
class GlobalHotkey;
class MessagePresenter;
class PanelStatusBar;
class PlanList;
class ShutdownSchedule;
class PlanStore;

// The program's one long-lived window: plan list, operation log, status bar and the
// buttons that start the other features. Controls sit at fixed places and carry their
// Chinese names as object names.
class MainWindow final : public QWidget, public EngineView
{
    Q_OBJECT
public:
    // Lines the operation log box keeps; older ones drop off at the top.
    static constexpr int MaxLogLines = 20000;

    // plans: the plan list it shows, the one the run walks.
    // shutdown: "定时关机" and its moment, which the check box and the date box edit.
    MainWindow(PlanStore& store, PlanList& plans, ShutdownSchedule& shutdown, Clock& clock, MessagePresenter& messages,
        GlobalHotkey& hotkey, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads the plan list again and shows it.
    void FillPlanList();
    // The id of the claimed show/hide hot key (HideHotkeyId); 0 while none is held.
    int hideHotkeyId() const
    {
        return m_hideHotkeyId;
    }
    // Adds rows of the fill under way for up to forMs milliseconds (all of them for < 0).
    void addPlanRows(qint64 forMs);

    // EngineView
    void appendLogText(const QString& text) override;
    void setStatusPanel(int panel, const QString& text) override;
    QString statusPanel(int panel) const;
    void ShowPlanToday(const QString& nick, int count) override;
    void setStartEnabled(bool enabled) override;

    // The rows as shown.
    int planRowCount() const;
    QString planRowName(int row) const;

    // The operation log as stored text, lines ending in CR LF.
    QString logText() const;
    bool isRowTicked(int row) const;
    void setRowTicked(int row, bool ticked);
    QString planRowCell(int row, int column) const;

    // Closes without asking (the store could not be opened).
    void closeWithoutConfirmation();
    bool closeConfirmed() const
    {
        return m_closeConfirmed;
    }

    // While the returned window exists, the hot key flips it instead of the main window.
    void setLockWindowProvider(std::function<QWidget*()> provider);
    // Flips the visibility as the show/hide hot key does.
    void toggleByHotkey();
    // Shows and raises the window, or only the lock window while it exists (a later start
    // of the program asked for it).
    void bringToFront();

    QPushButton* loginButton() const
    {
        return m_login;
    }
    QPushButton* planSettingsButton() const
    {
        return m_planSettings;
    }
    QPushButton* startButton() const
    {
        return m_start;
    }
    QPushButton* stopButton() const
    {
        return m_stop;
    }
    QPushButton* lockButton() const
    {
        return m_lock;
    }
    QDateTimeEdit* shutdownDateEdit() const
    {
        return m_shutdownDate;
    }
    QCheckBox* shutdownCheck() const
    {
        return m_shutdownCheck;
    }
    QTimer* shutdownTimer() const
    {
        return m_clockTimer;
    }
    QTreeWidget* planList() const
    {
        return m_list;
    }
    QMenu* planMenu() const
    {
        return m_menu;
    }

signals:
    // The user confirmed closing; the window is about to close and the program ends.
    void closeAccepted();
    // Double click on the plan list with a selected row.
    void editPlanRequested(const QString& nick);
    // "刷新统计" in the plan list's menu, or a double click on the "今日发布:" panel.
    void historyRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildMenu();
    void onHotkey(int id);
    // The window that stands for the program: the lock window while it exists, else this.
    QWidget* frontWindow();
    void releaseHotkey();
    void tickAll(Qt::CheckState state);
    void invertTicks();
    void deleteTickedPlans();

    // The id of the claimed show/hide hot key; 0 while none is held.
    int m_hideHotkeyId = 0;
    PlanStore& m_store;
    PlanList& m_plans;
    ShutdownSchedule& m_shutdown;
    Clock& m_clock;
    MessagePresenter& m_messages;
    GlobalHotkey& m_hotkey;

    QPushButton* m_login = nullptr;
    QPushButton* m_planSettings = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_lock = nullptr;
    QDateTimeEdit* m_shutdownDate = nullptr;
    QCheckBox* m_shutdownCheck = nullptr;
    QTimer* m_clockTimer = nullptr;
    QPlainTextEdit* m_log = nullptr;
    PanelStatusBar* m_statusBar = nullptr;
    QGroupBox* m_group = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_hotkeyLabel = nullptr;
    QMenu* m_menu = nullptr;

    std::function<QWidget*()> m_lockWindowProvider;
    bool m_firstShown = false;
    bool m_closeConfirmed = false;
    bool m_skipConfirmation = false;
    quint64 m_fillGeneration = 0;
    // The plans of the fill under way, and the next one to list.
    QList<RefreshPlan> m_fillPlans;
    qsizetype m_fillNext = 0;
    // The 方案名 column as the run loop reads it at every pass: taken out of the list
    // again only after the list's model reported a change to it.
};
