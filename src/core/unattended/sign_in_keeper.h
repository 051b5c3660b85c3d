#pragma once

#include "core/engine/listing_refresher.h"

#include <QDateTime>
#include <QObject>
#include <QString>

struct PortalSession;
class AutoSignIn;
class Clock;
class PortalAccess;
class RefreshRunLoop;

// What keeping the sign-in tells beyond the operation log: the desktop program shows it
// in its tray and notifications; another front end shows it its own way.
class SignInWatcher
{
public:
    virtual ~SignInWatcher() = default;
    // A sign-in made by the program itself was confirmed.
    virtual void signInConfirmed() = 0;
    // At a session's start nobody was signed in, and 掉线自动登录 is off.
    virtual void sessionSignInFailed() = 0;
    // 掉线自动登录 could not sign in again; why says why.
    virtual void autoSignInFailed(const QString& why) = 0;
    // At a session's start the portal has not answered for an hour.
    virtual void sessionPortalUnreachable() = 0;
};

// Keeps the agent signed in without anyone at the desk, for any front end. At a start by
// the desktop session it confirms the kept sign-in and starts the run, signs in again by
// itself (掉线自动登录), asks again every minute while the portal cannot be reached, or
// tells why it could not; during a run it renews a sign-in the portal ended. Each step
// calls back the next; nothing waits.
class SignInKeeper final : public QObject
{
    Q_OBJECT
public:
    SignInKeeper(RefreshRunLoop& run, PortalAccess& portal, AutoSignIn& autoSignIn, PortalSession& session,
        Clock& clock, SignInWatcher& watcher, QObject* parent = nullptr);

    // The session started the program: confirm the sign-in and start the run.
    void startSession();
    // The refresher met "请先登录" during a run.
    void renewForRun(const ListingRefresher::RenewalDone& done);
    // Signed in again without the run (the session start, the night's code): the run
    // starts as a session start starts it, unless one goes on or the program is ending.
    void startRunSignedIn();
    // The program is ending: nothing more is started or told.
    void windDown()
    {
        m_windingDown = true;
    }

signals:
    // The session start has done what it does: started the run, told the agent, or left
    // it to the person at the desk.
    void sessionStartDone();
    // 掉线自动登录 or the session start met a picture code: a person who reads it can sign
    // in with the remembered account. Told once per failure, after the watcher heard it.
    void codeNeeded();

private:
    void checkAtSessionStart(int attempt);
    // At a session's start the portal said nobody is signed in: with "掉线自动登录" on, a
    // new sign-in is made and the run started; otherwise the agent is told.
    void renewAtSessionStart();
    // Someone pressed "我已登录", "开始操作" or "停止" since the session's check began:
    // theirs is the say.
    bool userTookOver() const;

    RefreshRunLoop& m_run;
    PortalAccess& m_portal;
    AutoSignIn& m_autoSignIn;
    PortalSession& m_session;
    Clock& m_clock;
    SignInWatcher& m_watcher;
    bool m_windingDown = false;
    // The run's control presses when the session's check began.
    int m_pressesAtSessionStart = 0;
    // When the session start first found the portal unreachable, and whether the agent
    // has been told that it stays so.
    QDateTime m_unreachableSince;
    bool m_unreachableTold = false;
    // The renewal failure last told (AutoSignIn::failureNumber).
    quint64 m_failureTold = 0;
};
