/*
 * Keeps the autostart entry as a value under the user's Run key. The value is named by the
 * program's file name and holds the quoted native path followed by the session switch. Each method
 * opens the key afresh; enable and disable sync and then read back, so success means the registry
 * really holds, or lacks, the value.
 */
#include "core/unattended/platform/autostart_entry.h"

#include <QDir>
#include <QSettings>

namespace {

// The user's Run key: what it names is started when the user logs in.
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

class WindowsAutostart final : public AutostartEntry
{
public:
    WindowsAutostart(const QString& programPath, const QString& name)
        : m_command(u'"' + QDir::toNativeSeparators(programPath) + QStringLiteral("\" ") + SessionStartSwitch())
        , m_name(name)
    { }

    bool isEnabled() const override
    {
        QSettings run(kRunKey, QSettings::NativeFormat);
        // A different command under the same name, such as another copy's path, counts as not
        // enabled.
        return run.value(m_name).toString() == m_command;
    }
    bool enable() override
    {
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.setValue(m_name, m_command);
        run.sync();
        return run.status() == QSettings::NoError && isEnabled();
    }
    bool disable() override
    {
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.remove(m_name);
        run.sync();
        return run.status() == QSettings::NoError && !run.contains(m_name);
    }

private:
    QString m_command;
    QString m_name;
};

} // namespace

// The title is unused because a Run value carries no display name.
std::unique_ptr<AutostartEntry> CreatePlatformAutostart(const QString& programPath, const QString& name, const QString&)
{
    return std::make_unique<WindowsAutostart>(programPath, name);
}
