#pragma once

#include <QString>

// The office chat group, as the features of an unattended day tell it things. The alerts
// library provides it; this library only calls it, so the arrow points one way.
class OfficeChat
{
public:
    virtual ~OfficeChat() = default;
    // One message to the group.
    virtual void tell(const QString& text) = 0;
    // A listing that failed for good, for the day's summary.
    virtual void refreshFailed(const QString& nick, const QString& id, const QString& result) = 0;
};
