/*
 * When running as root, appends --no-sandbox to the engine's flag variable once, keeping any flags
 * already set.
 */
#include "browser/engine_environment.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

void AllowEngineToStartAsRoot()
{
#if defined(Q_OS_UNIX)
    if (geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.append(" --no-sandbox").trimmed());
#endif
}
