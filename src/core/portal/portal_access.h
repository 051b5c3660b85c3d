#pragma once

#include "core/base/portal_hosts.h"
#include "core/portal/browser_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct PortalSession;
class HttpClient;
class MessagePresenter;
class QDialog;
class SignInAttempt;
class QWidget;
class SettingsFile;

// The program's way into the portal's pages. The embedded browser and the login window
// live in the browser module, which is loaded at the first opening: until then the
// browser engine is neither loaded nor started.
class PortalAccess : public QObject, public BrowserHost
{
    Q_OBJECT
public:
    // dataDir: the program's data/ folder, where the browser keeps its storage.
    // factory: makes the browser side; without one the browser module is loaded.
    PortalAccess(PortalSession& state, HttpClient& http, MessagePresenter& messages, SettingsFile& settings,
        const PortalHosts& hosts, const QString& dataDir, BrowserSessionFactory factory = nullptr,
        QObject* parent = nullptr);
    ~PortalAccess() override;

    // Shows "登录提取" modally over parent, starting at startUrl; returns when it has
    // closed, with the IDs "保存提取" handed on (empty otherwise). A window the person
    // opened: the run goes on meanwhile.
    QString OpenLoginExtractWindow(const QString& startUrl, QWidget* parent = nullptr);

    enum class SignInCheck {
        SignedIn, // AgentId set
        SignedOut, // the portal answered without an agent ID
        Unreachable, // no answer, or a server error
    };
    // The check "我已登录" makes, without any window or message: the same request with the
    // kept cookies and the same agent-ID rule, in the background; done is called later.
    // A success sets AgentId and is reported as "我已登录" reports it; a failure leaves
    // AgentId as it was. Nothing is called once the portal access has gone.
    void CheckSignIn(std::function<void(SignInCheck)> done);

    // "我已登录"'s request and agent-ID rule, the one place they are written: the back
    // office's top frame asked with the shared cookies. done hears the agent the page names
    // (empty for none) and whether the portal answered at all; later, and only while
    // context lives. AgentId is left alone.
    struct AgentIdAnswer
    {
        QString agentId;
        bool answered = false; // an answer that is no server error
    };
    void AskAgentId(
        QObject* context, std::optional<int> timeoutSeconds, std::function<void(const AgentIdAnswer&)> done);
    // The agent the program works under, and its only writer: "我已登录", the session
    // start, 掉线自动登录 and the web page's sign-in come here. A non-empty one is told by
    // signedIn.
    void setAgentId(const QString& agentId);
    // The account a new sign-in is made with: the remembered one in pz.ini.
    QString rememberedUser();
    QString rememberedPassword();

    // What a sign-in made by the program itself came to.
    struct Renewal
    {
        QString agentId; // the agent the portal confirmed; empty on failure
        QString failure; // why not, for the log and the alert
        bool unreachable = false; // the portal could not be reached at all
        bool codeAsked = false; // the sign-in page wants a picture code read by a person
    };
    // Signs in with the account remembered in pz.ini, in a browser view nobody sees, and
    // confirms it with "我已登录"'s request and agent-ID rule, within limitMs; done is
    // called later, never from inside this call. AgentId is left alone: the caller
    // decides. Nothing is called once the portal access has gone.
    void SignInUnseen(int limitMs, std::function<void(const Renewal&)> done);
    // A sign-in with user and password for a person who waits and may type a picture
    // code; null (with why) when the browser side cannot be had. The caller owns it.
    std::unique_ptr<SignInAttempt> StartSignInWithCode(
        const QString& user, const QString& password, int limitMs, QString* why);
    // One list page of the back office (sale or rent, page 1 on), read by the browser side
    // with the shared cookies. A page without listings is checked with "我已登录"'s
    // request: an empty list is told from a lost sign-in. done is called later, with
    // context alive.
    struct ListingRead
    {
        enum class Outcome { Read, SignedOut, Failed };
        Outcome outcome = Outcome::Failed;
        ListingPage page;
        QString failure; // Failed: why, for the person
    };
    void ReadListingPage(bool sale, int page, QObject* context, std::function<void(const ListingRead&)> done);
    // Signs out of the shared cookie store (and so of the browser): every cookie of the
    // portal's hosts goes. For a sign-in the program must not keep, such as another
    // agent's.
    void forgetSignIn();
    // Whether pz.ini holds an account and a password to sign in with.
    bool accountRemembered();

    // The browser side, made (and the module loaded) on first use; null when the module
    // cannot be loaded.
    BrowserSession* browserSession();
    bool browserStarted() const
    {
        return m_session != nullptr;
    }
    // The window while it is open, else null.
    // (the login window, a QDialog of the browser module)
    QObject* openWindow() const;

    // BrowserHost
    PortalSession& session() override
    {
        return m_state;
    }
    const PortalHosts& hosts() const override
    {
        return m_hosts;
    }
    QString dataDir() const override
    {
        return m_dataDir;
    }
    void httpGetText(const QString& url, QObject* context, std::function<void(const QString&)> done) override;
    void confirmSignIn(QObject* context, std::function<void(const QString& agentId)> done) override;
    QString readSetting(const QString& section, const QString& key) override;
    bool writeSetting(const QString& section, const QString& key, const QString& value) override;
    void showMessage(const QString& text) override;
    QList<QNetworkCookie> jarCookies() override;
    void insertJarCookieQuietly(const QNetworkCookie& cookie) override;
    void deleteJarCookieQuietly(const QNetworkCookie& cookie) override;

signals:
    // An opened window is about to run modally.
    void loginWindowOpened(QObject* window);
    // The login window has closed (signed in or not).
    void loginWindowClosed();
    // An agent was confirmed signed in ("我已登录", a sign-in made by the program).
    void signedIn(const QString& agentId);

private:
    PortalSession& m_state;
    HttpClient& m_http;
    MessagePresenter& m_messages;
    SettingsFile& m_settings;
    PortalHosts m_hosts;
    QString m_dataDir;
    BrowserSessionFactory m_factory;
    std::unique_ptr<BrowserSession> m_session;
    QPointer<QObject> m_window;
};
