#include "gui/unattended/tray_status.h"

#include "core/engine/run_status.h"
#include "gui/unattended/app_icon.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

TrayStatus::TrayStatus(QWidget& window, std::function<void()> toggle, std::function<bool()> available, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_toggle(std::move(toggle))
    , m_available(std::move(available))
    , m_title(window.windowTitle())
    , m_icons { AppIcon(IconBadge::Stopped), AppIcon(IconBadge::None), AppIcon(IconBadge::Alert) }
{
    // No parent: the tray menu is a window of its own and must not be hidden with the
    // main window.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("托盘菜单"));
    QAction* showHide = m_menu->addAction(QStringLiteral("显示/隐藏"));
    showHide->setObjectName(QStringLiteral("显示/隐藏"));
    connect(showHide, &QAction::triggered, this, [this] { m_toggle(); });
    m_quit = m_menu->addAction(QStringLiteral("退出"));
    m_quit->setObjectName(QStringLiteral("退出"));
    // Through the window's own close, so the user confirms as with the title bar.
    connect(m_quit, &QAction::triggered, this, [this] { m_window.close(); });
    m_tray.setContextMenu(m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayStatus::activate);
    update();
}

TrayStatus::~TrayStatus()
{
    m_tray.hide();
    delete m_menu;
}

void TrayStatus::setRunning(bool running)
{
    m_running = running;
    update();
}

void TrayStatus::setSignedOut(bool signedOut)
{
    m_signedOut = signedOut;
    update();
}

void TrayStatus::setLocked(bool locked)
{
    m_quit->setEnabled(!locked);
}

TrayStatus::State TrayStatus::state() const
{
    if (m_signedOut)
        return State::SignedOut;
    return m_running ? State::Running : State::Stopped;
}

QString TrayStatus::stateText() const
{
    return RunShownText(
        ShownRunState(m_running ? RunControl::State::Running : RunControl::State::Stopped, m_signedOut));
}

QIcon TrayStatus::stateIcon() const
{
    return m_icons[int(state())];
}

void TrayStatus::activate(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        m_toggle();
}

bool TrayStatus::available() const
{
    return m_available ? m_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatus::update()
{
    m_tray.setIcon(stateIcon());
    m_tray.setToolTip(QStringLiteral("Tavrel：") + stateText());
    // Asked again at every change, so a panel that starts after the program still gets it.
    const bool tray = available();
    if (!m_tray.isVisible() && tray)
        m_tray.show();
    // Nothing shows the state where there is no tray (GNOME without its extension): the
    // window's title, in the task bar, does.
    m_window.setWindowTitle(tray ? m_title : m_title + QStringLiteral(" - ") + stateText());
}
