#pragma once

#include "core/unattended/platform/autostart_entry.h"

// $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset or not absolute).
QString XdgAutostartDir();

// The text of the autostart file; empty when the path cannot stand in one (controls).
QString XdgAutostartFileText(const QString& programPath, const QString& title);

// An XDG autostart file <name>.desktop. TryExec names the program, so an entry left by
// a program folder that has since gone is passed over by the session.
class XdgAutostart final : public AutostartEntry
{
public:
    XdgAutostart(const QString& programPath, const QString& name, const QString& title);

    QString filePath() const;
    bool isEnabled() const override;
    bool enable() override;
    bool disable() override;

private:
    QString m_programPath;
    QString m_name;
    QString m_title;
};
