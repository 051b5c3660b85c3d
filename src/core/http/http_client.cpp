/*
 * Owns the cookie jar and the curl session as Qt children and hands out references to them;
 * destruction writes the persistent cookies once more.
 */
#include "core/http/http_client.h"

#include "core/http/curl_session.h"

HttpClient::HttpClient(const QString& cookieFile, QObject* parent)
    : QObject(parent)
    , m_jar(new PersistentCookieJar(cookieFile, this))
    , m_session(new CurlSession(this))
{ }

HttpClient::~HttpClient()
{
    m_jar->save();
}

PersistentCookieJar& HttpClient::cookieJar()
{
    return *m_jar;
}

void HttpClient::saveCookies()
{
    m_jar->save();
}

CurlSession& HttpClient::session()
{
    return *m_session;
}
