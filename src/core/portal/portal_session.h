#pragma once

#include <QString>

// The portal sign-in the program works under: the agent that "我已登录", the session
// start or 掉线自动登录 confirmed. Empty until one has. One per program, handed to what
// needs it; nothing of it is saved.
struct PortalSession
{
    QString AgentId;
};
