#include "core/unattended/platform/logind_power_control.h"

#include "core/unattended/platform/system_power_control.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

// Asks systemd-logind to power off. Without interaction polkit decides at once: an
// active local session is allowed by default, anything else gets an error reply.
class LogindPowerControl final : public PowerControl
{
public:
    explicit LogindPowerControl(const QDBusConnection& bus)
        : m_bus(bus)
    { }

    // True when the request went out. The answer is not waited for: nobody reports it,
    // and a busy logind would hold the window meanwhile.
    bool PowerOff() override
    {
        if (!m_bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
            QStringLiteral("PowerOff"));
        call << false; // not interactive
        const QDBusPendingCall pending = m_bus.asyncCall(call);
        return !(pending.isFinished() && pending.isError());
    }

private:
    QDBusConnection m_bus;
};

} // namespace

std::unique_ptr<PowerControl> CreateLogindPowerControl(const QDBusConnection& bus)
{
    return std::make_unique<LogindPowerControl>(bus);
}

std::unique_ptr<PowerControl> CreateSystemPowerControl()
{
    return CreateLogindPowerControl(QDBusConnection::systemBus());
}
