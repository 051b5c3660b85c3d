#pragma once

#include "core/http/persistent_cookie_jar.h"

#include <QObject>
#include <QString>

class CurlSession;

// What every HttpRequest shares: the libcurl session (its connections are kept alive
// between requests) and the cookie store, kept in step with the embedded browser (see
// PersistentCookieJar for the signals and the quiet insertion that the browser side
// uses). Persistent cookies are saved in cookieFile (under data/) and loaded again at
// the next start. Lives on the thread that makes the requests.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(const QString& cookieFile = {}, QObject* parent = nullptr);
    ~HttpClient() override;

    PersistentCookieJar& cookieJar();
    // Writes the persistent cookies now (also done shortly after every change and on
    // destruction).
    void saveCookies();

    CurlSession& session();

private:
    PersistentCookieJar* m_jar;
    CurlSession* m_session;
};
