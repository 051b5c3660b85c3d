#include "core/unattended/sign_in_keeper.h"

#include "core/base/clock.h"
#include "core/engine/run_loop.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_session.h"

#include <QPointer>

SignInKeeper::SignInKeeper(RefreshRunLoop& run, PortalAccess& portal, AutoSignIn& autoSignIn, PortalSession& session,
    Clock& clock, SignInWatcher& watcher, QObject* parent)
    : QObject(parent)
    , m_run(run)
    , m_portal(portal)
    , m_autoSignIn(autoSignIn)
    , m_session(session)
    , m_clock(clock)
    , m_watcher(watcher)
{ }

bool SignInKeeper::userTookOver() const
{
    return m_run.isRunning() || !m_session.AgentId.isEmpty() || m_run.controlPresses() != m_pressesAtSessionStart;
}

void SignInKeeper::startRunSignedIn()
{
    if (m_windingDown || m_run.isRunning())
        return;
    m_run.AppendLogLine(QStringLiteral("登录状态 检测正常，自动开始操作"));
    m_run.start();
}

void SignInKeeper::startSession()
{
    m_pressesAtSessionStart = m_run.controlPresses();
    m_unreachableSince = QDateTime();
    m_unreachableTold = false;
    checkAtSessionStart(1);
}

void SignInKeeper::checkAtSessionStart(int attempt)
{
    const QDateTime asked = m_clock.now();
    // The portal access and 掉线自动登录 outlive the keeper (a run ended, the program
    // closing): their answers then find no keeper and are dropped.
    m_portal.CheckSignIn([this, self = QPointer<SignInKeeper>(this), attempt, asked](PortalAccess::SignInCheck check) {
        if (!self || m_windingDown)
            return;
        // "开始操作" or "停止" pressed during the check: whatever it found, theirs is the say.
        if (m_run.controlPresses() != m_pressesAtSessionStart || m_run.isRunning()) {
            emit sessionStartDone();
            return;
        }
        if (check == PortalAccess::SignInCheck::SignedIn) {
            startRunSignedIn();
            emit sessionStartDone();
            return;
        }
        if (userTookOver()) {
            emit sessionStartDone();
            return;
        }
        if (check == PortalAccess::SignInCheck::SignedOut) {
            renewAtSessionStart();
            return;
        }
        // A portal that cannot be reached yet (the network comes up after the session) is
        // asked again every minute until it answers; after an hour the agent hears once.
        const QDateTime now = m_clock.now();
        if (!m_unreachableSince.isValid())
            m_unreachableSince = asked;
        if (!m_unreachableTold && m_unreachableSince.secsTo(now) >= 3600) {
            m_unreachableTold = true;
            m_run.AppendLogLine(QStringLiteral("无法连接网站，已持续一小时，仍每分钟再试"));
            m_watcher.sessionPortalUnreachable();
        } else {
            m_run.AppendLogLine(QStringLiteral("无法连接网站，1分钟后再试"));
        }
        // A minute from one attempt to the next, however long the attempt took to fail.
        const int waitMs = int(qBound(qint64(0), 60 * 1000 - asked.msecsTo(now), qint64(60 * 1000)));
        m_clock.callAfter(this, waitMs, [this, attempt] {
            if (m_windingDown)
                return;
            if (userTookOver()) {
                emit sessionStartDone();
                return;
            }
            checkAtSessionStart(attempt + 1);
        });
    });
}

void SignInKeeper::renewAtSessionStart()
{
    m_autoSignIn.renew([this, self = QPointer<SignInKeeper>(this)](AutoSignIn::Result result) {
        if (!self || m_windingDown)
            return;
        switch (result) {
        case AutoSignIn::Result::Off:
            m_run.AppendLogLine(QStringLiteral("未登录账号，请登录后开始"));
            m_watcher.sessionSignInFailed();
            emit sessionStartDone();
            return;
        case AutoSignIn::Result::Failed:
            m_failureTold = m_autoSignIn.failureNumber();
            m_watcher.autoSignInFailed(m_autoSignIn.failure());
            if (m_autoSignIn.failureNeedsCode())
                emit codeNeeded();
            emit sessionStartDone();
            return;
        case AutoSignIn::Result::Unreachable:
            // Not a lost sign-in: the session start goes on asking every minute.
            if (m_run.controlPresses() == m_pressesAtSessionStart && !m_run.isRunning()) {
                m_clock.callAfter(this, 60 * 1000, [this] {
                    if (!m_windingDown && !userTookOver())
                        checkAtSessionStart(1);
                });
            }
            return;
        case AutoSignIn::Result::Renewed:
            break;
        }
        m_watcher.signInConfirmed();
        // Not after "开始操作" or "停止" pressed during the sign-in: theirs is the say.
        if (m_run.controlPresses() == m_pressesAtSessionStart)
            startRunSignedIn();
        emit sessionStartDone();
    });
}

void SignInKeeper::renewForRun(const ListingRefresher::RenewalDone& done)
{
    // The run's request was answered "请先登录" by the back office itself.
    m_autoSignIn.renew(
        [this, self = QPointer<SignInKeeper>(this), done](AutoSignIn::Result result) {
            if (!self)
                return;
            switch (result) {
            case AutoSignIn::Result::Off:
                done(SignInRenewal::Off);
                return;
            case AutoSignIn::Result::Renewed:
                m_watcher.signInConfirmed();
                done(SignInRenewal::Renewed);
                return;
            case AutoSignIn::Result::Unreachable:
                done(SignInRenewal::Unreachable);
                return;
            case AutoSignIn::Result::Failed:
                // Once per failure: the rest of the batch meets it again without a word.
                if (!m_windingDown && m_autoSignIn.failureNumber() != m_failureTold) {
                    m_failureTold = m_autoSignIn.failureNumber();
                    m_watcher.autoSignInFailed(m_autoSignIn.failure());
                    if (m_autoSignIn.failureNeedsCode())
                        emit codeNeeded();
                }
                done(SignInRenewal::Failed);
                return;
            }
        },
        true);
}
