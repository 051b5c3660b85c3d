#pragma once

// Root writes into read-only folders: the permission bits hold for it only without the
// capability that overrides them. While a PermissionsHold lives, the calling thread runs
// without CAP_DAC_OVERRIDE (dropped from its effective set, kept in its permitted set),
// so a test can make a folder read-only for root too; the capability comes back at the
// end. For anyone else it changes nothing.
#if defined(Q_OS_LINUX) || defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionsHold
{
public:
    PermissionsHold()
    {
        if (geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        lowered[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
        m_dropped = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHold()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

    // Whether the permission bits now hold for this thread.
    bool holds() const
    {
        return geteuid() != 0 || m_dropped;
    }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};
#else
class PermissionsHold
{
public:
    bool holds() const
    {
        return true;
    }
};
#endif
