#pragma once

#include "core/engine/run_observer.h"

#include <QObject>

// "开始操作" and "停止": the one way to start or stop a run. The windows, the session
// start, the hot key and the tray call it; every call returns at once, and the run goes on
// from the event loop.
class RunControl : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped,
        Running,
        Stopping, // told to stop; the plan at hand is finished first
    };

    using QObject::QObject;

    // Starts a run unless one is under way.
    virtual void start() = 0;
    // The plan at hand is finished first.
    virtual void stop() = 0;
    // The program is going away: nothing more is sent or shown, and the run ends now.
    virtual void abandon() = 0;
    // The run itself cannot go on (the portal's sign-in is lost): it ends after the plan
    // at hand, as after "停止", but told as another end.
    virtual void endRun() = 0;

    State state() const
    {
        return m_state;
    }
    bool isRunning() const
    {
        return m_state != State::Stopped;
    }
    // RunFlag: 1 while the run is to go on, 0 once it is told to end.
    int runFlag() const
    {
        return m_state == State::Running ? 1 : 0;
    }
    // How often "开始操作" or "停止" reached the run since the program started.
    int controlPresses() const
    {
        return m_controlPresses;
    }

signals:
    void stateChanged(RunControl::State state);
    // The run has ended; nothing of it is under way any more.
    void runEnded(RunEnd end);

protected:
    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged(state);
    }
    void countPress()
    {
        ++m_controlPresses;
    }

private:
    State m_state = State::Stopped;
    int m_controlPresses = 0;
};
