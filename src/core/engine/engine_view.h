#pragma once

#include <QString>
#include <QStringList>

// What the refresh engine shows in the main window: the operation log, the status bar,
// the day's counts and the start button. The main window implements it; tests use a
// plain fake, so the engine is tested without a window. The plans come from a PlanNames.
class EngineView
{
public:
    virtual ~EngineView() = default;
    // Appends raw text (the caller formats the line) to the operation log.
    virtual void appendLogText(const QString& text) = 0;
    // Status bar panel 0..3: shown, never read back (the values are in RunStatus).
    virtual void setStatusPanel(int panel, const QString& text) = 0;
    // Writes count into column 3 (已刷新) of the first row named nick, if any.
    virtual void ShowPlanToday(const QString& nick, int count) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
};
