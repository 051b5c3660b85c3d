#pragma once

#include <QString>

// Messages that reach the user beside the program's own windows, for a day nobody sits
// in front of it: the desktop's notification service, or the tray's balloons. Nothing
// happens where the desktop has neither.
class DesktopNotifier
{
public:
    enum class Urgency {
        Low,
        Normal,
        Critical, // stays until the user dismisses it, where the desktop supports that
    };

    virtual ~DesktopNotifier() = default;
    // summary: one line; body: plain text, lines separated by "\n".
    virtual void notify(const QString& summary, const QString& body, Urgency urgency) = 0;
    // Something told is still on its way to the desktop: a program about to end waits
    // for it, or the notification is lost.
    virtual bool isPending() const
    {
        return false;
    }
};
