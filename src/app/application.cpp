#include "app/application.h"

#include "app/single_instance.h"
#include "core/alerts/robot_alerts.h"
#include "core/base/clock.h"
#include "core/base/message_presenter.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_urls.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "core/unattended/platform/autostart_entry.h"
#include "core/unattended/scheduled_shutdown.h"
#include "core/unattended/shutdown_schedule.h"
#include "core/unattended/sign_in_keeper.h"
#include "gui/interface_lock.h"
#include "gui/main_window.h"
#include "gui/notification_settings_dialog.h"
#include "gui/plan_editor_window.h"
#include "gui/platform/global_hotkey.h"
#include "gui/unattended/app_icon.h"
#include "gui/unattended/unattended_watch.h"
#include "gui/unlock_password.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// Passes messages on until the main window has been closed; the program is winding
// down then and shows nothing more.
class Application::EngineMessages final : public MessagePresenter
{
public:
    explicit EngineMessages(MessagePresenter& target)
        : m_target(target)
    { }
    void showMessage(const QString& text) override
    {
        if (!windingDown)
            m_target.showMessage(text);
    }
    void showMessageThen(const QString& text, std::function<void()> closed) override
    {
        if (windingDown) {
            if (closed)
                closed();
            return;
        }
        m_target.showMessageThen(text, std::move(closed));
    }
    bool askYesNo(const QString& text) override
    {
        return !windingDown && m_target.askYesNo(text);
    }

    bool windingDown = false;

private:
    MessagePresenter& m_target;
};

Application::Application(const AppEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_store(std::make_unique<PlanStore>(*environment.clock))
    , m_planList(std::make_unique<PlanList>(*m_store))
    , m_shutdownSchedule(std::make_unique<ShutdownSchedule>())
    , m_settings(std::make_unique<SettingsFile>(dataDir() + QStringLiteral("/pz.ini")))
    , m_http(std::make_unique<HttpClient>(dataDir() + QStringLiteral("/cookies.txt")))
    , m_portal(std::make_unique<PortalAccess>(
          m_session, *m_http, *m_env.messages, *m_settings, m_env.hosts, dataDir(), m_env.browserFactory))
    , m_engineMessages(std::make_unique<EngineMessages>(*m_env.messages))
    , m_autoSignIn(std::make_unique<AutoSignIn>(m_session, *m_portal, *m_settings, *m_env.clock))
{ }

Application::~Application() = default;

QString Application::dataDir() const
{
    return m_env.dataDir;
}

bool Application::start()
{
    // Every window of the program, message boxes included, carries the program's icon.
    QApplication::setWindowIcon(AppIcon());
    m_mainWindow = std::make_unique<MainWindow>(
        *m_store, *m_planList, *m_shutdownSchedule, *m_env.clock, *m_env.messages, *m_env.hotkey);
    if (!m_store->OpenPlanStore(dataDir() + QStringLiteral("/data.mdb"))) {
        (m_env.startupMessages ? m_env.startupMessages : m_env.messages)->showMessage(QStringLiteral("数据库连接失败"));
        m_mainWindow->closeWithoutConfirmation();
        m_mainWindow.reset();
        return false;
    }
    MainWindow* window = m_mainWindow.get();
    m_keptLog = std::make_unique<KeptLog>(dataDir() + QStringLiteral("/logs"), *m_env.clock);
    m_keptLog->removeOldFiles();
    m_logView = std::make_unique<KeptLogView>(*window, *m_keptLog, *m_env.clock);
    m_refresher
        = std::make_unique<ListingRefresher>(m_session, *m_http, *m_store, *m_logView, *m_engineMessages, m_env.hosts);
    m_runLoop = std::make_unique<RefreshRunLoop>(*m_env.clock, *m_store, *m_logView, *m_refresher, *m_planList);
    m_autoSignIn->setLog([this](const QString& line) {
        if (m_runLoop)
            m_runLoop->AppendLogLine(line);
    });
    m_refresher->setSignInRenewal([this](const ListingRefresher::RenewalDone& done) { m_keeper->renewForRun(done); });
    // Closing ends the program at once, also during a run: the loop lets go of the window
    // and sends nothing more, and ending the event loop gives up the request under way
    // (a refresh the portal already confirmed is still counted). The window outlives the
    // handler still running on it, which returns as soon as its wait has ended.
    connect(window, &MainWindow::closeAccepted, this, [this] {
        m_engineMessages->windingDown = true;
        m_keeper->windDown();
        m_runLoop->abandonNow();
        emit finished();
    });
    connect(window->startButton(), &QPushButton::clicked, this, [this] {
        // A new run tries a new sign-in again, whatever failed before.
        if (!m_runLoop->isRunning())
            m_autoSignIn->reset();
        m_runLoop->start();
    });
    connect(window->stopButton(), &QPushButton::clicked, this, [this] { m_runLoop->stop(); });
    // Counts kept while data.mdb refused them are written as soon as it takes them, also
    // when no run is under way to try at each pass. The timer runs only while something
    // is kept: an idle program does not wake up for it.
    auto* pendingWrites = new QTimer(window);
    pendingWrites->setInterval(1000);
    connect(pendingWrites, &QTimer::timeout, this, [this, pendingWrites] {
        if (m_store->flushPendingWrites())
            pendingWrites->stop();
    });
    m_store->setWriteKeptHandler([pendingWrites = QPointer<QTimer>(pendingWrites)] {
        if (pendingWrites && !pendingWrites->isActive())
            pendingWrites->start();
    });
    // Counts data.mdb refuses go to a journal too; what a killed run left there goes in now.
    m_store->useJournal(dataDir() + QStringLiteral("/counts.journal"));
    // Typing into the editor writes pz.ini at every key: a full disk is told once.
    m_settings->setWriteFailureHandler([this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_runLoop)
                m_runLoop->AppendLogLine(QStringLiteral("设置无法保存"));
        });
    });

    m_shutdown
        = new ScheduledShutdown(*m_shutdownSchedule, *window, *m_env.clock, *m_engineMessages, *m_env.power, window);
    connect(window->shutdownTimer(), &QTimer::timeout, m_shutdown, &ScheduledShutdown::ShutdownTick);

    m_lock = new InterfaceLock(*window, *m_settings, *m_env.messages, window);
    connect(window->lockButton(), &QPushButton::clicked, m_lock, &InterfaceLock::Lock);
    window->setLockWindowProvider([lock = m_lock]() -> QWidget* { return lock->lockWindow(); });

    connect(m_mainWindow->planSettingsButton(), &QPushButton::clicked, this, [this] { openPlanEditor({}); });
    connect(m_mainWindow->loginButton(), &QPushButton::clicked, this,
        [this] { m_portal->OpenLoginExtractWindow(PublicStartUrl(m_env.hosts), m_mainWindow.get()); });
    connect(m_mainWindow.get(), &MainWindow::editPlanRequested, this, &Application::openPlanEditor);

    UnattendedWindow unattended;
    unattended.window = window;
    unattended.toggle = [window] { window->toggleByHotkey(); };
    unattended.shutdownSchedule = m_shutdownSchedule.get();
    unattended.shutdownTimer = window->shutdownTimer();
    unattended.planMenu = window->planMenu();
    unattended.trayAvailable = m_env.trayAvailable;
    m_watch = new UnattendedWatch(unattended, *m_store, *m_env.clock, m_env.notifier, window);
    connect(window, &MainWindow::historyRequested, m_watch, &UnattendedWatch::openHistory);
    m_runLoop->setObserver(m_watch);
    m_robot = new RobotAlerts(
        *m_settings, *m_store, *m_http, *m_env.clock,
        [this](const QString& line) {
            if (m_runLoop)
                m_runLoop->AppendLogLine(line);
        },
        window);
    m_watch->setRobot(m_robot);
    m_robot->robot().setSender([this] { return m_session.AgentId; });
    m_robot->setKeptLog(m_keptLog.get());
    m_robot->robot().keepUnsentIn(dataDir() + QStringLiteral("/robot-unsent.json"));
    m_refresher->setObserver(m_watch);
    connect(m_lock, &InterfaceLock::lockedChanged, m_watch, &UnattendedWatch::setLocked);
    connect(m_portal.get(), &PortalAccess::signedIn, m_watch, &UnattendedWatch::signInConfirmed);
    connect(m_portal.get(), &PortalAccess::signedIn, this, [this] { m_autoSignIn->reset(); });
    m_watch->setKeptLog(m_keptLog.get());
    m_keeper = std::make_unique<SignInKeeper>(*m_runLoop, *m_portal, *m_autoSignIn, m_session, *m_env.clock, *m_watch);
    connect(m_keeper.get(), &SignInKeeper::sessionStartDone, this, &Application::sessionStartDone);
    AutostartEntry* autostart = m_env.autostart;
    if (!autostart) {
        m_ownAutostart = CreatePlatformAutostart(QCoreApplication::applicationFilePath(),
            QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
            QStringLiteral("Tavrel (") + QCoreApplication::applicationName() + u')');
        autostart = m_ownAutostart.get();
    }
    m_watch->setAutostart(*autostart, *m_env.messages);
    m_watch->addNotificationSettings([this] { openNotificationSettings(); });
    m_watch->addAutoSignIn(*m_autoSignIn);
    m_watch->addQuitWhereNoTray();
    // Where nothing can hold Alt+A (a Wayland desktop without the shortcut portal), the
    // desktop's own shortcut settings can run the command that does the same. Said once:
    // at once, or when the portal's answer (or its silence) says so.
    const auto hotkeyHint = [this] {
        if (m_hotkeyHintTold || !m_runLoop)
            return;
        m_hotkeyHintTold = true;
        m_runLoop->AppendLogLine(
            QStringLiteral("当前桌面不支持全局热键 Alt+A，可在系统的键盘快捷键设置中绑定：") + ToggleWindowCommand());
    };
    if (window->hideHotkeyId() == 0 && !m_env.hotkey->claimPending())
        hotkeyHint();
    connect(m_env.hotkey, &GlobalHotkey::claimFailed, this, hotkeyHint);
    // Shown first even when it is locked at once: the plan list is filled when it shows.
    m_mainWindow->show();
    if (m_env.startedBySession) {
        // Nobody passing by may change the plans of an unattended day.
        if (!m_lock->unlockPassword().isEmpty())
            m_lock->Lock();
        QMetaObject::invokeMethod(m_keeper.get(), &SignInKeeper::startSession, Qt::QueuedConnection);
    }
    return true;
}

void Application::answerLaterStarts(SingleInstance& instance)
{
    connect(&instance, &SingleInstance::activationRequested, this, [this] {
        if (m_mainWindow)
            m_mainWindow->bringToFront();
    });
    connect(&instance, &SingleInstance::toggleRequested, this, [this] {
        if (m_mainWindow)
            m_mainWindow->toggleByHotkey();
    });
}

void Application::openNotificationSettings()
{
    // One at a time: the tray menu stays reachable while the dialog is open.
    if (m_notificationSettingsOpen || !m_mainWindow)
        return;
    m_notificationSettingsOpen = true;
    NotificationSettingsDialog dialog(*m_robot, *m_env.messages, m_mainWindow.get());
    dialog.exec();
    m_notificationSettingsOpen = false;
}

void Application::openPlanEditor(const QString& nick)
{
    PlanEditorWindow* over = nullptr;
    PlanEditorWindow editor(
        nick, *m_store, *m_settings, *m_env.messages, m_env.hosts,
        [this, &over](const QString& startUrl) { return m_portal->OpenLoginExtractWindow(startUrl, over); },
        m_mainWindow.get());
    over = &editor;
    editor.exec();
    m_mainWindow->FillPlanList();
}
