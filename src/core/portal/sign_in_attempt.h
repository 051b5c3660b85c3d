#pragma once

#include "core/portal/browser_host.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class PortalAccess;
class SettingsFile;

// One sign-in to the portal made by the program: the browser side's run fills in the
// sign-in page (in a view nobody sees), a picture code the page asks for is shown to a
// person who waits for it, and once the form has gone off "我已登录"'s request and
// agent-ID rule confirm it, asked every second until the time limit. Used by 掉线自动登录,
// the session start and the web page; the login window is the person's own way.
class SignInAttempt final : public QObject
{
    Q_OBJECT
public:
    enum class Phase {
        Working, // on the way to the sign-in page, or the code on its way
        NeedsCode, // picture() shows the code the page asks for; giveCode answers it
        Checking, // the form went off: waiting for the portal to name the agent
        Done, // result().agentId is the agent confirmed
        Failed, // result().failure says why
    };
    struct Result
    {
        QString agentId; // the agent the portal confirmed; empty on failure
        QString failure; // why not, for the log, the alert and the page
        bool unreachable = false; // the portal's pages could not be reached at all
        bool codeAsked = false; // the sign-in page wants a picture code read by a person
    };

    // run: the browser side's run, started already; limitMs bounds the whole attempt, a
    // code typed by a person included. The agent ID is left alone: the caller decides.
    SignInAttempt(PortalAccess& portal, std::unique_ptr<UnseenSignInRun> run, int limitMs, QObject* parent = nullptr);

    Phase phase() const
    {
        return m_phase;
    }
    // The picture the page shows for its code (PNG), while NeedsCode.
    QByteArray picture() const
    {
        return m_picture;
    }
    // What the person read from the picture: the form goes off with it. False (nothing
    // done) unless a code is asked for.
    bool giveCode(const QString& code);
    Result result() const
    {
        return m_result;
    }

    // Whether a password may be kept in pz.ini for the next sign-in: the login window's
    // box takes 20 GBK bytes, and a longer password is used, never kept.
    static constexpr int MaxRememberedPasswordBytes = 20;
    static bool PasswordRememberable(const QString& password);
    // Keeps account and password for 掉线自动登录 and the next sign-in when both are
    // given and the password fits; false when they are not kept.
    static bool RememberAccount(SettingsFile& settings, const QString& user, const QString& password);

signals:
    // The phase changed (a code is asked for, the check began).
    void phaseChanged(SignInAttempt::Phase phase);
    // Done or Failed; told from the event loop, once.
    void finished(const SignInAttempt::Result& result);

private:
    void poll();
    void finish(const Result& result);
    void setPhase(Phase phase);

    PortalAccess& m_portal;
    std::unique_ptr<UnseenSignInRun> m_run;
    int m_limitMs;
    Phase m_phase = Phase::Working;
    QByteArray m_picture;
    Result m_result;
    QElapsedTimer m_elapsed;
    QTimer m_poll;
    qint64 m_nextCheck = 0;
    bool m_checking = false;
};
