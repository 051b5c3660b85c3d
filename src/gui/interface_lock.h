#pragma once

#include "gui/lock_window.h"

#include <QObject>
#include <QPointer>

class MessagePresenter;
class SettingsFile;
class QWidget;

// Locking hides the main window behind LockWindow; the program is locked exactly while
// that window exists. The refresh loop and the timers keep running meanwhile.
class InterfaceLock : public QObject
{
    Q_OBJECT
public:
    // The stored password (pz.ini) is read once, here.
    InterfaceLock(QWidget& mainWindow, SettingsFile& settings, MessagePresenter& messages, QObject* parent = nullptr);

    // The click on "锁定界面". Without a usable stored password it first asks for a new
    // one; cancelling that leaves the interface unlocked.
    void Lock();
    bool isLocked() const
    {
        return !m_window.isNull();
    }
    // What the lock window compares against: a salted hash, or a password typed into
    // pz.ini by hand; empty while none is set.
    QString unlockPassword() const
    {
        return m_unlockPassword;
    }
    // Takes a stored value as pz.ini would hold it, without writing pz.ini.
    void setUnlockPassword(const QString& stored)
    {
        m_unlockPassword = stored;
    }
    LockWindow* lockWindow() const
    {
        return m_window;
    }
    // The show/hide hot key while locked: flips the lock window and never shows the
    // main window. False when not locked (the hot key then flips the main window).
    bool flipLockWindow();

signals:
    void lockedChanged(bool locked);

private:
    bool ensurePassword();
    void unlock();

    QWidget& m_mainWindow;
    SettingsFile& m_settings;
    MessagePresenter& m_messages;
    QString m_unlockPassword;
    QPointer<LockWindow> m_window;
};
