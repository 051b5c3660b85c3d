#pragma once

#include "core/portal/browser_host.h"
#include "browser/document_automation.h"

#include <QPointer>

class BrowserCookieSync;
class LoginExtractWindow;
class QWebEngineProfile;

// The browser side of the program: one persistent named profile under data/browser,
// its cookie store kept in step with the program's jar, the one document automation
// object, and the login window.
class BrowserSessionImpl final : public BrowserSession
{
public:
    explicit BrowserSessionImpl(BrowserHost& host);
    ~BrowserSessionImpl() override;

    void jarCookieAdded(const QNetworkCookie& cookie) override;
    void jarCookieRemoved(const QNetworkCookie& cookie) override;
    QString runLoginExtractWindow(
        QWidget* parent, const QString& startUrl, const std::function<void(QObject*)>& opened) override;
    std::unique_ptr<UnseenSignInRun> startUnseenSignIn(const QString& user, const QString& password) override;
    std::unique_ptr<UnseenSignInRun> startSignInWithCode(const QString& user, const QString& password) override;

    QWebEngineProfile& profile()
    {
        return *m_profile;
    }
    DocumentAutomation& automation()
    {
        return m_automation;
    }

private:
    BrowserHost& m_host;
    DocumentAutomation m_automation;
    QWebEngineProfile* m_profile = nullptr;
    BrowserCookieSync* m_cookieSync = nullptr;
};

// Makes the browser side (what the module's entry point returns).
BrowserSession* CreateBrowserSession(BrowserHost& host);
