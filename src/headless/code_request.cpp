#include "headless/code_request.h"

#include "core/alerts/chat_robot.h"
#include "core/alerts/robot_alerts.h"
#include "core/base/clock.h"
#include "core/unattended/sign_in_keeper.h"
#include "core/portal/portal_access.h"
#include "core/program/program_core.h"
#include "headless/headless_sign_in.h"

CodeRequest::CodeRequest(
    ProgramCore& core, HeadlessSignIn& signIn, Clock& clock, std::function<QString()> pageAddress, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_signIn(signIn)
    , m_clock(clock)
    , m_pageAddress(std::move(pageAddress))
{
    // Signed in anywhere (this request's code, another page, "登录网站"): the request is
    // over, and the run starts again as a session start starts it.
    connect(&m_core.portal(), &PortalAccess::signedIn, this, [this] {
        if (!m_active)
            return;
        end();
        if (SignInKeeper* keeper = m_core.keeper())
            keeper->startRunSignedIn();
    });
    connect(&m_signIn, &HeadlessSignIn::finished, this, [this](bool signedIn, const QString& message) {
        // A wrong code, a refused password, a picture nobody read in time: said on the
        // page until the next failure, while an open page asks for a new picture.
        if (m_active && !signedIn)
            m_lastFailure = message;
    });
}

QString CodeRequest::RobotText(const QString& pageAddress)
{
    const QString where = pageAddress.isEmpty() ? QStringLiteral("请打开 tavrel-headless 的网页")
                                                : QStringLiteral("请打开 ") + pageAddress;
    return QStringLiteral("Tavrel：重新登录需要图片验证码\n") + where
        + QStringLiteral("，在页面顶部输入图片中的验证码即可（账号和密码已记住）。登录后自动继续刷新。");
}

QString CodeRequest::ReminderText(const QString& pageAddress)
{
    return QStringLiteral("Tavrel：仍在等待图片验证码，刷新已暂停\n")
        + (pageAddress.isEmpty() ? QStringLiteral("请打开 tavrel-headless 的网页输入验证码。")
                                 : QStringLiteral("请打开 ") + pageAddress + QStringLiteral(" 输入验证码。"));
}

void CodeRequest::begin()
{
    if (m_active)
        return;
    m_active = true;
    ++m_serial;
    m_since = m_clock.now();
    m_lastFailure.clear();
    m_core.log(QStringLiteral("登录需要图片验证码，请在网页上输入"));
    if (RobotAlerts* robot = m_core.robot())
        robot->tell(RobotText(m_pageAddress()));
    const quint64 serial = m_serial;
    m_clock.callAfter(this, ReminderMs, [this, serial] { remind(serial); });
    // The picture is ready before anyone opens the page.
    QString why;
    if (!m_signIn.startRemembered({}, &why))
        m_lastFailure = why;
}

void CodeRequest::remind(quint64 serial)
{
    if (!m_active || serial != m_serial)
        return;
    if (RobotAlerts* robot = m_core.robot())
        robot->tell(ReminderText(m_pageAddress()));
    m_clock.callAfter(this, ReminderMs, [this, serial] { remind(serial); });
}

void CodeRequest::end()
{
    m_active = false;
    ++m_serial;
    m_lastFailure.clear();
    m_signIn.cancel();
}

bool CodeRequest::newPicture(const QString& newPassword, QString* why)
{
    if (!m_active) {
        *why = QStringLiteral("现在不需要验证码");
        return false;
    }
    m_signIn.cancel();
    return m_signIn.startRemembered(newPassword, why);
}

QJsonObject CodeRequest::status() const
{
    if (!m_active)
        return { { QStringLiteral("active"), false } };
    return { { QStringLiteral("active"), true },
        { QStringLiteral("since"), m_since.toString(QStringLiteral("HH:mm")) },
        { QStringLiteral("lastFailure"), m_lastFailure } };
}
