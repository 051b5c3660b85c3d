/*
 * Runs one portal sign-in at a time for the web page, on a SignInAttempt from PortalAccess. start
 * and startRemembered check the input and call begin, which ties the attempt's phaseChanged to
 * follow and its finished to done; follow copies the phase and its message for status, giveCode
 * passes a typed code on while a code is wanted, and done frees the attempt, keeps a newly typed
 * password only after success, gives the agent to the portal and emits finished.
 */
#include "headless/headless_sign_in.h"

#include "core/portal/portal_access.h"

HeadlessSignIn::HeadlessSignIn(PortalAccess& portal, SettingsFile& settings, QObject* parent)
    : QObject(parent)
    , m_portal(portal)
    , m_settings(settings)
{ }

bool HeadlessSignIn::start(const QString& user, const QString& password, QString* why)
{
    if (m_phase == Phase::Working || m_phase == Phase::NeedsCode || m_phase == Phase::Checking) {
        *why = QStringLiteral("正在登录，请稍候");
        return false;
    }
    const QString account = user.trimmed();
    if (account.isEmpty() || password.isEmpty()) {
        *why = QStringLiteral("请填写账号和密码");
        return false;
    }
    if (account.size() > 64 || password.size() > 64) {
        *why = QStringLiteral("账号或密码过长");
        return false;
    }
    // Remembered as the login window remembers a typed sign-in, so that 掉线自动登录 can
    // sign in again with it; a password longer than the box takes is used, not kept.
    SignInAttempt::RememberAccount(m_settings, account, password);
    // Cleared so that done never stores a password left over from an earlier startRemembered.
    m_newPassword.clear();
    return begin(account, password, why);
}

bool HeadlessSignIn::startRemembered(const QString& newPassword, QString* why)
{
    if (busy()) {
        *why = QStringLiteral("正在登录，请稍候");
        return false;
    }
    const QString account = m_portal.rememberedUser();
    const QString password = newPassword.isEmpty() ? m_portal.rememberedPassword() : newPassword;
    if (account.isEmpty() || password.isEmpty()) {
        *why = QStringLiteral("没有记住的账号和密码，请填写账号和密码登录");
        return false;
    }
    // Only a typed password is length-checked; a remembered one is used as kept.
    if (newPassword.size() > 64) {
        *why = QStringLiteral("账号或密码过长");
        return false;
    }
    m_newPassword = newPassword;
    return begin(account, password, why);
}

void HeadlessSignIn::cancel()
{
    if (!m_attempt)
        return;
    // Destroying the attempt cuts its connections, so done never runs for it and finished is not
    // emitted.
    m_attempt.reset();
    m_phase = Phase::Idle;
    m_message.clear();
}

bool HeadlessSignIn::begin(const QString& account, const QString& password, QString* why)
{
    m_account = account;
    m_attempt = m_portal.StartSignInWithCode(account, password, LimitMs, why);
    // On refusal, why comes from the portal and the phase stays as it was.
    if (!m_attempt)
        return false;
    connect(m_attempt.get(), &SignInAttempt::phaseChanged, this, &HeadlessSignIn::follow);
    connect(m_attempt.get(), &SignInAttempt::finished, this, &HeadlessSignIn::done);
    m_phase = Phase::Working;
    m_message = QStringLiteral("正在登录…");
    return true;
}

bool HeadlessSignIn::giveCode(const QString& code, QString* why)
{
    const QString typed = code.trimmed();
    if (m_phase != Phase::NeedsCode || !m_attempt) {
        *why = QStringLiteral("现在不需要验证码");
        return false;
    }
    if (typed.isEmpty() || typed.size() > 16) {
        *why = QStringLiteral("请填写验证码");
        return false;
    }
    m_attempt->giveCode(typed);
    return true;
}

void HeadlessSignIn::follow(SignInAttempt::Phase phase)
{
    switch (phase) {
    case SignInAttempt::Phase::Working:
        m_phase = Phase::Working;
        m_message = QStringLiteral("正在登录…");
        return;
    case SignInAttempt::Phase::NeedsCode:
        m_phase = Phase::NeedsCode;
        m_message = QStringLiteral("请输入图片中的验证码");
        return;
    case SignInAttempt::Phase::Checking:
        m_phase = Phase::Checking;
        // Checking keeps the previous message; Done and Failed are left to done, which has the
        // result.
        return;
    case SignInAttempt::Phase::Done:
    case SignInAttempt::Phase::Failed:
        return;
    }
}

void HeadlessSignIn::done(const SignInAttempt::Result& result)
{
    // Freed later rather than now, because done runs inside the attempt's own finished signal.
    m_attempt.release()->deleteLater();
    // An empty agent ID means failure, and the attempt's failure text becomes the message.
    if (result.agentId.isEmpty()) {
        m_phase = Phase::Failed;
        m_message = result.failure;
        emit finished(false, m_message);
        return;
    }
    if (!m_newPassword.isEmpty())
        SignInAttempt::RememberAccount(m_settings, m_account, std::exchange(m_newPassword, {}));
    m_portal.setAgentId(result.agentId);
    m_phase = Phase::Done;
    m_message = QStringLiteral("登录成功，经纪人ID：") + result.agentId;
    emit finished(true, m_message);
}

QJsonObject HeadlessSignIn::status() const
{
    // Indexed by the Phase value, so the list must follow the enum's order.
    static const char* const names[] = { "idle", "working", "needsCode", "checking", "done", "failed" };
    QJsonObject status { { QStringLiteral("phase"), QString::fromLatin1(names[int(m_phase)]) },
        { QStringLiteral("message"), m_message } };
    if (m_phase == Phase::NeedsCode && m_attempt)
        status.insert(QStringLiteral("picture"),
            QString(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(m_attempt->picture().toBase64())));
    return status;
}
