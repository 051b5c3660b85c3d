#pragma once

#include <QString>
#include <QStringList>

// What the refresh engine needs of the main window. The main window implements it;
// tests use a plain fake, so the engine is tested without a window.
class EngineView
{
public:
    virtual ~EngineView() = default;
    // Appends raw text (the caller formats the line) to the operation log.
    virtual void appendLogText(const QString& text) = 0;
    // Status bar panel 0..3.
    virtual void setStatusPanel(int panel, const QString& text) = 0;
    virtual QString statusPanel(int panel) const = 0;
    virtual int planRowCount() const = 0;
    // Column 1 (方案名) of a row; empty when the row does not exist.
    virtual QString planRowName(int row) const = 0;
    // Column 1 of every row, in list order. The run loop takes it at every pass: a view
    // that keeps it at hand returns the same shared list for as long as the rows stay
    // the same, and the loop then does no work per row.
    virtual QStringList planRowNames() const
    {
        QStringList names;
        const int rows = planRowCount();
        names.reserve(rows);
        for (int row = 0; row < rows; ++row)
            names.append(planRowName(row));
        return names;
    }
    // Writes count into column 3 (已刷新) of the first row named nick, if any.
    virtual void ShowPlanToday(const QString& nick, int count) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    // A run is starting: a list still being filled is filled to its end first, so the
    // first pass sees every plan.
    virtual void finishPlanList() { }
};
