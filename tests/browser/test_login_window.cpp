/*
 * Drives the sign-in window against a local portal simulator, with a fresh PortalFixture for each
 * test. The tests cover the window's layout and the close paths it refuses, and the start page it
 * picks. They also check how its timed watcher passes fill the sign-in boxes from settings and
 * store credentials that were typed or sent. Further tests cover how the sign-in check button
 * accepts only an agent number, and how cookies move between the browser and the program's HTTP
 * client. Waits poll with QTRY macros on pass counts, page text or pending requests instead of
 * sleeping for fixed times. Results are read back from the fixture's settings, message log and
 * shared state.
 */
#include "core/base/gbk.h"
#include "core/http/http_request.h"
#include "portal_fixture.h"
#include "support/browser_test_main.h"
#include "support/http_wait.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

namespace {

// Upper bound for page loads and portal answers. QTRY macros return as soon as their condition
// holds, so this limit only matters when a test fails.
constexpr int PageLoadMs = 20000;

} // namespace

class LoginWindowTest : public QObject
{
    Q_OBJECT

private:
    // Created in init and released in cleanup, so no window, cookie or setting carries over from
    // one test to the next.
    std::unique_ptr<PortalFixture> f;

    // Waits for count more watcher passes than have run so far.
    void waitPasses(int count)
    {
        // The target is counted from the current pass count, so passes that ran before the call do
        // not count toward it.
        const int target = f->window->watcherPasses() + count;
        QTRY_VERIFY_WITH_TIMEOUT(f->window->watcherPasses() >= target, 10000);
    }

    QString boxValue(const char* id)
    {
        // Reads the value live from the page by element id. It therefore sees what a script or the
        // watcher put in the box, not what the settings hold.
        return f->pageScript(QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id))).toString();
    }

    void signInThroughBrowser()
    {
        f->open(f->signInUrl());
        // Waits for the sign-in page's text so the boxes exist before signInInBrowser runs. It
        // then waits for the text of the page shown after signing in.
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        f->signInInBrowser(QStringLiteral("demo"), QStringLiteral("demo123"));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("经纪人后台")), PageLoadMs);
    }

    // The portal checks the window asked for have been answered and handled: their
    // requests are children of the window until then.
    void waitForPortalChecks()
    {
        // Called after each click on the check button and before any state is read, so the answer
        // has been handled first.
        QTRY_VERIFY_WITH_TIMEOUT(f->window->findChildren<HttpPendingRequest*>().isEmpty(), PageLoadMs);
    }

private slots:
    void init()
    {
        f = std::make_unique<PortalFixture>();
        // If the simulator did not start, the test fails here instead of through time-outs later.
        QVERIFY(f->simulatorStarted);
    }

    void cleanup()
    {
        f.reset();
    }

    void layoutAndResize()
    {
        LoginExtractWindow& w = f->open(f->signInUrl());
        QCOMPARE(w.windowTitle(), QStringLiteral("登录提取"));
        // The client area of an 808 × 562 Windows frame.
        QCOMPARE(w.size(), QSize(802, 534));
        auto* group = w.findChild<QGroupBox*>(QStringLiteral("分组框1"));
        QVERIFY(group);
        struct Expected
        {
            const char* name;
            const char* caption;
            QRect place;
        };
        // Places are relative to the group box, which each button must have as its parent.
        const Expected buttons[] = {
            { "按钮我已登录", "我已登录", { 6, 10, 80, 32 } },
            { "按钮提取勾选", "提取勾选", { 129, 10, 80, 32 } },
            { "按钮保存提取到", "保存提取", { 253, 10, 80, 32 } },
            { "按钮打开出售", "打开出售", { 461, 11, 80, 32 } },
            { "按钮打开出租", "打开出租", { 560, 11, 80, 32 } },
            { "按钮取消提取", "取消", { 660, 10, 80, 32 } },
        };
        for (const Expected& e : buttons) {
            QPushButton* b = f->button(e.name);
            QVERIFY2(b, e.name);
            QCOMPARE(b->parentWidget(), group);
            QCOMPARE(b->text(), QString::fromUtf8(e.caption));
            QCOMPARE(b->geometry(), e.place);
        }
        // The initial size already follows the resize rule.
        QCOMPARE(w.browser()->objectName(), QStringLiteral("互联网浏览器1"));
        // The browser is 4 narrower and 72 shorter than the window: 48 above it, a 4 px gap, and
        // the 20 px bar. So 802 × 534 gives 798 × 462.
        QCOMPARE(w.browser()->geometry(), QRect(1, 48, 798, 462));
        // The group is centred and then moved 4 to the left: (802 − 746) / 2 − 4 = 24.
        QCOMPARE(group->geometry(), QRect(24, -6, 746, 49));
        auto* bar = w.findChild<QStatusBar*>(QStringLiteral("状态条1"));
        QVERIFY(bar);
        QCOMPARE(bar->geometry(), QRect(0, 514, 802, 20));
        QCOMPARE(w.statusPanel(0)->text(), QStringLiteral("状态栏"));
        // The status panels have fixed widths of 50 and 260, placed side by side.
        QCOMPARE(w.statusPanel(0)->geometry(), QRect(0, 0, 50, 20));
        QCOMPARE(w.statusPanel(1)->text(), QString());
        QCOMPARE(w.statusPanel(1)->geometry(), QRect(50, 0, 260, 20));

        // A 1000 × 700 frame; the bar stays docked at the bottom across the width.
        w.resize(994, 672);
        // The same rules at 994 × 672 give a 990 × 600 browser, with the group at (994 − 746) / 2
        // − 4 = 120.
        QCOMPARE(w.browser()->geometry(), QRect(1, 48, 990, 600));
        QCOMPARE(group->pos(), QPoint(120, -6));
        QCOMPARE(bar->geometry(), QRect(0, 652, 994, 20));
    }

    void closeBoxAndEscapeAreRefused()
    {
        LoginExtractWindow& w = f->open(f->signInUrl());
        // close() returns false when the close is refused. Escape, which a dialog otherwise takes
        // as reject, must leave the window shown as well.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(w.isVisible());
    }

    void firstShownChoosesTheStartPage_data()
    {
        QTest::addColumn<bool>("fromMainWindow");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("main window, signed out") << true << false << "/";
        QTest::newRow("main window, still signed in") << true << true << "/magent/house/houselist.aspx";
        QTest::newRow("plan editor, signed out") << false << false << "/magent/house/houselist.aspx";
        QTest::newRow("plan editor, signed in") << false << true << "/magent/house/houselist.aspx";
    }

    void firstShownChoosesTheStartPage()
    {
        QFETCH(bool, fromMainWindow);
        QFETCH(bool, signedIn);
        QFETCH(QString, expectedPath);
        // Seeds the program's cookie jar with the simulator's sign-in cookie, as if it had been
        // kept from an earlier run.
        if (signedIn) {
            // The portal still knows the agent from an earlier run: the saved cookie.
            const QString cookie = f->sim.signInCookie(QStringLiteral("demo"));
            // Splits the cookie at its first '=' into name and value. section from field 1 onward
            // keeps any later '=' inside the value.
            QNetworkCookie saved(cookie.section(u'=', 0, 0).toLatin1(), cookie.section(u'=', 1).toLatin1());
            saved.setDomain(QStringLiteral("127.0.0.1"));
            saved.setPath(QStringLiteral("/"));
            // An expiry date makes this a persistent cookie rather than a session one.
            saved.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
            QVERIFY(f->http->cookieJar().insertCookie(saved));
        }
        // A window opened from the main window starts on the public start page; one opened from
        // the plan editor starts on the agent rent list.
        const QString start = fromMainWindow ? PublicStartUrl(f->hosts) : AgentRentListUrl(f->hosts);
        // Cleared after setup, so the first recorded request is the window's own check.
        f->sim.clearRequests();
        LoginExtractWindow& w = f->open(start);
        QTRY_VERIFY_WITH_TIMEOUT(w.startPageChosen(), PageLoadMs);
        // The URL is read only once loading has finished and the browser holds a valid URL.
        QTRY_VERIFY_WITH_TIMEOUT(!w.browser()->page()->isLoading() && w.browser()->url().isValid(), PageLoadMs);

        // The check of the legacy sale list is made whoever opened the window.
        const QList<PortalRequest> requests = f->sim.requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().path, QStringLiteral("/magent/house/houselist.aspx"));
        QCOMPARE(requests.first().queryItem(QStringLiteral("businesstype")), QStringLiteral("cs"));

        const QUrl shown = w.browser()->url();
        QCOMPARE(shown.path(), expectedPath);
        // A plan-editor window stays on the URL it was given, signed in or not. A signed-in main
        // window moves on to the legacy sale list.
        if (!fromMainWindow)
            QCOMPARE(shown.toString(), start);
        else if (signedIn)
            QCOMPARE(shown.toString(), LegacySaleListUrl(f->hosts));
    }

    void signInPageFilledOnceFromSettings()
    {
        // Written before the window opens, so its first pass finds them.
        f->settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), QStringLiteral("demo"));
        f->settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), QStringLiteral("demo123"));
        f->open(f->signInUrl());
        QTRY_COMPARE_WITH_TIMEOUT(boxValue("username"), QStringLiteral("demo"), PageLoadMs);
        QCOMPARE(boxValue("password"), QStringLiteral("demo123"));

        // Cleared by the agent, or shown again: never filled a second time.
        f->pageScript(QStringLiteral("document.getElementById('username').value = '';"
                                     "document.getElementById('password').value = ''; true"));
        // Two passes, so at least one whole pass runs after the boxes were cleared.
        waitPasses(2);
        QCOMPARE(boxValue("username"), QString());
        // Loading the sign-in page again gives fresh, empty boxes, and the passes that follow must
        // leave them empty.
        f->window->navigate(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        waitPasses(2);
        QCOMPARE(boxValue("username"), QString());
        QCOMPARE(boxValue("password"), QString());
        // Empty boxes are not remembered over the stored account.
        QCOMPARE(f->settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("user")), QStringLiteral("demo"));
    }

    // Typed and sent at once (Enter right after the last key): what went off with the
    // form is remembered, though no watcher pass saw the boxes filled.
    void submittedSignInIsRemembered()
    {
        f->open(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        // One pass first, so the watcher has seen the empty sign-in page before the page is left.
        waitPasses(1);
        f->pageScript(QStringLiteral("document.getElementById('username').value = 'demo';"
                                     "document.getElementById('password').value = 'demo123';"
                                     "document.forms[0].requestSubmit(); true"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        const QString section = QStringLiteral("Domora网");
        // Polled, because storing may finish only after the page has moved on.
        QTRY_COMPARE_WITH_TIMEOUT(
            f->settings.ReadSetting(section, QStringLiteral("pass")), QStringLiteral("demo123"), PageLoadMs);
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("user")), QStringLiteral("demo"));
    }

    // The account as it went off, however the page sends its form: a button whose handler
    // sends it by script (no submit event), or a sign-in page with a search box in its
    // header and a newsletter box below (the account is the sign-in form's own box).
    void sentSignInIsRemembered_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<bool>("extras");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("button sends the form by script") << true << false << true;
        QTest::newRow("search and newsletter boxes") << false << true << true;
        QTest::newRow("both") << true << true << true;
        // No click, no Enter, no submit event: the page's own script sends it.
        QTest::newRow("form.submit() without a click") << false << true << false;
    }
    void sentSignInIsRemembered()
    {
        QFETCH(bool, scripted);
        QFETCH(bool, extras);
        QFETCH(bool, clicked);
        // The two switches shape the sign-in page the simulator serves, as the row names describe.
        f->sim.setSignInScriptedSubmit(scripted);
        f->sim.setSignInPageExtras(extras);
        f->open(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        waitPasses(1);
        // A pass has remembered the password half typed; the last key and the sending
        // come in one go.
        f->pageScript(QStringLiteral("document.getElementById('username').value = 'demo';"
                                     "document.getElementById('password').value = 'demo12'; true"));
        waitPasses(2);
        // The half-typed password is already stored, so the final value has to replace one the
        // watcher itself saved.
        QCOMPARE(f->settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("pass")), QStringLiteral("demo12"));
        // Either clicks the form's sign-in button, selected by its value, or calls form.submit(),
        // which fires no submit event.
        const QString send = clicked
            ? QStringLiteral("document.querySelector('form input[value=\u767b\u5f55]').click(); true")
            : QStringLiteral("document.getElementById('password').form.submit(); true");
        // When the search box exists it is filled too, so an account taken from the wrong form
        // would read "flat" instead of "demo".
        f->pageScript(QStringLiteral("var q = document.querySelector('input[name=q]'); if (q) q.value = 'flat';"
                                     "document.getElementById('username').value = 'demo';"
                                     "document.getElementById('password').value = 'demo123';")
            + send);
        QTRY_VERIFY_WITH_TIMEOUT(!f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        const QString section = QStringLiteral("Domora网");
        QTRY_COMPARE_WITH_TIMEOUT(
            f->settings.ReadSetting(section, QStringLiteral("pass")), QStringLiteral("demo123"), PageLoadMs);
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("user")), QStringLiteral("demo"));
    }

    void typedSignInIsRemembered_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("stored");
        // Limits are counted in bytes of the stored text: 20 bytes are kept and 21 refused. The
        // Chinese rows count each character as two bytes.
        QTest::newRow("10 characters") << "agent7"
                                       << "pw34567890" << true;
        QTest::newRow("20 bytes") << "agent7"
                                  << "abcdefghij0123456789" << true;
        QTest::newRow("21 bytes") << "agent7"
                                  << "abcdefghij0123456789x" << false;
        QTest::newRow("10 Chinese characters are 20 bytes") << "经纪人"
                                                            << "一二三四五六七八九十" << true;
        QTest::newRow("11 Chinese characters are 22 bytes") << "经纪人"
                                                            << "一二三四五六七八九十百" << false;
        // An empty user or an empty password leaves both settings unwritten.
        QTest::newRow("no password") << "agent7"
                                     << "" << false;
        QTest::newRow("no user name") << ""
                                      << "pw34567890" << false;
    }

    void typedSignInIsRemembered()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, stored);
        LoginExtractWindow& w = f->open(f->signInUrl());
        // The first timer child found must tick every 500 ms, the watcher's interval.
        QCOMPARE(w.findChild<QTimer*>()->interval(), 500);
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        waitPasses(1);
        // The empty settings filled the boxes with nothing.
        QCOMPARE(boxValue("username"), QString());
        // jsText makes each value a script string literal, so Chinese text reaches the boxes
        // unchanged.
        f->pageScript(QStringLiteral("document.getElementById('username').value = %1;"
                                     "document.getElementById('password').value = %2; true")
                          .arg(PortalFixture::jsText(user), PortalFixture::jsText(password)));
        // Two passes of 500 ms: the values are in pz.ini within a second.
        waitPasses(2);
        const QString section = QStringLiteral("Domora网");
        // A refused pair leaves both settings empty, not only the one that was too long.
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("user")), stored ? user : QString());
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("pass")), stored ? password : QString());
        if (stored) {
            // Reads the file itself, so the password must be on disk in the bytes ToGbk gives.
            QFile file(f->settings.path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(ToGbk(password)));
        }
    }

    // A write that pz.ini refused is not taken for done: the next pass after the file
    // takes writes again stores what the boxes hold, nothing retyped.
    void refusedWriteIsTriedAgain()
    {
        f->open(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora帮登录")), PageLoadMs);
        waitPasses(1);
        // While refuse is set, the settings store rejects every write.
        f->settingsIo.refuse = true;
        f->pageScript(QStringLiteral("document.getElementById('username').value = 'agent7';"
                                     "document.getElementById('password').value = 'pw34567890'; true"));
        waitPasses(2);
        const QString section = QStringLiteral("Domora网");
        // After two passes with writes refused, nothing has been stored.
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("user")), QString());
        f->settingsIo.refuse = false;
        // Nothing is retyped: the boxes still hold the values, and the next passes must write
        // them.
        waitPasses(2);
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("user")), QStringLiteral("agent7"));
        QCOMPARE(f->settings.ReadSetting(section, QStringLiteral("pass")), QStringLiteral("pw34567890"));
    }

    void loginCheckAfterSignInCapturesAgentId()
    {
        signInThroughBrowser();
        // A stale value the check has to overwrite, which proves the ID comes from this check.
        f->state.AgentId = QStringLiteral("stale");
        QSignalSpy signedIn(f->portal.get(), &PortalAccess::signedIn);
        QTest::mouseClick(f->button("按钮我已登录"), Qt::LeftButton);
        waitForPortalChecks();
        // Exactly one signedIn signal and one success message, then the dialog is hidden with the
        // Accepted result.
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(f->state.AgentId, QStringLiteral("80001"));
        QCOMPARE(f->messages.messages, QStringList { QStringLiteral("登录状态 检测正常！") });
        QVERIFY(!f->window->isVisible());
        QCOMPARE(f->window->result(), int(QDialog::Accepted));
    }

    // The agent ID is the portal's number: 1 to 20 ASCII digits. Anything else the top
    // frame says (it comes over plain HTTP) is no sign-in.
    void loginCheckTakesOnlyAnAgentNumber_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("agentId");
        QTest::newRow("number") << "24680"
                                << "24680";
        QTest::newRow("20 digits") << "12345678901234567890"
                                   << "12345678901234567890";
        QTest::newRow("21 digits") << "123456789012345678901"
                                   << "";
        QTest::newRow("extra parameter") << "24680&action=delhouse"
                                         << "";
        QTest::newRow("spaces") << " 24680"
                                << "";
        QTest::newRow("full-width digits") << "２４６８０"
                                           << "";
        QTest::newRow("letters") << "a24680"
                                 << "";
    }

    void loginCheckTakesOnlyAnAgentNumber()
    {
        QFETCH(QString, served);
        QFETCH(QString, agentId);
        PortalAccount account = PortalSimulator::demoAccount();
        // The simulator serves the account's agent ID exactly as given, so malformed IDs reach the
        // window's check.
        account.agentId = served;
        f->sim.setAccounts({ account });
        signInThroughBrowser();
        f->state.AgentId = QStringLiteral("stale");
        QTest::mouseClick(f->button("按钮我已登录"), Qt::LeftButton);
        waitForPortalChecks();
        // A rejected ID clears AgentId instead of leaving "stale".
        QCOMPARE(f->state.AgentId, agentId);
        QCOMPARE(f->messages.messages,
            QStringList {
                agentId.isEmpty() ? QStringLiteral("程序未检测到登录状态") : QStringLiteral("登录状态 检测正常！") });
        // The window closes only when the check accepts a number.
        QCOMPARE(f->window->isVisible(), agentId.isEmpty());
    }

    void loginCheckWithoutSignInKeepsWindow()
    {
        f->open(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->startPageChosen(), PageLoadMs);
        f->state.AgentId = QStringLiteral("stale");
        QSignalSpy signedIn(f->portal.get(), &PortalAccess::signedIn);
        QTest::mouseClick(f->button("按钮我已登录"), Qt::LeftButton);
        waitForPortalChecks();
        QCOMPARE(signedIn.count(), 0);
        // A failed check empties AgentId instead of keeping the stale value.
        QCOMPARE(f->state.AgentId, QString());
        QCOMPARE(f->messages.messages, QStringList { QStringLiteral("程序未检测到登录状态") });
        QVERIFY(f->window->isVisible());
    }

    // Screen readers read each panel by what it shows.
    void statusPanelsReadTheirText()
    {
        f->open(f->signInUrl());
        // The text is set after the window is built, so the accessible name must follow later
        // changes.
        f->window->statusPanel(1)->setText(QStringLiteral("本次累积选择 3 条"));
        const QStringList expected = { QStringLiteral("状态栏"), QStringLiteral("本次累积选择 3 条") };
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f->window->statusPanel(i));
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), expected.at(i));
        }
    }

    // The window closed while the check was waiting for the portal: the late answer
    // changes nothing and shows nothing.
    void loginCheckAnswerAfterCloseIsDropped_data()
    {
        QTest::addColumn<QByteArray>("closingButton");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("保存提取, signed in") << QByteArray("按钮保存提取到") << true;
        QTest::newRow("取消, signed in") << QByteArray("按钮取消提取") << true;
        QTest::newRow("取消, not signed in") << QByteArray("按钮取消提取") << false;
    }

    void loginCheckAnswerAfterCloseIsDropped()
    {
        QFETCH(QByteArray, closingButton);
        QFETCH(bool, signedIn);
        if (signedIn)
            signInThroughBrowser();
        else
            f->open(f->signInUrl());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->startPageChosen(), PageLoadMs);
        f->state.AgentId = QStringLiteral("stale");
        // Messages from the setup steps are cleared, so any message here could only come from the
        // late answer.
        f->messages.messages.clear();
        // A 300 ms delay keeps the check's request pending while the window is closed.
        f->sim.setResponseDelay(300);
        // With zero delay this click runs on a later event-loop turn, after the check button's
        // click below has sent its request. Because the window is the context object, the timer is
        // dropped if the window is destroyed first.
        QTimer::singleShot(
            0, f->window.get(), [&] { QTest::mouseClick(f->button(closingButton.constData()), Qt::LeftButton); });
        QTest::mouseClick(f->button("按钮我已登录"), Qt::LeftButton);
        QTRY_VERIFY(!f->window->isVisible());
        // Waits out the delayed answer before checking that it changed nothing.
        waitForPortalChecks();
        QCOMPARE(f->state.AgentId, QStringLiteral("stale"));
        QCOMPARE(f->messages.messages, QStringList());
    }

    void browserSignInCarriedByProgramRequests()
    {
        signInThroughBrowser();
        // A refresh of the demo account's first sale under agent 80001, sent through the program's
        // own client. Its success shows the browser's sign-in cookie reached the program's jar.
        const QString refreshUrl = f->sim.baseUrl()
            + QStringLiteral("/Magent/House/HouseListAction.aspx?action=refhouse&houseid=%1&agentid=80001")
                  .arg(PortalSimulator::demoAccount().saleIds.first());
        QVERIFY(FromGbk(HttpRequest(*f->http, refreshUrl)).contains(QStringLiteral("刷新成功")));

        // Restart: a new client and browser profile from what was saved.
        f->startProgram();
        f->sim.clearRequests();
        QVERIFY(FromGbk(HttpRequest(*f->http, refreshUrl)).contains(QStringLiteral("刷新成功")));
        // ... and the browser is still signed in, though its store kept nothing itself.
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);
    }

    void programSignInReachesBrowser()
    {
        // A cookie set on an answer to the program's own request.
        HttpWaitOptions post;
        // Redirects are not followed, so the cookie comes from the sign-in answer itself.
        post.method = 1;
        post.body = QByteArrayLiteral("username=demo&password=demo123");
        post.followRedirects = false;
        HttpRequest(*f->http, f->signInUrl(), post);
        // The browser opening the sale-management page shows it received the program's cookie.
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);

        // Signing out in the browser takes the cookies out of the program's jar as well.
        f->window->navigate(f->sim.baseUrl() + QStringLiteral("/magent/logout.aspx"));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("Domora网 经纪人之家")), PageLoadMs);
        // After signing out in the browser, the program's top-frame request must return the
        // sign-in prompt. It is polled because the cookie removal may reach the jar later.
        QTRY_VERIFY_WITH_TIMEOUT(
            FromGbk(HttpRequest(*f->http, AgentTopFrameUrl(f->hosts))).contains(QStringLiteral("请先登录！")),
            PageLoadMs);
    }
};

TAVREL_BROWSER_TEST_MAIN(LoginWindowTest)
#include "test_login_window.moc"
