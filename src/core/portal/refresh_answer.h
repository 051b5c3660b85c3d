#pragma once

#include <QByteArray>
#include <QString>

struct HttpOutcome;

// The refresh request of one listing on agentHost ("host" or "host:port"): the agent ID
// and the listing ID are put in as they are, without encoding or trimming.
QString RefreshUrl(const QString& agentHost, const QString& agentId, const QString& listingId);

// What the portal's answer to a refresh request says.
struct RefreshAnswer
{
    enum class Kind {
        Confirmed, // "刷新成功！"
        PortalMessage, // the portal's own message (text), possibly empty
        SignedOut, // the page asks for a sign-in
        TimedOut, // no answer within the limit
        Unreadable, // an error status, a broken connection, or a page without a message
    };
    Kind kind = Kind::Unreadable;
    // For the log: "刷新成功", the portal's message, or the cause in full-width brackets
    // ("（超时）", "（HTTP 500）", "（连接失败）" ...); empty when there is none to tell.
    QString text;
};

// Reads an answer in the charset it declares. A page asking for a sign-in counts as
// signed out whatever else it holds.
RefreshAnswer ReadRefreshAnswer(const QByteArray& body, const QString& headers, const HttpOutcome& outcome);
