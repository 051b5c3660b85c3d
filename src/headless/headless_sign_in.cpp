#include "headless/headless_sign_in.h"

#include "core/base/gbk.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/store/settings_file.h"

#include <QPointer>

namespace {

// What the login window remembers at most, in GBK bytes.
constexpr int kMaxRememberedPasswordBytes = 20;

} // namespace

HeadlessSignIn::HeadlessSignIn(PortalAccess& portal, SettingsFile& settings, QObject* parent)
    : QObject(parent)
    , m_portal(portal)
    , m_settings(settings)
{
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, &HeadlessSignIn::poll);
}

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
    if (GbkByteLength(password) <= kMaxRememberedPasswordBytes) {
        m_settings.WriteSetting(RememberedAccountSection, RememberedUserKey, account);
        m_settings.WriteSetting(RememberedAccountSection, RememberedPassKey, password);
    }
    BrowserSession* browser = m_portal.browserSession();
    if (!browser) {
        *why = QStringLiteral("内置浏览器无法加载");
        return false;
    }
    m_run = browser->startSignInWithCode(account, password);
    m_phase = Phase::Working;
    m_message = QStringLiteral("正在登录…");
    m_picture.clear();
    m_checking = false;
    m_nextCheck = 0;
    m_elapsed.start();
    m_poll.start();
    return true;
}

bool HeadlessSignIn::giveCode(const QString& code, QString* why)
{
    if (m_phase != Phase::NeedsCode || !m_run) {
        *why = QStringLiteral("现在不需要验证码");
        return false;
    }
    const QString typed = code.trimmed();
    if (typed.isEmpty() || typed.size() > 16) {
        *why = QStringLiteral("请填写验证码");
        return false;
    }
    m_run->giveCode(typed);
    m_phase = Phase::Working;
    m_message = QStringLiteral("正在登录…");
    m_picture.clear();
    return true;
}

QJsonObject HeadlessSignIn::status() const
{
    static const char* const names[] = { "idle", "working", "needsCode", "checking", "done", "failed" };
    QJsonObject status { { QStringLiteral("phase"), QString::fromLatin1(names[int(m_phase)]) },
        { QStringLiteral("message"), m_message } };
    if (m_phase == Phase::NeedsCode)
        status.insert(QStringLiteral("picture"),
            QString(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(m_picture.toBase64())));
    return status;
}

void HeadlessSignIn::fail(const QString& why)
{
    m_poll.stop();
    m_run.reset();
    m_phase = Phase::Failed;
    m_message = why;
    m_picture.clear();
    emit finished(false, why);
}

void HeadlessSignIn::poll()
{
    if (!m_run)
        return;
    // A code nobody types in time ends the sign-in too; the portal's code is old by then.
    if (m_elapsed.elapsed() >= LimitMs) {
        fail(QStringLiteral("%1秒内未能确认登录").arg(LimitMs / 1000));
        return;
    }
    switch (m_run->state()) {
    case UnseenSignInRun::State::Failed:
        fail(m_run->failure());
        return;
    case UnseenSignInRun::State::NeedsCode:
        if (m_phase != Phase::NeedsCode) {
            m_phase = Phase::NeedsCode;
            m_picture = m_run->picture();
            m_message = QStringLiteral("请输入图片中的验证码");
        }
        return;
    case UnseenSignInRun::State::Working:
        return;
    case UnseenSignInRun::State::Submitted:
        break;
    }
    m_phase = Phase::Checking;
    if (m_checking || m_elapsed.elapsed() < m_nextCheck)
        return;
    m_checking = true;
    QPointer<HeadlessSignIn> self(this);
    m_portal.CheckSignIn([self](PortalAccess::SignInCheck check) {
        if (!self || self->m_phase != Phase::Checking)
            return;
        self->m_checking = false;
        if (check == PortalAccess::SignInCheck::SignedIn) {
            self->m_poll.stop();
            self->m_run.reset();
            self->m_phase = Phase::Done;
            self->m_message = QStringLiteral("登录成功，经纪人ID：") + self->m_portal.session().AgentId;
            emit self->finished(true, self->m_message);
            return;
        }
        self->m_nextCheck = self->m_elapsed.elapsed() + 1000;
    });
}
