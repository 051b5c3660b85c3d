#pragma once

#include <QStringList>

// The plans a run walks, by name, in list order: what the main window's plan list shows.
class PlanNames
{
public:
    virtual ~PlanNames() = default;
    // The run takes it at every pass: a source that keeps it at hand returns the same
    // shared list for as long as the names stay the same, and the run then does no work
    // per row.
    virtual QStringList planRowNames() const = 0;
};
