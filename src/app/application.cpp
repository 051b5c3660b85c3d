#include "app/application.h"

#include "app/browser_module.h"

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
#include "core/program/program_core.h"
#include "core/unattended/scheduled_shutdown.h"
#include "core/unattended/shutdown_schedule.h"
#include "core/unattended/sign_in_keeper.h"
#include "core/program/single_instance.h"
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
    , m_engineMessages(std::make_unique<EngineMessages>(*m_env.messages))
    , m_core(std::make_unique<ProgramCore>(ProgramCore::Setup { environment.dataDir, environment.hosts,
          environment.clock, environment.messages,
          environment.browserFactory ? environment.browserFactory : BrowserModuleFactory() }))
    , m_shutdownSchedule(std::make_unique<ShutdownSchedule>())
{ }

Application::~Application()
{
    // The run writes to the window: it goes first.
    m_core->endRun();
}

QString Application::dataDir() const
{
    return m_env.dataDir;
}

bool Application::start()
{
    // Every window of the program, message boxes included, carries the program's icon.
    QApplication::setWindowIcon(AppIcon());
    m_mainWindow = std::make_unique<MainWindow>(
        store(), planList(), *m_shutdownSchedule, *m_env.clock, *m_env.messages, *m_env.hotkey);
    if (!m_core->openStore()) {
        (m_env.startupMessages ? m_env.startupMessages : m_env.messages)->showMessage(QStringLiteral("数据库连接失败"));
        m_mainWindow->closeWithoutConfirmation();
        m_mainWindow.reset();
        return false;
    }
    MainWindow* window = m_mainWindow.get();
    m_core->startRun(*window, *m_engineMessages);
    RefreshRunLoop* run = m_core->runLoop();
    // Closing ends the program, also during a run: the loop lets go of the window and
    // sends nothing more; a request under way has a second to come back (a refresh the
    // portal confirms is counted), and the rotation's progress is kept up to the listing
    // in hand. The program ends when the run has.
    connect(window, &MainWindow::closeAccepted, this, [this] {
        m_engineMessages->windingDown = true;
        m_core->windDown([this] { emit finished(); });
    });
    connect(window->startButton(), &QPushButton::clicked, m_core.get(), &ProgramCore::startPressed);
    connect(window->stopButton(), &QPushButton::clicked, m_core.get(), &ProgramCore::stopPressed);

    m_shutdown
        = new ScheduledShutdown(*m_shutdownSchedule, *window, *m_env.clock, *m_engineMessages, *m_env.power, window);
    connect(window->shutdownTimer(), &QTimer::timeout, m_shutdown, &ScheduledShutdown::ShutdownTick);

    m_lock = new InterfaceLock(*window, settings(), *m_env.messages, window);
    connect(window->lockButton(), &QPushButton::clicked, m_lock, &InterfaceLock::Lock);
    window->setLockWindowProvider([lock = m_lock]() -> QWidget* { return lock->lockWindow(); });

    connect(m_mainWindow->planSettingsButton(), &QPushButton::clicked, this, [this] { openPlanEditor({}); });
    connect(m_mainWindow->loginButton(), &QPushButton::clicked, this,
        [this] { portal().OpenLoginExtractWindow(PublicStartUrl(m_env.hosts), m_mainWindow.get()); });
    connect(m_mainWindow.get(), &MainWindow::editPlanRequested, this, &Application::openPlanEditor);

    UnattendedWindow unattended;
    unattended.window = window;
    unattended.toggle = [window] { window->toggleByHotkey(); };
    unattended.shutdownSchedule = m_shutdownSchedule.get();
    unattended.shutdownTimer = window->shutdownTimer();
    unattended.planMenu = window->planMenu();
    unattended.trayAvailable = m_env.trayAvailable;
    m_watch = new UnattendedWatch(unattended, store(), *m_env.clock, m_env.notifier, window);
    connect(window, &MainWindow::historyRequested, m_watch, &UnattendedWatch::openHistory);
    run->setObserver(m_watch);
    m_watch->setRobot(m_core->robot());
    refresher()->setObserver(m_watch);
    connect(m_lock, &InterfaceLock::lockedChanged, m_watch, &UnattendedWatch::setLocked);
    connect(&portal(), &PortalAccess::signedIn, m_watch, &UnattendedWatch::signInConfirmed);
    m_watch->setKeptLog(keptLog());
    m_core->keepSignIn(*m_watch);
    connect(m_core->keeper(), &SignInKeeper::sessionStartDone, this, &Application::sessionStartDone);
    AutostartEntry* autostart = m_env.autostart;
    if (!autostart) {
        m_ownAutostart = CreatePlatformAutostart(QCoreApplication::applicationFilePath(),
            QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
            QStringLiteral("Tavrel (") + QCoreApplication::applicationName() + u')');
        autostart = m_ownAutostart.get();
    }
    m_watch->setAutostart(*autostart, *m_env.messages);
    m_watch->addNotificationSettings([this] { openNotificationSettings(); });
    m_watch->addAutoSignIn(m_core->autoSignIn());
    m_watch->addQuitWhereNoTray();
    // Where nothing can hold Alt+A (a Wayland desktop without the shortcut portal), the
    // desktop's own shortcut settings can run the command that does the same. Said once:
    // at once, or when the portal's answer (or its silence) says so.
    const auto hotkeyHint = [this] {
        if (m_hotkeyHintTold || !m_core->runLoop())
            return;
        m_hotkeyHintTold = true;
        m_core->log(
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
        QMetaObject::invokeMethod(m_core->keeper(), &SignInKeeper::startSession, Qt::QueuedConnection);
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
    NotificationSettingsDialog dialog(*m_core->robot(), *m_env.messages, m_mainWindow.get());
    dialog.exec();
    m_notificationSettingsOpen = false;
}

void Application::openPlanEditor(const QString& nick)
{
    PlanEditorWindow* over = nullptr;
    PlanEditorWindow editor(
        nick, store(), settings(), *m_env.messages, m_env.hosts,
        [this, &over](const QString& startUrl) { return portal().OpenLoginExtractWindow(startUrl, over); },
        m_mainWindow.get());
    over = &editor;
    editor.exec();
    m_mainWindow->FillPlanList();
}
