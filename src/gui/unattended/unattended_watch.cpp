/*
 * Turns the run's and the sign-in's events into what the user sees. Each handler sets the tray's
 * state directly and passes the event to WatchPolicy, which decides what goes to its channels: the
 * desktop notifier and, once setRobot is given one, the office chat. Power-off warnings come from
 * ShutdownWarnings, which advance on the main window's shutdown timer. The add and set methods put
 * the same items into the plan list's menu and into the tray menu before "退出"; setLocked turns the
 * tray's copies off and hides the history window.
 */
#include "gui/unattended/unattended_watch.h"

#include "core/base/clock.h"
#include "core/portal/auto_sign_in.h"
#include "core/unattended/office_chat.h"
#include "core/unattended/shutdown_warnings.h"
#include "gui/unattended/app_icon.h"
#include "gui/unattended/autostart_toggle.h"
#include "gui/unattended/platform/platform_notifier.h"
#include "gui/unattended/refresh_history_window.h"
#include "gui/unattended/tray_status.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

// TrayStatus is parented to this watch and goes with it.
UnattendedWatch::UnattendedWatch(
    const UnattendedWindow& window, PlanStore& store, const Clock& clock, DesktopNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_store(store)
    , m_clock(clock)
    , m_policy(clock)
    , m_tray(new TrayStatus(*window.window, window.toggle, window.trayAvailable, this))
    , m_notifier(notifier)
{
    // Without a given notifier, the platform's own is made and owned here; a given one is only
    // borrowed.
    if (!m_notifier) {
        m_ownNotifier = CreatePlatformNotifier(m_tray->icon(), AppIconImage(64));
        m_notifier = m_ownNotifier.get();
    }
    // The policy reaches the desktop through this channel, while ShutdownWarnings below uses the
    // notifier directly.
    m_desktopChannel = std::make_unique<NotifierChannel>(*m_notifier);
    m_policy.addChannel(m_desktopChannel.get());
    m_shutdownWarnings = new ShutdownWarnings(*window.shutdownSchedule, clock, *m_notifier, this);
    // The warnings advance on the main window's shutdown timer, not on a timer of their own.
    connect(window.shutdownTimer, &QTimer::timeout, m_shutdownWarnings, &ShutdownWarnings::tick);
    m_shutdownWarnings->setOnWarning([this](int mark, const QString& summary) {
        // Only the warning at mark 300 reaches the chat, and only while a robot is set.
        if (m_robot && mark == 300)
            m_robot->tell(summary);
    });
}

UnattendedWatch::~UnattendedWatch() = default;

RefreshHistoryWindow* UnattendedWatch::historyWindow() const
{
    return m_history;
}

void UnattendedWatch::setRobot(OfficeChat* robot)
{
    m_robot = robot;
    // The old channel leaves the policy before it is destroyed on the next line, so the policy
    // never keeps a freed one.
    if (m_chatChannel)
        m_policy.removeChannel(m_chatChannel.get());
    m_chatChannel = robot ? std::make_unique<ChatChannel>(*robot) : nullptr;
    m_policy.addChannel(m_chatChannel.get());
}

// What is told, and when, is the core's policy; the tray and the history are this
// desktop's own.
void UnattendedWatch::runStarted()
{
    m_tray->setRunning(true);
    m_policy.runStarted();
}

void UnattendedWatch::planDue(const QString& nick)
{
    m_policy.planDue(nick);
}

void UnattendedWatch::signInLost()
{
    m_tray->setSignedOut(true);
    m_policy.signInLost();
}

void UnattendedWatch::refreshRecorded(const QString&)
{
    // A hidden window needs no reload, because its showEvent reloads it.
    if (m_history && m_history->isVisible())
        m_history->reload();
}

void UnattendedWatch::runEnded(RunEnd end)
{
    m_tray->setRunning(false);
    m_policy.runEnded(end);
}

void UnattendedWatch::refreshFailed(const QString& nick, const QString& id, const QString& result)
{
    m_policy.refreshFailed(nick, id, result);
}

void UnattendedWatch::signInConfirmed()
{
    // Clears only the tray's signed-out state; the policy is not told.
    m_tray->setSignedOut(false);
}

void UnattendedWatch::sessionSignInFailed()
{
    m_tray->setSignedOut(true);
    m_policy.sessionSignInFailed();
}

void UnattendedWatch::sessionPortalUnreachable()
{
    // The tray stays as it is, because an unreachable portal is not a lost sign-in.
    m_policy.sessionPortalUnreachable();
}

void UnattendedWatch::autoSignInFailed(const QString& why)
{
    m_tray->setSignedOut(true);
    m_policy.autoSignInFailed(why);
}

void UnattendedWatch::addAutoSignIn(AutoSignIn& autoSignIn)
{
    const QString text = QStringLiteral("掉线自动登录");
    // Inserts a checkable item before `before` (null puts it at the end). autoSignIn is held by
    // reference in its handlers, so it must outlive both menus.
    const auto make = [this, &autoSignIn, &text](QMenu* menu, QAction* before) {
        auto* action = new QAction(text, menu);
        action->setObjectName(text);
        action->setCheckable(true);
        menu->insertAction(before, action);
        // pz.ini may have changed behind the program's back: read when the menu opens.
        const auto refresh = [action, &autoSignIn] {
            action->setChecked(autoSignIn.isOn());
            action->setEnabled(autoSignIn.accountRemembered());
        };
        refresh();
        // refresh is copied into the connection and runs again each time the menu opens.
        connect(menu, &QMenu::aboutToShow, action, refresh);
        connect(action, &QAction::triggered, this, [action, &autoSignIn](bool on) {
            // A refused change puts the check mark back.
            if (!autoSignIn.setOn(on))
                action->setChecked(!on);
        });
        return action;
    };
    if (m_window.planMenu)
        make(m_window.planMenu, nullptr);
    // Only the tray copy is kept, for setLocked.
    m_trayAutoSignIn = make(m_tray->menu(), m_tray->quitAction());
}

void UnattendedWatch::addNotificationSettings(const std::function<void()>& open)
{
    const QString text = QStringLiteral("通知设置…");
    if (m_window.planMenu) {
        QAction* fromList = m_window.planMenu->addAction(text);
        fromList->setObjectName(text);
        connect(fromList, &QAction::triggered, this, open);
    }
    m_traySettings = new QAction(text, m_tray->menu());
    m_traySettings->setObjectName(text);
    // Inserted before "退出", which stays last in the tray menu.
    m_tray->menu()->insertAction(m_tray->quitAction(), m_traySettings);
    connect(m_traySettings, &QAction::triggered, this, open);
}

void UnattendedWatch::addQuitWhereNoTray()
{
    // Acts only where there is no tray and there is a plan menu to hold the item.
    if (m_tray->available() || !m_window.planMenu)
        return;
    QAction* quit = m_window.planMenu->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("退出"));
    // Through the window's own close, so the user confirms as with the title bar.
    connect(quit, &QAction::triggered, m_window.window, [window = m_window.window] { window->close(); });
}

void UnattendedWatch::setAutostart(AutostartEntry& entry, MessagePresenter& messages)
{
    m_autostart = new AutostartToggle(entry, messages, this);
    if (m_window.planMenu)
        m_autostart->addTo(m_window.planMenu);
    // The tray copy is kept so setLocked can turn it off.
    m_trayAutostart = m_autostart->addTo(m_tray->menu(), m_tray->quitAction());
}

void UnattendedWatch::setKeptLog(KeptLog* log)
{
    m_keptLog = log;
}

void UnattendedWatch::setLocked(bool locked)
{
    m_tray->setLocked(locked);
    // Like "退出": the tray is no way around the lock.
    if (m_trayAutostart)
        m_trayAutostart->setEnabled(!locked);
    if (m_traySettings)
        m_traySettings->setEnabled(!locked);
    if (m_trayAutoSignIn)
        m_trayAutoSignIn->setVisible(!locked);
    // The counts and plan names stay behind the lock with the main window.
    if (locked && m_history)
        m_history->hide();
}

void UnattendedWatch::openHistory()
{
    // Made on first use as a child of the main window; m_history is a QPointer, so it becomes null
    // if the window is deleted.
    if (!m_history)
        m_history = new RefreshHistoryWindow(m_store, m_clock, m_keptLog, m_window.window);
    // A visible window is reloaded in place; a hidden one reloads through showEvent when shown.
    if (m_history->isVisible())
        m_history->reload();
    else
        m_history->show();
    m_history->raise();
    m_history->activateWindow();
}
