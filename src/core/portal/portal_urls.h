#pragma once

#include "core/base/portal_hosts.h"
#include "core/base/text_helpers.h"

#include <QString>

// Where pz.ini keeps the portal account that the login window remembers and that a sign-in
// made by the program itself uses.
inline const QString RememberedAccountSection = QStringLiteral("Domora网");
inline const QString RememberedUserKey = QStringLiteral("user");
inline const QString RememberedPassKey = QStringLiteral("pass");

// The portal pages the login window opens or asks for.
inline QString PublicStartUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.PublicAgentHost + QStringLiteral("/");
}

inline QString LegacySaleListUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.LegacyAgentHost
        + QStringLiteral("/magent/house/houselist.aspx?businesstype=cs");
}

inline QString LegacyRentListUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.LegacyAgentHost
        + QStringLiteral("/magent/house/houselist.aspx?businesstype=cz");
}

inline QString AgentTopFrameUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.AgentHost + QStringLiteral("/magent/top.aspx");
}

// The plan editor's list pages, on the agent host itself.
inline QString AgentSaleListUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.AgentHost + QStringLiteral("/magent/house/houselist.aspx?businesstype=cs");
}

inline QString AgentRentListUrl(const PortalHosts& hosts)
{
    return QStringLiteral("http://") + hosts.AgentHost + QStringLiteral("/magent/house/houselist.aspx?businesstype=cz");
}

// The agent ID in the back office's top frame (decoded text); empty when nobody is
// signed in. "我已登录" and the sign-in check at a session start both go by it.
// The top frame comes over plain HTTP, so anyone on the way can change it: only the
// portal's agent number is taken. Anything else ("24680&action=delhouse") would ride
// along in every refresh request, so it counts as no sign-in at all.
inline QString AgentIdFromTopFrame(const QString& page)
{
    const QString agentId = TextBetween(page, QStringLiteral("AgentId: '"), QStringLiteral("'"));
    return IsListingId(agentId) ? agentId : QString();
}
