#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// One agent account of the simulated portal.
struct PortalAccount
{
    QString user;
    QString password;
    QString agentId;
    QStringList saleIds; // businesstype cs
    QStringList rentIds; // businesstype cz
};

// One request as the simulator received it.
struct PortalRequest
{
    QString method;
    QString path; // as sent, without the query
    QString query; // as sent, without the "?"
    QString host; // the Host header
    QMap<QString, QString> cookies;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    // As it came over the wire: the request line, its target byte for byte, and every
    // header line in its order, each without the CR LF.
    QByteArray requestLine;
    QByteArray target;
    QList<QByteArray> headerLines;
    quint16 clientPort = 0; // the client's end of the connection

    // The first header of that name (case-insensitive); empty when absent.
    QString header(const QString& name) const;
    // A query parameter, percent-decoded (as UTF-8); empty when absent.
    QString queryItem(const QString& key) const;
};

// One check box of a list page that a test lays out itself.
struct SimulatedCheckBox
{
    QString value;
    bool checked = false;
    QString name = QStringLiteral("selectitem");
};

// A refresh the portal carried out whose client had gone before the answer went out
// (it gave up waiting, or was killed): the client cannot know that it was done.
struct UnheardRefresh
{
    QString listingId;
    QDate day; // of the date source
    QDateTime at; // when it was carried out, by the time source
};

// Ways the simulator can break its answers, to try a client's failure handling.
enum class AnswerFault {
    None,
    ServerError, // HTTP 500 with an error page
    EmptyPage, // 200 without a body
    Garbage, // bytes that are not HTTP, then the connection closes
    Reset, // the connection is reset instead of an answer
    CloseWithoutAnswer, // the connection closes without a byte
    Silent, // the request is read and not answered until the server stops or the fault ends
    RedirectLoop, // 302 back to the very same address
};

// The Domora portal on 127.0.0.1, served by cpp-httplib on its own thread: the public
// agent site, the sign-in page, the back office's top frame and list pages, and the
// listing refresh action. One port serves all three hosts. Every page is GBK unless the
// real-site knobs say otherwise.
//
// Built with the demo data (account "demo", password "demo123", agent 80001, 45 sale
// and 25 rent listings). All knobs may be turned while the server runs.
class PortalSimulator
{
public:
    PortalSimulator();
    ~PortalSimulator();
    PortalSimulator(const PortalSimulator&) = delete;
    PortalSimulator& operator=(const PortalSimulator&) = delete;

    // Listens on 127.0.0.1; port 0 takes any free port. False when the port is taken.
    bool start(quint16 port = 0);
    void stop();
    bool isRunning() const;
    quint16 port() const;
    // "127.0.0.1:port", the value of each of the three portal hosts.
    QString hostPort() const;
    // "http://127.0.0.1:port"
    QString baseUrl() const;

    static PortalAccount demoAccount();
    void setAccounts(const QList<PortalAccount>& accounts);
    void addAccount(const PortalAccount& account);

    // The next count refreshes of the listing fail with message.
    void failFirstRefreshes(const QString& listingId, int count,
        const QString& message = QStringLiteral("系统繁忙，刷新失败，请稍后再试！"));
    // Every answer waits this long first (0: none).
    void setResponseDelay(int milliseconds);
    // Every request is carried out at once and answered only this long after (0: at
    // once): a refresh whose client gave up waiting has still been done.
    void setLateAnswers(int milliseconds);
    // After the next count successful refreshes, the answers of every later request come
    // this late (as setLateAnswers), so a client can be caught between a refresh done and
    // its answer.
    void answerLateAfterRefreshes(int count, int milliseconds);
    // At most limit successful refreshes of the listing a day; beyond that, message.
    void setDailyRefreshLimit(
        const QString& listingId, int limit, const QString& message = QStringLiteral("该房源今日刷新次数已用完！"));
    // A header added to every answer (to try long header blocks, for instance).
    void addResponseHeader(const QString& name, const QString& value);
    // Every answer from now on breaks this way (None: answers are sound again).
    void setAnswerFault(AnswerFault fault);
    // From now on both list pages of a signed-in agent show exactly these boxes, one row
    // each, instead of the account's listings (the page's DOM holds the very texts given,
    // quotes, markup and line breaks included); an empty list brings the listings back.
    void setListPageBoxes(const QList<SimulatedCheckBox>& boxes);
    // The day that the daily limits count by (the system's date unless set).
    void setDateSource(std::function<QDate()> today);

    // The portal as real sites serve it, all of the knobs below at once: pages that never
    // finish loading, a tel account box with the phone-number account (phoneDemoAccount
    // takes the place of the accounts), a sign-in through another host name, pages in
    // UTF-8, 2,000 rows a list page, and every answer's first byte after 3 s.
    void setRealSite(bool on);
    // Every page carries frames and scripts from a host on 127.0.0.1 that takes the
    // connection and never answers (stalledPort): the public pages and the back office's
    // frame pages in the page itself, the sign-in page and the list pages added by their
    // load handler. Such a page never finishes loading.
    void setStallingResources(bool on);
    quint16 stalledPort() const;
    // The type attribute of the sign-in page's account box ("text" unless set).
    void setAccountBoxType(const QString& type);
    // A good sign-in goes through the passport host "localhost" (same port), which sets a
    // domain cookie, and back to the back office, whose sign-in cookies name their domain.
    void setSignInRedirect(bool on);
    // Every answer in UTF-8 instead of GBK, the refresh action's included, with the charset
    // in the Content-Type header and in a meta tag of the page.
    void setUtf8Pages(bool on);
    // Sign-ins end this many minutes after they began, by the time source (0: never).
    void setSessionMinutes(int minutes);
    // Every new sign-in is over at once: the sign-in page accepts it, the next page
    // already asks for one.
    void setSignInsEndAtOnce(bool on);
    // The sign-in page asks for a picture code beside account and password, and refuses
    // a sign-in without it.
    void setSignInCheckCode(bool on);
    // The code the latest picture showed: what a person reads from it.
    QString lastPictureCode() const;
    // A refused sign-in answers as old portals do: a script that shows the reason in an
    // alert and goes back, instead of the sign-in page with the reason in it.
    void setSignInRefusedByAlert(bool on);
    // The sign-in page carries the site's header with a search form before the sign-in
    // form, a newsletter box after it and a hidden text box inside it, as portals' pages do.
    void setSignInPageExtras(bool on);
    // The sign-in page's button is a plain button whose handler sends the form by script
    // (form.submit(), which fires no submit event), as some portals' pages do.
    void setSignInScriptedSubmit(bool on);
    // The sign-in page (both the form and its answer) comes only after this long.
    void setSignInPageDelay(int milliseconds);
    // The time that sign-ins age by (the system's unless set).
    void setTimeSource(std::function<QDateTime()> now);
    // Requests read whose answer has not yet gone out in full. A connection waiting for
    // its next request is not counted.
    int requestsInFlight() const;
    // Connections taken and not yet closed: a client that is gone leaves none once the
    // simulator has answered (or dropped) all it had sent.
    int connectionsOpen() const;
    // Rows a list page shows (20 unless set).
    void setListPageSize(int rows);
    // The demo account of the real site: phone number 13800138000, password demo123,
    // agent 80001, 2,100 sale and 25 rent listings.
    static PortalAccount phoneDemoAccount();

    // Signs the account in without the sign-in page and returns its "name=value" cookie
    // (empty for an unknown account).
    QString signInCookie(const QString& user);
    // Every sign-in ends right after the next count successful refreshes (0: not at all),
    // so a sign-in can be lost between two listings of one node.
    void endSignInsAfterRefreshes(int count);
    // Ends every sign-in (also over HTTP: any request to /sim/signout-all). /sim/moved
    // answers 302 to "/magent/房.aspx", written unescaped in the pages' charset.
    void signOutAll();

    QList<PortalRequest> requests() const;
    // The texts that the group robot at /robot/send took, in order.
    QStringList robotMessages() const;
    void clearRequests();
    // Whether requests() gains every request (on at the start); a long benchmark turns it
    // off so that the record does not grow in its memory figures.
    void setRecordRequests(bool on);
    // Successful refreshes of a listing since the start.
    int refreshCount(const QString& listingId) const;
    // Every refresh carried out for a client that had gone by the time it was answered.
    QList<UnheardRefresh> unheardRefreshes() const;
    // Successful refreshes of a listing on a day (of the date source).
    int refreshCount(const QString& listingId, const QDate& day) const;

    // Names of the sign-in cookies: the persistent one and the session one.
    static QString persistentCookieName();
    static QString sessionCookieName();
    static QString signInPath(); // "/login.aspx"
    static QString passportHost(); // "localhost", the sign-in's other host name

private:
    struct State;
    std::unique_ptr<State> d;
};
