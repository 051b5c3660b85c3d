#pragma once

#include <QString>

// How a run ended, as its watchers need to tell it apart.
enum class RunEnd {
    StopPressed, // "停止"
    Closing, // the program is closing
    Other, // RunFlag dropped for any other reason (the portal's sign-in was lost, ...)
};

// What the refresh engine tells about a run while it goes, for the parts of the program
// that watch an unattended day. Every call comes on the UI thread from inside the run.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // RunFlag has just been set to 1.
    virtual void runStarted() = 0;
    // A due plan is about to be served.
    virtual void planDue(const QString& nick) = 0;
    // The portal answered that nobody is signed in; called before the user is told, since
    // telling them waits for a message box nobody may be there to close.
    virtual void signInLost() = 0;
    // RecordRefreshSuccess has counted a success of the plan in the store.
    virtual void refreshRecorded(const QString& nick) = 0;
    // A listing failed on its retry too (result: the portal's answer as logged), or was
    // not sent at all because its ID is not a listing number.
    virtual void refreshFailed(const QString& nick, const QString& id, const QString& result)
    {
        Q_UNUSED(nick);
        Q_UNUSED(id);
        Q_UNUSED(result);
    }
    // The loop has returned.
    virtual void runEnded(RunEnd end) = 0;
};
