/*
 * Keeps checkable menu actions in step with an AutostartEntry. Each addTo connects its menu's
 * aboutToShow to refresh and its action's triggered signal to set. refresh rewrites every action
 * that still exists from the entry's current state.
 */
#include "gui/unattended/autostart_toggle.h"

#include "core/base/message_presenter.h"
#include "core/unattended/platform/autostart_entry.h"

#include <QAction>
#include <QMenu>

AutostartToggle::AutostartToggle(AutostartEntry& entry, MessagePresenter& messages, QObject* parent)
    : QObject(parent)
    , m_entry(entry)
    , m_messages(messages)
{ }

QAction* AutostartToggle::addTo(QMenu* menu, QAction* before)
{
    auto* action = new QAction(QStringLiteral("开机自动运行"), menu);
    menu->insertAction(before, action);
    action->setObjectName(QStringLiteral("开机自动运行"));
    action->setCheckable(true);
    action->setChecked(m_entry.isEnabled());
    // Held through QPointer, so an action deleted with its menu becomes null and refresh skips it.
    m_actions.append(action);
    // Another copy of the program or the desktop's settings may have changed it meanwhile.
    connect(menu, &QMenu::aboutToShow, this, &AutostartToggle::refresh);
    connect(action, &QAction::triggered, this, &AutostartToggle::set);
    return action;
}

void AutostartToggle::refresh()
{
    const bool on = m_entry.isEnabled();
    for (const QPointer<QAction>& action : std::as_const(m_actions)) {
        if (action)
            action->setChecked(on);
    }
}

void AutostartToggle::set(bool on)
{
    const bool done = on ? m_entry.enable() : m_entry.disable();
    // Refreshed even on success, so every item shows the entry's real state; after a failure this
    // takes back the tick that the click just made.
    refresh();
    if (!done)
        m_messages.showMessage(QStringLiteral("无法设置开机自动运行"));
}
