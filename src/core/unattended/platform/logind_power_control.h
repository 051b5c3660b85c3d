#pragma once

#include "core/unattended/platform/power_control.h"

#include <QDBusConnection>
#include <memory>

// systemd-logind's PowerOff on the given bus (the system bus in the program).
std::unique_ptr<PowerControl> CreateLogindPowerControl(const QDBusConnection& bus);
