#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The User-Agent sent when the extra headers name none.
QString DefaultUserAgent();

// The agent of a request: the extra headers' own "User-Agent:" value when they carry
// one, else DefaultUserAgent().
QString RequestUserAgent(const QString& extraHeaders);

// The header block of a request, CR LF line ends: the caller's extra headers first, then
// the defaults each one missing (Accept, Referer = the URL itself unless "RefererNo"
// asks for none, Accept-Language; for a POST with a body Content-Type and
// Content-Length), then the explicit Cookie line.
QString BuildHeaderBlock(
    const QString& extraHeaders, const QString& url, bool post, const QByteArray& body, const QString& cookies);

// The header lines of a block as name/value pairs, in order. Lines without a name
// (blank lines, text without ":") carry no header and are skipped.
QList<QPair<QByteArray, QByteArray>> HeaderLines(const QString& block);

// What a response's header block gives the cookie output: for each line holding
// "Set-Cookie: " (any case), the text after its first 12 characters up to the first ";"
// (all of it when there is no ";"), followed by ";". Empty when no line holds it.
QString CollectResponseCookies(const QString& headerBlock);

// The values of every header line of that name (any case) in a response's header
// block, in order, blanks around them removed. The status line carries no header.
QStringList ResponseHeaderValues(const QString& headerBlock, QLatin1StringView name);
