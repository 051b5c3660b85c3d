/*
 * Drives one program-made sign-in by polling the browser side's run every 250 ms and turning its
 * state into phases. The run works, may ask for a picture code that giveCode passes back, and once
 * submitted the attempt asks AskAgentId, one request at a time and a second apart after an empty
 * answer, until an agent is named or limitMs runs out. finish stops the poll, drops the run and
 * reports the result once through a queued finished signal.
 */
#include "core/portal/sign_in_attempt.h"

#include "core/base/gbk.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_urls.h"
#include "core/store/settings_file.h"

#include <QPointer>

SignInAttempt::SignInAttempt(PortalAccess& portal, std::unique_ptr<UnseenSignInRun> run, int limitMs, QObject* parent)
    : QObject(parent)
    , m_portal(portal)
    , m_run(std::move(run))
    , m_limitMs(limitMs)
{
    // Started here, so the limit also counts the time a person spends typing the code.
    m_elapsed.start();
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, &SignInAttempt::poll);
    m_poll.start();
}

bool SignInAttempt::PasswordRememberable(const QString& password)
{
    // GBK bytes: ten Chinese characters make 20 bytes and pass, eleven do not; ASCII takes one
    // byte each.
    return !password.isEmpty() && GbkByteLength(password) <= MaxRememberedPasswordBytes;
}

bool SignInAttempt::RememberAccount(SettingsFile& settings, const QString& user, const QString& password)
{
    if (user.isEmpty() || !PasswordRememberable(password))
        return false;
    // Both writes are tried even if the first fails; true only when both succeed.
    const bool userKept = settings.WriteSetting(RememberedAccountSection, RememberedUserKey, user);
    return settings.WriteSetting(RememberedAccountSection, RememberedPassKey, password) && userKept;
}

bool SignInAttempt::giveCode(const QString& code)
{
    if (m_phase != Phase::NeedsCode || !m_run)
        return false;
    m_run->giveCode(code);
    m_picture.clear();
    setPhase(Phase::Working);
    return true;
}

void SignInAttempt::setPhase(Phase phase)
{
    // A repeated phase emits nothing, so poll may set Checking on every tick.
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void SignInAttempt::poll()
{
    if (!m_run)
        return;
    // A code nobody types in time ends the attempt too; the portal's code is old by then.
    if (m_elapsed.elapsed() >= m_limitMs) {
        // A limitMs of 90000 reads "90秒…"; integer division turns 1500 into 1.
        finish({ {}, QStringLiteral("%1秒内未能确认登录").arg(m_limitMs / 1000), false });
        return;
    }
    switch (m_run->state()) {
    case UnseenSignInRun::State::Failed:
        finish({ {}, m_run->failure(), m_run->unreachable(), m_run->codeAsked() });
        return;
    case UnseenSignInRun::State::NeedsCode:
        // The picture is taken once for each stretch in NeedsCode.
        if (m_phase != Phase::NeedsCode) {
            m_picture = m_run->picture();
            setPhase(Phase::NeedsCode);
        }
        return;
    case UnseenSignInRun::State::Working:
        return;
    case UnseenSignInRun::State::Submitted:
        break;
    }
    setPhase(Phase::Checking);
    // One request is in flight at a time; m_nextCheck spaces the retries.
    if (m_checking || m_elapsed.elapsed() < m_nextCheck)
        return;
    m_checking = true;
    // The remaining time bounded to 1..60 s: with a 90 s limit, 80 s left gives 60, and 0.5 s left
    // gives 1.
    const int timeoutSeconds = int(qBound(qint64(1), (m_limitMs - m_elapsed.elapsed()) / 1000, qint64(60)));
    m_portal.AskAgentId(this, timeoutSeconds, [this](const PortalAccess::AgentIdAnswer& answer) {
        m_checking = false;
        // An answer that comes after finish has already ended the attempt is ignored.
        if (m_phase != Phase::Checking)
            return;
        if (!answer.agentId.isEmpty()) {
            finish({ answer.agentId, {}, false });
            return;
        }
        m_nextCheck = m_elapsed.elapsed() + 1000;
    });
}

void SignInAttempt::finish(const Result& result)
{
    m_poll.stop();
    // Without the run, later polls and giveCode do nothing.
    m_run.reset();
    m_picture.clear();
    m_result = result;
    setPhase(result.agentId.isEmpty() ? Phase::Failed : Phase::Done);
    QPointer<SignInAttempt> self(this);
    // Queued, so finished is emitted from the event loop, never inside poll, and not at all if the
    // attempt has been deleted.
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (self)
                emit self->finished(result);
        },
        Qt::QueuedConnection);
}
