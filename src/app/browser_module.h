#pragma once

#include "core/portal/browser_host.h"

// The embedded browser as the desktop programs have it: the module tavrel_browser.so,
// found beside the program (or in the build tree, for tests run from there) and loaded
// at the first call, so a program that never opens the browser never starts its engine.
// The factory gives null when the module is missing or broken.
BrowserSessionFactory BrowserModuleFactory();
