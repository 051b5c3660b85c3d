#pragma once

#include "core/portal/sign_in_attempt.h"

#include <QJsonObject>
#include <QObject>
#include <memory>

class PortalAccess;
class SettingsFile;

// A sign-in a person starts from the web page: the account is remembered as the login
// window remembers it (掉线自动登录 signs in with it later), the core's sign-in attempt
// signs in, a picture code the portal asks for is shown on the page for the person to
// read, and the agent it confirms becomes the program's.
class HeadlessSignIn final : public QObject
{
    Q_OBJECT
public:
    enum class Phase {
        Idle,
        Working,
        NeedsCode,
        Checking,
        Done,
        Failed,
    };

    HeadlessSignIn(PortalAccess& portal, SettingsFile& settings, QObject* parent = nullptr);

    // False, with why, when the input is refused or a sign-in is under way.
    bool start(const QString& user, const QString& password, QString* why);
    // A sign-in with the account remembered in pz.ini, for the night's code request: its
    // password, or newPassword when the person typed one (kept once it signs in).
    bool startRemembered(const QString& newPassword, QString* why);
    // Ends the attempt under way, if any, without a word (signed in elsewhere).
    void cancel();
    bool busy() const
    {
        return m_phase == Phase::Working || m_phase == Phase::NeedsCode || m_phase == Phase::Checking;
    }
    bool giveCode(const QString& code, QString* why);
    Phase phase() const
    {
        return m_phase;
    }
    // For the page: phase, message, and the picture while a code is asked.
    QJsonObject status() const;

    static constexpr int LimitMs = 120 * 1000;

signals:
    void finished(bool signedIn, const QString& message);

private:
    void follow(SignInAttempt::Phase phase);
    void done(const SignInAttempt::Result& result);
    bool begin(const QString& account, const QString& password, QString* why);

    PortalAccess& m_portal;
    SettingsFile& m_settings;
    std::unique_ptr<SignInAttempt> m_attempt;
    Phase m_phase = Phase::Idle;
    QString m_message;
    // A password typed for the remembered account, kept once the portal takes it.
    QString m_newPassword;
    QString m_account;
};
