#pragma once

// Tests wait for the run as a person does, from the event loop; these helpers spin one
// until the other side is done. Only tests wait inside a wait: the program never does.
#include "core/engine/listing_refresher.h"
#include "core/engine/run_control.h"

#include <QEventLoop>
#include <QObject>
#include <QString>

// Returns once the run has ended (at once when none is under way).
inline void WaitForRunEnd(RunControl& run)
{
    if (!run.isRunning())
        return;
    QEventLoop loop;
    QObject::connect(&run, &RunControl::runEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

// "开始操作", then waits for the run's end.
inline void RunAndWait(RunControl& run)
{
    run.start();
    WaitForRunEnd(run);
}

// One listing's refresh, waited for.
inline QString RefreshNow(ListingRefresher& refresher, const QString& id)
{
    QString result;
    bool done = false;
    QEventLoop loop;
    refresher.RefreshListing(id, [&](const QString& answer) {
        result = answer;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
}
