#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class AutostartEntry;
class MessagePresenter;
class QAction;
class QMenu;

// "开机自动运行": one checkable item in each menu given, ticked while the session's
// autostart entry for this program exists (read afresh each time a menu opens). Ticking
// writes the entry, unticking removes it.
class AutostartToggle final : public QObject
{
    Q_OBJECT
public:
    AutostartToggle(AutostartEntry& entry, MessagePresenter& messages, QObject* parent = nullptr);

    // Adds the item before the given one, or at the end of the menu.
    QAction* addTo(QMenu* menu, QAction* before = nullptr);
    // Reads the entry and ticks the items accordingly.
    void refresh();

private:
    void set(bool on);

    AutostartEntry& m_entry;
    MessagePresenter& m_messages;
    QList<QPointer<QAction>> m_actions;
};
