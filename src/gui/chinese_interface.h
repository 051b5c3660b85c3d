#pragma once

class QCoreApplication;

// The interface is Chinese whatever the system's locale: Qt's own texts (message-box
// buttons, the edit boxes' context menus, standard dialogs) from Qt's Chinese
// translations, and a Chinese locale for the dates and numbers shown. Call once, right
// after the application object exists. False when the translations were not found; the
// locale is set all the same.
bool UseChineseInterface(QCoreApplication& app);
