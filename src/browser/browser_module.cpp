// Entry point of the browser module that the desktop programs load at the first opening.
#include "browser/browser_session.h"
#include "browser/engine_environment.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT BrowserSession* tavrel_create_browser_session(BrowserHost& host)
{
    AllowEngineToStartAsRoot();
    return CreateBrowserSession(host);
}
