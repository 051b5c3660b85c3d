#pragma once

#include "core/base/portal_hosts.h"
#include "core/portal/browser_host.h"
#include "browser/document_automation.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QTimer;
class QWebEngineProfile;
class QWebEngineView;

// Signs the agent in again in a browser view nobody sees, sharing the login window's
// profile and so its cookies: from the public start page it follows the sign-in link to
// the portal's sign-in page, fills the account and the password into the form that
// holds the password box and submits it. Whether the
// portal took the sign-in is for the caller to confirm, with "我已登录"'s own request.
class UnseenSignIn final : public QObject, public UnseenSignInRun
{
    Q_OBJECT
public:
    // codeAllowed: a picture code the page asks for is shown (NeedsCode) for a person
    // to read, instead of ending the sign-in.
    UnseenSignIn(QWebEngineProfile& profile, const PortalHosts& hosts, const QString& user, const QString& password,
        bool codeAllowed = false, QObject* parent = nullptr);
    ~UnseenSignIn() override;

    void giveCode(const QString& code) override;

    // Links followed on the way to the sign-in page at most; a portal that needs more is
    // not one this program knows.
    static constexpr int MaxHops = 3;

signals:
    void stateChanged();

private:
    void tick();
    void onPageRead(const QVariant& answer);
    void fail(const QString& why);
    void askForCode();
    void submit(const QStringList& values);
    // A box of the page (alert, confirm, prompt): nobody sees it, so it is answered at
    // once, and its text is why the sign-in failed.
    void pageDialog(const QString& text);

    QWebEngineView* m_view = nullptr;
    QTimer* m_timer = nullptr;
    QString m_user;
    QString m_password;
    int m_hops = 0;
    bool m_reading = false;
    bool m_codeAllowed = false;
    bool m_codeGiven = false;
};
