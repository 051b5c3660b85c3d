#include "core/unattended/platform/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool hasControls(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A value of type string: backslashes doubled (the only escape a path needs once
// controls are refused).
QString desktopString(const QString& text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// One argument of Exec: quoted, with the characters the desktop entry format reserves
// inside quotes escaped, then written as a string value; "%" doubled so no field code appears.
QString execArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    return desktopString(u'"' + quoted + u'"');
}

// The line that says which program the entry starts, and that it was the session.
QString execLine(const QString& programPath)
{
    return QStringLiteral("Exec=") + execArgument(programPath) + u' ' + SessionStartSwitch();
}

} // namespace

QString XdgAutostartDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString XdgAutostartFileText(const QString& programPath, const QString& title)
{
    if (programPath.isEmpty() || hasControls(programPath) || hasControls(title))
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=")
        + desktopString(title)
        + QStringLiteral("\n"
                         "Comment=按方案定时刷新房源\n")
        + execLine(programPath) + QStringLiteral("\nTryExec=") + desktopString(programPath)
        + QStringLiteral("\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
}

XdgAutostart::XdgAutostart(const QString& programPath, const QString& name, const QString& title)
    : m_programPath(programPath)
    , m_name(name)
    , m_title(title)
{ }

QString XdgAutostart::filePath() const
{
    return XdgAutostartDir() + u'/' + m_name + QStringLiteral(".desktop");
}

bool XdgAutostart::isEnabled() const
{
    const QString expected = XdgAutostartFileText(m_programPath, m_title);
    QFile file(filePath());
    if (expected.isEmpty() || !QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Another copy of the program may have written the entry: it is ours only when it
    // starts this program.
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    return text.split(u'\n').contains(execLine(m_programPath)) && !text.contains(QStringLiteral("\nHidden=true"));
}

bool XdgAutostart::enable()
{
    const QString text = XdgAutostartFileText(m_programPath, m_title);
    if (text.isEmpty() || !QDir().mkpath(XdgAutostartDir()))
        return false;
    // Written whole or not at all: a half entry could start the program with nothing.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool XdgAutostart::disable()
{
    const QString path = filePath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

std::unique_ptr<AutostartEntry> CreatePlatformAutostart(
    const QString& programPath, const QString& name, const QString& title)
{
    return std::make_unique<XdgAutostart>(programPath, name, title);
}
