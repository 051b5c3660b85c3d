#pragma once

#include <QString>
#include <memory>

// The switch an autostart entry starts the program with, so it knows nobody is at the
// desk yet. The program's only command-line option.
inline QString SessionStartSwitch()
{
    return QStringLiteral("--autostart");
}

// The desktop session's entry that starts this program when the user logs in (an XDG
// autostart file on Linux, the user's Run key on Windows).
class AutostartEntry
{
public:
    virtual ~AutostartEntry() = default;
    // The entry exists and starts this very program.
    virtual bool isEnabled() const = 0;
    // False when the entry could not be written or removed; nothing half-written stays.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

// programPath: the absolute path of the running program; name: its file name, which
// names the entry; title: what the session's settings show for it.
std::unique_ptr<AutostartEntry> CreatePlatformAutostart(
    const QString& programPath, const QString& name, const QString& title);
