#pragma once

#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/portal/browser_host.h"
#include "core/portal/portal_session.h"
#include "core/program/program_core.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AutoSignIn;
class AutostartEntry;
class Clock;
class DesktopNotifier;
class GlobalHotkey;
class HttpClient;
class InterfaceLock;
class KeptLog;
class KeptLogView;
class ListingRefresher;
class MainWindow;
class MessagePresenter;
class PlanList;
class ShutdownSchedule;
class PlanStore;
class PortalAccess;
class PowerControl;
class RefreshRunLoop;
class RobotAlerts;
class ScheduledShutdown;
class SettingsFile;
class SignInKeeper;
class SingleInstance;
class UnattendedWatch;

// The services a running program is made of. main() fills it with the real ones;
// tests with fakes.
struct AppEnvironment
{
    QString dataDir; // data.mdb, pz.ini, cookies.txt and the browser profile (ChooseDataFolder)
    PortalHosts hosts;
    Clock* clock = nullptr;
    MessagePresenter* messages = nullptr;
    GlobalHotkey* hotkey = nullptr;
    PowerControl* power = nullptr;
    // Null for the desktop's own notifications.
    DesktopNotifier* notifier = nullptr;
    // Null for the desktop session's own autostart entry of this program.
    AutostartEntry* autostart = nullptr;
    // Whether the desktop has a tray; null asks Qt.
    std::function<bool()> trayAvailable;
    // Started by the desktop session's autostart entry: nobody is at the desk.
    bool startedBySession = false;
    // What start() tells when data.mdb cannot be opened; null for messages (main() gives
    // desktop notifications when nobody is at the desk).
    MessagePresenter* startupMessages = nullptr;
    // Makes the browser side (login window, unseen sign-in); null loads the browser module.
    BrowserSessionFactory browserFactory;
};

// The whole program: process-wide state, plan store, main window and the wiring of
// every feature to it.
class Application final : public QObject
{
    Q_OBJECT
public:
    explicit Application(const AppEnvironment& environment, QObject* parent = nullptr);
    ~Application() override;

    // Creates and shows the main window. False when data/data.mdb cannot be opened: the
    // user has been told and the window is gone.
    bool start();

    // What the program is made of beside its windows.
    ProgramCore& core()
    {
        return *m_core;
    }
    // The agent the program works under.
    PortalSession& session()
    {
        return m_core->session();
    }
    PlanStore& store()
    {
        return m_core->store();
    }
    // What the main window lists and the run walks.
    PlanList& planList()
    {
        return m_core->planList();
    }
    // data/pz.ini
    SettingsFile& settings()
    {
        return m_core->settings();
    }
    // The embedded browser's side of the program: login window and its profile.
    PortalAccess& portal()
    {
        return m_core->portal();
    }
    MainWindow* mainWindow() const
    {
        return m_mainWindow.get();
    }
    InterfaceLock* interfaceLock() const
    {
        return m_lock;
    }
    // "开始操作" / "停止"; made by start().
    RefreshRunLoop* runLoop() const
    {
        return m_core->runLoop();
    }
    const AppEnvironment& environment() const
    {
        return m_env;
    }
    // The shared network manager and cookie store (data/cookies.txt).
    HttpClient& http()
    {
        return m_core->http();
    }
    // Made by start(), with the main window as its view.
    ListingRefresher* refresher() const
    {
        return m_core->refresher();
    }
    // Tray icon, desktop notifications and the refresh history; made by start().
    UnattendedWatch* watch() const
    {
        return m_watch;
    }
    // The office chat group's robot; made by start().
    RobotAlerts* robotAlerts() const
    {
        return m_core->robot();
    }
    // "掉线自动登录".
    AutoSignIn* autoSignIn() const
    {
        return &m_core->autoSignIn();
    }
    // "通知设置…": modal over the main window.
    void openNotificationSettings();
    // Later starts on the same data folder bring the window forward, and
    // "--toggle-window" shows or hides it as Alt+A does.
    void answerLaterStarts(SingleInstance& instance);
    // The operation log's files (data/logs); made by start().
    KeptLog* keptLog() const
    {
        return m_core->keptLog();
    }
    // The data folder that start-up chose (ChooseDataFolder); whatever the program keeps goes there.
    QString dataDir() const;

signals:
    // The main window was closed after the user confirmed; the program should end.
    void finished();
    // The session start has done what it does: started the run, told the agent, or left
    // it to the person at the desk.
    void sessionStartDone();

private:
    // Modal over the main window; the plan list is filled again when it closes.
    void openPlanEditor(const QString& nick);

    class EngineMessages;

    AppEnvironment m_env;
    // What the run loop and the shutdown timer say; silent once the window has closed.
    std::unique_ptr<EngineMessages> m_engineMessages;
    // Store, settings, cookies, portal access and, once started, the run: what every
    // front end is made of. Its run goes before the window it writes to (~Application).
    std::unique_ptr<ProgramCore> m_core;
    // "定时关机": the window edits it, the power-off and its warnings read it.
    std::unique_ptr<ShutdownSchedule> m_shutdownSchedule;
    std::unique_ptr<AutostartEntry> m_ownAutostart;
    std::unique_ptr<MainWindow> m_mainWindow;
    // Children of the main window.
    ScheduledShutdown* m_shutdown = nullptr;
    InterfaceLock* m_lock = nullptr;
    UnattendedWatch* m_watch = nullptr;
    bool m_notificationSettingsOpen = false;
    bool m_hotkeyHintTold = false;
};
