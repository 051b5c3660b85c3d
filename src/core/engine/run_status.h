#pragma once

#include "core/engine/run_control.h"

#include <QDateTime>
#include <QObject>
#include <QString>

// The run's state as the agent reads it. A lost sign-in comes first: a run without one
// refreshes nothing, whatever it is doing.
enum class RunShown {
    Running,
    Stopping,
    Stopped,
    SignedOut,
};
RunShown ShownRunState(RunControl::State state, bool signedOut);
// "任务执行中", "正在停止…", "任务已经停止", "未登录账号".
QString RunShownText(RunShown shown);

// What the run shows beside its state, as values, for every front end: the window's
// status bar shows them as text, the web page as it likes; nobody reads the text back.
class RunStatus final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The latest pass of the run (its time of day is what the status bar shows); null
    // while no run goes on.
    QDateTime lastPass() const
    {
        return m_lastPass;
    }
    // Counts that data.mdb refused are kept to be written later.
    bool countsUnsaved() const
    {
        return m_countsUnsaved;
    }
    void setLastPass(const QDateTime& at);
    void setCountsUnsaved(bool unsaved);

signals:
    void changed();

private:
    QDateTime m_lastPass;
    bool m_countsUnsaved = false;
};
