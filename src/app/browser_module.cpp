/*
 * Loads the browser module on first use and hands out a factory that calls its
 * tavrel_create_browser_session entry point once for each session it makes.
 */
#include "app/browser_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace {

using ModuleEntry = BrowserSession* (*)(BrowserHost& host);

// Loaded once per process; never unloaded (the browser engine does not support that).
ModuleEntry LoadedEntry()
{
    // Initialised once, on the first call; a null result is kept too, so a missing module is not
    // searched for again in this process.
    static ModuleEntry entry = [] () -> ModuleEntry {
        const QString name = QStringLiteral(TAVREL_BROWSER_MODULE_NAME);
        const QStringList candidates = { QCoreApplication::applicationDirPath() + u'/' + name,
            QStringLiteral(TAVREL_BROWSER_MODULE_BUILD_DIR) + u'/' + name };
        // A file that exists but lacks the entry point falls through to the next candidate.
        for (const QString& path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary module(path);
            // Keeps the library loaded after this QLibrary goes out of scope, so the resolved
            // pointer stays usable.
            module.setLoadHints(QLibrary::PreventUnloadHint);
            if (auto found = reinterpret_cast<ModuleEntry>(module.resolve("tavrel_create_browser_session")))
                return found;
        }
        return nullptr;
    }();
    return entry;
}

} // namespace

BrowserSessionFactory BrowserModuleFactory()
{
    return [](BrowserHost& host) -> BrowserSession* {
        ModuleEntry entry = LoadedEntry();
        return entry ? entry(host) : nullptr;
    };
}
