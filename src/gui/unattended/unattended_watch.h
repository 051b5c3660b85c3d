#pragma once

#include "core/engine/run_observer.h"
#include "core/unattended/platform/desktop_notifier.h"
#include "core/unattended/sign_in_keeper.h"
#include "core/unattended/watch_policy.h"
#include "gui/unattended/unattended_window.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AutostartEntry;
class AutoSignIn;
class AutostartToggle;
class Clock;
class KeptLog;
class MessagePresenter;
class PlanStore;
class QAction;
class RefreshHistoryWindow;
class OfficeChat;
class ShutdownWarnings;
class TrayStatus;

// What keeps the user informed on a day they leave the program alone: the tray icon and
// its state, desktop notifications when the run stops or a power-off is near, and the
// refresh history window. It watches the run through RunObserver and changes nothing in it.
class UnattendedWatch final : public QObject, public RunObserver, public SignInWatcher
{
    Q_OBJECT
public:
    // notifier: null for the desktop's own.
    UnattendedWatch(const UnattendedWindow& window, PlanStore& store, const Clock& clock, DesktopNotifier* notifier,
        QObject* parent = nullptr);
    ~UnattendedWatch() override;

    // RunObserver
    void runStarted() override;
    void planDue(const QString& nick) override;
    void signInLost() override;
    void refreshRecorded(const QString& nick) override;
    void runEnded(RunEnd end) override;
    void refreshFailed(const QString& nick, const QString& id, const QString& result) override;

    // The office chat group hears the same moments as the desktop (the power-off only
    // five minutes ahead, when someone can still come); null for nobody.
    void setRobot(OfficeChat* robot);

    // "我已登录" found the agent signed in.
    void signInConfirmed() override;
    // Started by the desktop session, the kept sign-in could not be confirmed: the run
    // has not started and the user is told once.
    void sessionSignInFailed() override;
    // Started by the desktop session, the portal has not been reachable for an hour: told
    // once; the program goes on asking every minute.
    void sessionPortalUnreachable() override;
    // The program could not sign in again by itself (why: the cause): the run stops and
    // everyone is told once, with no box waiting for a person.
    void autoSignInFailed(const QString& why) override;
    // "掉线自动登录" below "通知设置…" in the plan list's menu and the tray menu: checked
    // while on, greyed while no account is remembered.
    void addAutoSignIn(AutoSignIn& autoSignIn);
    // Where the desktop has no tray, the tray menu's "退出" goes at the end of the plan
    // list's menu (its other items are there already).
    void addQuitWhereNoTray();
    // "开机自动运行" in the plan list's menu and the tray menu.
    void setAutostart(AutostartEntry& entry, MessagePresenter& messages);
    // "通知设置…" below "开机自动运行" in the plan list's menu and the tray menu; open
    // shows the dialog.
    void addNotificationSettings(const std::function<void()>& open);
    // The kept operation log, whose days the refresh history shows.
    void setKeptLog(KeptLog* log);
    void setLocked(bool locked);
    // Opens "刷新统计", or brings it to the front with fresh numbers.
    void openHistory();

    TrayStatus& tray()
    {
        return *m_tray;
    }
    DesktopNotifier& notifier()
    {
        return *m_notifier;
    }
    AutostartToggle* autostart() const
    {
        return m_autostart;
    }
    // Null until first opened.
    RefreshHistoryWindow* historyWindow() const;

private:
    UnattendedWindow m_window;
    PlanStore& m_store;
    const Clock& m_clock;
    TrayStatus* m_tray = nullptr;
    std::unique_ptr<DesktopNotifier> m_ownNotifier;
    DesktopNotifier* m_notifier = nullptr;
    WatchPolicy m_policy;
    std::unique_ptr<NotifierChannel> m_desktopChannel;
    std::unique_ptr<ChatChannel> m_chatChannel;
    ShutdownWarnings* m_shutdownWarnings = nullptr;
    QPointer<RefreshHistoryWindow> m_history;
    AutostartToggle* m_autostart = nullptr;
    QPointer<QAction> m_trayAutostart;
    QPointer<QAction> m_traySettings;
    QPointer<QAction> m_trayAutoSignIn;
    KeptLog* m_keptLog = nullptr;
    OfficeChat* m_robot = nullptr;
};
