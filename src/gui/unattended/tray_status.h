#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QWidget;
class QAction;
class QMenu;

// The program's tray icon: its picture and tooltip show whether the run goes on, has
// stopped, or lost the portal's sign-in. A click shows or hides the program as the
// show/hide hot key does, so while the interface is locked it reaches only the lock window.
class TrayStatus final : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped, // "任务已经停止"
        Running, // "任务执行中"
        SignedOut, // "未登录账号", until a sign-in check succeeds again
    };

    // toggle: shows or hides the program as the hot key does; "退出" closes window.
    // available: whether the desktop has a tray (null: Qt is asked). Where it has none,
    // the window's title says the state instead ("Tavrel - 任务执行中").
    TrayStatus(
        QWidget& window, std::function<void()> toggle, std::function<bool()> available = {}, QObject* parent = nullptr);
    bool available() const;
    ~TrayStatus() override;

    void setRunning(bool running);
    void setSignedOut(bool signedOut);
    bool isSignedOut() const
    {
        return m_signedOut;
    }
    // While locked, "退出" is off: the tray is no way around the lock.
    void setLocked(bool locked);

    State state() const;
    QString stateText() const;
    QIcon stateIcon() const;
    // Made whether or not the desktop has a tray; shown only where it has one.
    QSystemTrayIcon& icon()
    {
        return m_tray;
    }
    QMenu* menu() const
    {
        return m_menu;
    }
    // "退出", the menu's last item.
    QAction* quitAction() const
    {
        return m_quit;
    }

    // The tray's activation as the desktop reports it.
    void activate(QSystemTrayIcon::ActivationReason reason);

private:
    void update();

    QWidget& m_window;
    std::function<void()> m_toggle;
    std::function<bool()> m_available;
    QString m_title;
    QSystemTrayIcon m_tray;
    QMenu* m_menu = nullptr;
    QAction* m_quit = nullptr;
    QIcon m_icons[3];
    bool m_running = false;
    bool m_signedOut = false;
};
