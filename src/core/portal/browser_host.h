#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <functional>
#include <memory>

struct PortalSession;
struct PortalHosts;
class QObject;
class QWidget;

// The embedded browser lives in a module of its own, loaded at the first opening of the
// login window, so a program that never opens it never loads the browser engine. The
// two sides meet only through these two interfaces.

// What the browser side uses of the program.
class BrowserHost
{
public:
    virtual ~BrowserHost() = default;
    virtual PortalSession& session() = 0;
    virtual const PortalHosts& hosts() const = 0;
    // The program's data/ folder; the browser keeps its storage below it.
    virtual QString dataDir() const = 0;
    // A GET of the URL with the shared cookies, its answer read in the charset it declares:
    // done hears the page's text, the time-out text or nothing, later, from the event loop,
    // and never once context has gone.
    virtual void httpGetText(const QString& url, QObject* context, std::function<void(const QString&)> done) = 0;
    virtual QString readSetting(const QString& section, const QString& key) = 0;
    // False when the file refused the write (it is then as it was).
    virtual bool writeSetting(const QString& section, const QString& key, const QString& value) = 0;
    virtual void showMessage(const QString& text) = 0;
    // "我已登录": asks the portal which agent is signed in, makes it the program's agent
    // (none included) and tells done, later and only while context lives.
    virtual void confirmSignIn(QObject* context, std::function<void(const QString& agentId)> done) = 0;
    // The shared cookie jar. Changes made here are not announced back to the browser.
    virtual QList<QNetworkCookie> jarCookies() = 0;
    virtual void insertJarCookieQuietly(const QNetworkCookie& cookie) = 0;
    virtual void deleteJarCookieQuietly(const QNetworkCookie& cookie) = 0;
};

// A sign-in that the browser side makes in a view nobody sees; deleting it stops it.
// Each browser side runs it its own way and keeps where it stands in these fields.
class UnseenSignInRun
{
public:
    enum class State {
        Working, // on the way to the sign-in page
        Submitted, // the form went off
        Failed, // failure() says why
        NeedsCode, // the sign-in page asks for a picture code: picture() shows it
    };
    virtual ~UnseenSignInRun() = default;
    State state() const
    {
        return m_state;
    }
    // Why it failed, for the log and the alert.
    QString failure() const
    {
        return m_failure;
    }
    // Failed because the portal's pages could not be reached at all (no network, no
    // answer): not a refused sign-in.
    bool unreachable() const
    {
        return m_unreachable;
    }
    // Failed because the sign-in page asks for a picture code and nobody was there to
    // read it: a person can still sign in, with the code.
    bool codeAsked() const
    {
        return m_codeAsked;
    }
    // The picture the sign-in page shows for its code (PNG), while NeedsCode.
    QByteArray picture() const
    {
        return m_picture;
    }
    // What a person read from the picture: the form goes off with it.
    virtual void giveCode(const QString& code)
    {
        Q_UNUSED(code);
    }

protected:
    State m_state = State::Working;
    QString m_failure;
    bool m_unreachable = false;
    bool m_codeAsked = false;
    QByteArray m_picture;
};

// One listing page of the back office as a browser read it.
struct ListingPage
{
    struct Row
    {
        QString id;
        QString text; // the row's text, for a person to know the listing
        bool checked = false;
    };
    QList<Row> rows; // listing rows only: "selectitem" boxes whose value is a listing number
    QList<int> pages; // page numbers the page links to
    bool signInAsked = false; // the portal sent its sign-in page instead
    QString failure; // empty when read
};

// The browser side: its profile, cookie store and the login window. Made once, kept
// until the program ends.
class BrowserSession
{
public:
    virtual ~BrowserSession() = default;
    // The jar gained or lost a cookie (not through insertJarCookieQuietly).
    virtual void jarCookieAdded(const QNetworkCookie& cookie) = 0;
    virtual void jarCookieRemoved(const QNetworkCookie& cookie) = 0;
    // Shows "登录提取" modally over parent, starting at startUrl; returns when it has
    // closed, with the IDs "保存提取" handed on (empty otherwise). opened is called with
    // the window before it runs.
    virtual QString runLoginExtractWindow(
        QWidget* parent, const QString& startUrl, const std::function<void(QObject*)>& opened)
        = 0;
    // Fills user and password into the portal's sign-in page in a view nobody sees, with
    // the login window's cookies, and submits it.
    virtual std::unique_ptr<UnseenSignInRun> startUnseenSignIn(const QString& user, const QString& password) = 0;
    // The same for a person who waits for it: a picture code the page asks for is shown
    // to them (NeedsCode) instead of ending the sign-in.
    virtual std::unique_ptr<UnseenSignInRun> startSignInWithCode(const QString& user, const QString& password)
    {
        return startUnseenSignIn(user, password);
    }
    // Reads one list page of the back office with the shared cookies, for a picker that
    // is not the login window (the web page); done is called later, or at once by a
    // browser side that has its login window for that and says so.
    virtual void readListingPage(const QString& url, std::function<void(const ListingPage&)> done)
    {
        Q_UNUSED(url);
        ListingPage none;
        none.failure = QStringLiteral("请在登录窗口中选择房源");
        done(none);
    }
};

// Makes the browser side for a host: the browser module's entry point as the desktop
// program loads it, the helper process's client for tavrel-headless, a fake in tests.
// May give null when the browser cannot be had.
using BrowserSessionFactory = std::function<BrowserSession*(BrowserHost& host)>;
