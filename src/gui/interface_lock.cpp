#include "gui/interface_lock.h"

#include "core/base/message_presenter.h"
#include "core/base/text_helpers.h"
#include "core/store/settings_file.h"
#include "gui/lock_window.h"
#include "gui/new_password_dialog.h"
#include "gui/unlock_password.h"

#include <QWidget>

InterfaceLock::InterfaceLock(QWidget& mainWindow, SettingsFile& settings, MessagePresenter& messages, QObject* parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
    , m_settings(settings)
    , m_messages(messages)
    , m_unlockPassword(ReadUnlockPassword(settings))
{ }

bool InterfaceLock::ensurePassword()
{
    // A value typed into pz.ini by hand is the password itself; it is hashed at unlock.
    if (!m_unlockPassword.isEmpty())
        return true;
    NewPasswordDialog dialog(m_messages, &m_mainWindow);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString stored = HashUnlockPassword(dialog.password());
    // A lock whose password is gone at the next start must be the user's choice.
    if (!WriteUnlockPassword(m_settings, stored)
        && !m_messages.askYesNo(QStringLiteral("锁定密码无法保存，只在本次运行中有效。仍然锁定？")))
        return false;
    m_unlockPassword = stored;
    return true;
}

void InterfaceLock::Lock()
{
    if (isLocked() || !ensurePassword())
        return;
    m_mainWindow.hide();
    auto* window = new LockWindow(m_unlockPassword, m_messages, &m_mainWindow);
    m_window = window;
    // Where the main window was, so the user finds the prompt where the program stood.
    window->move(m_mainWindow.geometry().center() - window->rect().center());
    connect(window, &LockWindow::unlocked, this, &InterfaceLock::unlock);
    window->show();
    emit lockedChanged(true);
}

void InterfaceLock::unlock()
{
    LockWindow* window = m_window;
    if (!window)
        return;
    m_window.clear();
    // A password typed into pz.ini by hand is kept as its hash from the first unlock on.
    if (!IsUnlockPasswordHash(m_unlockPassword) && !m_unlockPassword.isEmpty()) {
        const QString stored = HashUnlockPassword(TrimSpaces(m_unlockPassword));
        if (WriteUnlockPassword(m_settings, stored))
            m_unlockPassword = stored;
    }
    m_mainWindow.show();
    window->hide();
    // Destroyed once its click handler has returned.
    window->deleteLater();
    emit lockedChanged(false);
}

bool InterfaceLock::flipLockWindow()
{
    if (!m_window)
        return false;
    m_window->setVisible(!m_window->isVisible());
    return true;
}
