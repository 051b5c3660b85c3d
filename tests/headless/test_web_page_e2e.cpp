// The web page in a real browser (Debian's chromium through chromedriver) against the
// simulated portal, the way an agent uses it from a phone: sign in with the portal's
// picture code, make a plan by picking listings over two list pages, start, see the node
// refreshed and counted on the page, stop.
#include "core/engine/run_loop.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/http/http_client.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_list.h"
#include "headless/code_request.h"
#include "headless/headless_view.h"
#include <QNetworkCookie>
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_password.h"
#include "headless/web_server.h"
#include "portal_simulator.h"
#include "support/headless_fixture.h"
#include "support/web_driver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <httplib.h>
#include <thread>

namespace {

// For the README: the page as the test sees it, when TAVREL_SCREENSHOT_DIR names a folder.
void saveScreenshot(WebDriver& browser, const QString& name)
{
    const QString shots = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    QFile file(shots + u'/' + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(browser.screenshot());
}

bool logHas(HeadlessProgram& program, const QString& text)
{
    for (const HeadlessView::Line& line : program.view().linesAfter(0))
        if (line.text.contains(text))
            return true;
    return false;
}

} // namespace

class TestWebPageE2e : public QObject
{
    Q_OBJECT
private slots:
    void signInPickStartStop_data()
    {
        QTest::addColumn<bool>("realSite");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("phone");
        QTest::newRow("GBK portal, desktop window") << false << 1280 << 800 << false;
        QTest::newRow("real site, phone") << true << 390 << 844 << true;
    }
    void signInPickStartStop()
    {
        QFETCH(bool, realSite);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, phone);

        PortalSimulator sim;
        QVERIFY(sim.start());
        sim.setRealSite(realSite);
        // Slow answers and pages that never finish, at a pace a test can wait for.
        if (realSite)
            sim.setResponseDelay(700);
        sim.setSignInCheckCode(true);
        const PortalAccount account = realSite ? PortalSimulator::phoneDemoAccount() : PortalSimulator::demoAccount();

        HeadlessFixture h(
            { sim.hostPort(), sim.hostPort(), sim.hostPort() }, QDateTime(QDate(2026, 3, 5), QTime(7, 30)));
        FakeClock& clock = h.clock;
        clock.setRealWaits(true);
        QString why;
        QVERIFY2(h.start(), qPrintable(h.why));
        HeadlessProgram& program = *h.program;

        WebDriver browser;
        QVERIFY2(browser.start(width, height, phone, &why), qPrintable(why));
        browser.go(program.pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('app').hidden;")));
        QVERIFY(
            browser.waitFor(QStringLiteral("return document.getElementById('state').textContent === '未登录账号';")));

        // Sign in: the portal asks for its picture code, which the page shows.
        QVERIFY(browser.type(QStringLiteral("#portal-user"), account.user));
        QVERIFY(browser.type(QStringLiteral("#portal-password"), account.password));
        QVERIFY(browser.click(QStringLiteral("#sign-in-button")));
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('code-form').hidden;"), 120000));
        QVERIFY(browser
                    .script(QStringLiteral("var p = document.getElementById('code-picture');"
                                           "return p.src.indexOf('data:image/png') === 0 && p.naturalWidth > 20;"))
                    .toBool());
        // What a person reads from the picture.
        QVERIFY(browser.type(QStringLiteral("#code"), sim.lastPictureCode()));
        QVERIFY(browser.click(QStringLiteral("#code-form button")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('agent-id').textContent === '%1';").arg(account.agentId),
            120000));
        QCOMPARE(program.core().session().AgentId, account.agentId);

        // A plan made by picking listings on two pages of the sale list.
        QVERIFY(browser.click(QStringLiteral("#new-plan")));
        QVERIFY(browser.type(QStringLiteral("#plan-name"), QStringLiteral("早班")));
        QVERIFY(browser.click(QStringLiteral("#pick")));
        const QString rowsShown = QStringLiteral("return document.querySelectorAll('#listing-rows input').length > 0;");
        QVERIFY(browser.waitFor(rowsShown, 120000));
        QVERIFY(browser.click(QStringLiteral("#listing-rows tr:nth-child(1) input")));
        QVERIFY(browser.click(QStringLiteral("#listing-rows tr:nth-child(2) input")));
        const QStringList firstPage
            = { browser.script(QStringLiteral("return document.querySelectorAll('#listing-rows input')[0].value;"))
                      .toString(),
                  browser.script(QStringLiteral("return document.querySelectorAll('#listing-rows input')[1].value;"))
                      .toString() };
        QStringList picked = firstPage;
        if (!realSite) {
            // 2,000 rows a page on the real site: the demo's listings fit on one.
            QVERIFY(browser.click(QStringLiteral("#pages button:nth-child(2)")));
            QVERIFY(browser.waitFor(QStringLiteral("var b = document.querySelectorAll('#listing-rows input');"
                                                   "return b.length > 0 && b[0].value !== '%1';")
                                        .arg(firstPage.first()),
                120000));
            QVERIFY(browser.click(QStringLiteral("#listing-rows tr:nth-child(1) input")));
            picked.append(
                browser.script(QStringLiteral("return document.querySelectorAll('#listing-rows input')[0].value;"))
                    .toString());
        }
        saveScreenshot(
            browser, phone ? QStringLiteral("headless-phone-picker.png") : QStringLiteral("headless-picker.png"));
        QCOMPARE(
            browser.text(QStringLiteral("#picked-count")), QStringLiteral("本次累积选择 %1 条").arg(picked.size()));
        QVERIFY(browser.click(QStringLiteral("#picker-done")));
        QCOMPARE(browser.script(QStringLiteral("return document.getElementById('plan-ids').value;")).toString(),
            picked.join(u','));

        // The node from the time calculator, every listing at it.
        QVERIFY(browser.type(QStringLiteral("#start-hour"), QStringLiteral("8")));
        QVERIFY(browser.type(QStringLiteral("#start-minute"), QStringLiteral("0")));
        QVERIFY(browser.type(QStringLiteral("#end-hour"), QStringLiteral("8")));
        QVERIFY(browser.type(QStringLiteral("#end-minute"), QStringLiteral("20")));
        QVERIFY(browser.type(QStringLiteral("#interval"), QStringLiteral("30")));
        QVERIFY(browser.click(QStringLiteral("#generate")));
        QVERIFY2(browser.waitFor(QStringLiteral("return document.getElementById('plan-times').value === '08:00';")),
            qPrintable(browser.text(QStringLiteral("#editor-message"))));
        QVERIFY(browser.click(QStringLiteral("#mode-fixed")));
        QVERIFY(browser.click(QStringLiteral("#save")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('editor-message').textContent === '保存成功';")));
        const RefreshPlan saved = program.core().store().LoadPlan(QStringLiteral("早班"));
        QCOMPARE(saved.id, picked.join(u','));
        QCOMPARE(saved.times, QStringLiteral("08:00"));
        QCOMPARE(saved.sort, QStringLiteral("1"));
        QVERIFY(
            browser.waitFor(QStringLiteral("return document.getElementById('next-node').textContent === '08:00';")));

        // Start a little before the node; the page shows it served and counted.
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(7, 59, 58)));
        QVERIFY(browser.click(QStringLiteral("#start")));
        QVERIFY(
            browser.waitFor(QStringLiteral("return document.getElementById('state').textContent === '任务执行中';")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('today-total').textContent === '%1';").arg(picked.size()),
            120000));
        QVERIFY(browser.waitFor(QStringLiteral("var c = document.querySelector('#plan-rows tr td:nth-child(4)');"
                                               "return c && c.textContent === '%1';")
                                    .arg(picked.size())));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('log').textContent.indexOf('早班 %1  成功') >= 0;")
                .arg(picked.first())));
        saveScreenshot(browser, phone ? QStringLiteral("headless-phone.png") : QStringLiteral("headless-desktop.png"));
        QVERIFY(browser.click(QStringLiteral("#stop")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('state').textContent === '任务已经停止';"), 120000));
        QVERIFY(!program.core().runLoop()->isRunning());
        for (const QString& id : std::as_const(picked))
            QCOMPARE(sim.refreshCount(id), 1);
        QCOMPARE(program.core().store().ReadDailyTotal(), picked.size());
    }

    // The night: the portal ends the sign-in, 掉线自动登录 meets a picture code, and the
    // run stops. The open page shows the picture at the top without a press; a wrong code
    // brings a new picture (the password kept), the right code alone signs in, and the run
    // goes on at the next node.
    void nightCodeAnsweredFromThePage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("passwordChanged");
        QTest::newRow("phone") << 390 << 844 << true << false;
        QTest::newRow("desktop window") << 1280 << 800 << false << false;
        // The password was changed on the portal's own site: the code with the kept one is
        // refused, and the new one typed beside a new picture signs in and is kept.
        QTest::newRow("phone, password changed elsewhere") << 390 << 844 << true << true;
    }
    void nightCodeAnsweredFromThePage()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, phone);
        QFETCH(bool, passwordChanged);

        PortalSimulator sim;
        QVERIFY(sim.start());
        sim.setSignInCheckCode(true);
        const PortalAccount account = PortalSimulator::demoAccount();
        HeadlessFixture h(
            { sim.hostPort(), sim.hostPort(), sim.hostPort() }, QDateTime(QDate(2026, 3, 5), QTime(2, 59, 58)));
        FakeClock& clock = h.clock;
        clock.setRealWaits(true);
        {
            // Signed in the day before; the account remembered with 掉线自动登录.
            HttpClient http(h.dir.dataDir() + QStringLiteral("/cookies.txt"));
            QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
            http.cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
            http.saveCookies();
            SettingsFile settings(h.dir.settingsPath());
            QVERIFY(settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), account.user));
            QVERIFY(settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"),
                passwordChanged ? QStringLiteral("old-pass-1") : account.password));
            QVERIFY(settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("掉线自动登录"), QStringLiteral("1")));
        }
        QVERIFY2(h.start(), qPrintable(h.why));
        HeadlessProgram& program = *h.program;
        const QString id = account.saleIds.first();
        RefreshPlan plan;
        plan.nick = QStringLiteral("夜班");
        plan.id = id;
        plan.times = QStringLiteral("03:00,03:10,03:20");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(program.core().store().ReplacePlan(plan));
        program.core().planList().reload();
        program.core().session().AgentId = account.agentId;

        // 03:00 served; then the portal's nightly sign-out, and 03:10 meets the code.
        program.core().startPressed();
        QVERIFY(QTest::qWaitFor([&] { return sim.refreshCount(id) == 1; }, 60000));
        sim.signOutAll();
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(3, 9, 58)));
        QVERIFY(QTest::qWaitFor([&] { return !program.core().runLoop()->isRunning(); }, 120000));
        QVERIFY(program.codeRequest()->active());
        QVERIFY(logHas(program, QStringLiteral("登录需要图片验证码，请在网页上输入")));

        WebDriver browser;
        QString why;
        QVERIFY2(browser.start(width, height, phone, &why), qPrintable(why));
        browser.go(program.pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('code-request').hidden;")));
        const QString pictureShown = QStringLiteral(
            "var p = document.getElementById('night-picture');"
            "return !p.hidden && p.src.indexOf('data:image/png') === 0 && p.naturalWidth > 20;");
        QVERIFY(browser.waitFor(pictureShown, 120000));
        // First on the page, above the run's card.
        QVERIFY(browser
                    .script(QStringLiteral("return document.getElementById('code-request').getBoundingClientRect().top"
                                           " < document.getElementById('overview').getBoundingClientRect().top;"))
                    .toBool());
        if (!passwordChanged)
            saveScreenshot(browser,
                phone ? QStringLiteral("headless-phone-code.png") : QStringLiteral("headless-desktop-code.png"));

        // A wrong code: a new picture, and the remembered password still serves.
        const QString firstPicture
            = browser.script(QStringLiteral("return document.getElementById('night-picture').src;")).toString();
        // The right code with the changed password is refused like a wrong code.
        QVERIFY(browser.type(
            QStringLiteral("#night-code"), passwordChanged ? sim.lastPictureCode() : QStringLiteral("0000")));
        QVERIFY(browser.click(QStringLiteral("#night-submit")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('night-message').textContent.length > 0;"), 120000));
        QVERIFY(browser.waitFor(QStringLiteral("var p = document.getElementById('night-picture');"
                                               "return !p.hidden && p.src !== '%1';")
                                    .arg(firstPicture),
            120000));
        QVERIFY(program.codeRequest()->active());
        if (passwordChanged) {
            const QString secondPicture
                = browser.script(QStringLiteral("return document.getElementById('night-picture').src;")).toString();
            QVERIFY(browser.click(QStringLiteral("#night-password-box summary")));
            QVERIFY(browser.type(QStringLiteral("#night-password"), account.password));
            QVERIFY(browser.click(QStringLiteral("#night-password-form button")));
            QVERIFY(browser.waitFor(QStringLiteral("var p = document.getElementById('night-picture');"
                                                   "return !p.hidden && p.src !== '%1';")
                                        .arg(secondPicture),
                120000));
        }

        // The code alone signs in; the request ends and the run starts again.
        QVERIFY(browser.type(QStringLiteral("#night-code"), sim.lastPictureCode()));
        QVERIFY(browser.click(QStringLiteral("#night-submit")));
        QVERIFY(browser.waitFor(QStringLiteral("return document.getElementById('code-request').hidden;"), 120000));
        QVERIFY(!program.codeRequest()->active());
        QVERIFY(QTest::qWaitFor([&] { return program.core().runLoop()->isRunning(); }, 60000));
        QCOMPARE(program.core().session().AgentId, account.agentId);
        QVERIFY(logHas(program, QStringLiteral("登录状态 检测正常，自动开始操作")));
        QCOMPARE(program.core().portal().rememberedPassword(), account.password);

        // The next node is served.
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(3, 19, 58)));
        QVERIFY(QTest::qWaitFor([&] { return sim.refreshCount(id) == 2; }, 120000));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('today-total').textContent === '2';"), 120000));
        program.core().stopPressed();
    }

    // The program goes away under an open page and comes back on the same address: the
    // page says so in Chinese within seconds, greys what it shows, keeps trying, and comes
    // back by itself (a new session without a web password, the password form with one).
    void bannerAndRecoveryAfterARestart_data()
    {
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("phone");
        QTest::newRow("phone, no web password") << false << 390 << 844 << true;
        QTest::newRow("phone, web password") << true << 390 << 844 << true;
        QTest::newRow("desktop window, no web password") << false << 1280 << 800 << false;
        QTest::newRow("desktop window, web password") << true << 1280 << 800 << false;
    }
    void bannerAndRecoveryAfterARestart()
    {
        QFETCH(bool, withPassword);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, phone);
        HeadlessFixture h;
        if (withPassword) {
            SettingsFile settings(h.dir.settingsPath());
            QVERIFY(WebPassword::write(settings, WebPassword::hash(QStringLiteral("box-password-1"))));
        }
        QVERIFY2(h.start(), qPrintable(h.why));
        const quint16 port = h.port();
        const QString address = h.program->pageAddress();
        WebDriver browser;
        QString why;
        QVERIFY2(browser.start(width, height, phone, &why), qPrintable(why));
        browser.go(address);
        const auto logIn = [&] {
            QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('login-page').hidden;")));
            QVERIFY(browser.type(QStringLiteral("#web-password"), QStringLiteral("box-password-1")));
            QVERIFY(browser.click(QStringLiteral("#web-login button")));
        };
        if (withPassword)
            logIn();
        const QString stateShown = QStringLiteral(
            "return !document.getElementById('app').hidden && document.getElementById('offline').hidden"
            " && document.getElementById('state').textContent === '未登录账号';");
        QVERIFY(browser.waitFor(stateShown));

        // Gone: the banner within five seconds, the numbers greyed.
        h.program.reset();
        QElapsedTimer gone;
        gone.start();
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('offline').hidden;"), 15000));
        QVERIFY2(gone.elapsed() < 8000, qPrintable(QString::number(gone.elapsed())));
        QCOMPARE(browser.text(QStringLiteral("#offline")), QStringLiteral("与程序的连接已断开，正在重试…"));
        QVERIFY(browser.script(QStringLiteral("return document.body.classList.contains('offline');")).toBool());
        // 停止 pressed meanwhile: said in Chinese, never the browser's English.
        browser.click(QStringLiteral("#stop"));
        const QString pageText = browser.script(QStringLiteral("return document.body.innerText;")).toString();
        QVERIFY2(!pageText.contains(QStringLiteral("Failed to fetch")) && !pageText.contains(QStringLiteral("NetworkError")),
            qPrintable(pageText));
        if (withPassword)
            QVERIFY(browser.script(QStringLiteral("return document.getElementById('login-page').hidden;")).toBool());

        // Back on the same address: the page comes back by itself.
        h.setup.port = port;
        QVERIFY2(h.start(), qPrintable(h.why));
        if (withPassword)
            logIn();
        QVERIFY(browser.waitFor(stateShown, 30000));
        QVERIFY(!browser.script(QStringLiteral("return document.body.classList.contains('offline');")).toBool());
    }

    // A thumb and an eye, on a phone and at a desk: every button, box and tappable row at least 44 px
    // tall, text at least 14 px and the chart's labels 12, with a plan in the list and the
    // editor open; dark when the phone is dark, light otherwise.
    void thumbEyeAndDark_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("phone");
        QTest::newRow("phone") << 390 << 844 << true;
        QTest::newRow("desktop window") << 1280 << 800 << false;
    }
    void thumbEyeAndDark()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, phone);
        HeadlessFixture h;
        QVERIFY2(h.start(), qPrintable(h.why));
        RefreshPlan plan;
        plan.nick = QStringLiteral("早班");
        plan.id = QStringLiteral("1020301,1020302");
        plan.times = QStringLiteral("08:00,09:00");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(h.core().store().ReplacePlan(plan));
        h.core().planList().reload();
        WebDriver browser;
        QString why;
        QVERIFY2(browser.start(width, height, phone, &why), qPrintable(why));
        browser.go(h.program->pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return document.querySelectorAll('#plan-rows tr').length === 1;")));
        const QString measure = QStringLiteral(R"(
            var small = [];
            function shown(e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; }
            document.querySelectorAll('button, input:not([type=checkbox]):not([type=radio]), select, textarea,'
              + ' label.check, summary, #plan-rows tr, #listing-rows tr').forEach(function (e) {
              if (shown(e) && e.getBoundingClientRect().height < 44) small.push('tap ' + (e.id || e.textContent.trim()));
            });
            var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            while (walker.nextNode()) {
              var node = walker.currentNode, e = node.parentElement;
              if (!node.textContent.trim() || !shown(e)) continue;
              var size = parseFloat(getComputedStyle(e).fontSize);
              var least = e.closest('svg') ? 12 : 14;
              if (size < least) small.push('text ' + size + ' ' + node.textContent.trim().slice(0, 20));
            }
            return small.join('; ');)");
        QString found = browser.script(measure).toString();
        QVERIFY2(found.isEmpty(), qPrintable(found));
        QVERIFY(browser.click(QStringLiteral("#new-plan")));
        found = browser.script(measure).toString();
        QVERIFY2(found.isEmpty(), qPrintable(found));

        const QString background = QStringLiteral("return getComputedStyle(document.body).backgroundColor;");
        browser.emulateColorScheme(QStringLiteral("light"));
        QCOMPARE(browser.script(background).toString(), QStringLiteral("rgb(242, 244, 247)"));
        browser.emulateColorScheme(QStringLiteral("dark"));
        QVERIFY(browser.waitFor(QStringLiteral("return getComputedStyle(document.body).backgroundColor"
                                               " === 'rgb(17, 22, 28)';")));
        if (phone)
            saveScreenshot(browser, QStringLiteral("headless-phone-dark.png"));
    }

    // With a web password the page asks for it first; a wrong one is refused on the page,
    // the right one opens it, and "退出网页" closes the session.
    void webPasswordPage()
    {
        HeadlessFixture h;
        {
            SettingsFile settings(h.dir.settingsPath());
            QVERIFY(WebPassword::write(settings, WebPassword::hash(QStringLiteral("box-password-1"))));
        }
        QVERIFY2(h.start(), qPrintable(h.why));
        WebDriver browser;
        QString why;
        QVERIFY2(browser.start(390, 844, true, &why), qPrintable(why));
        browser.go(h.program->pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('login-page').hidden;")));
        QVERIFY(browser.script(QStringLiteral("return document.getElementById('app').hidden;")).toBool());
        QVERIFY(browser.type(QStringLiteral("#web-password"), QStringLiteral("wrong-password")));
        QVERIFY(browser.click(QStringLiteral("#web-login button")));
        QVERIFY(browser.waitFor(
            QStringLiteral("return document.getElementById('web-login-message').textContent === '网页密码错误';")));
        QVERIFY(browser.type(QStringLiteral("#web-password"), QStringLiteral("box-password-1")));
        QVERIFY(browser.click(QStringLiteral("#web-login button")));
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('app').hidden;")));
        QVERIFY(
            browser.waitFor(QStringLiteral("return document.getElementById('state').textContent === '未登录账号';")));
        // The session cookie is not the page's to read.
        QCOMPARE(browser.script(QStringLiteral("return document.cookie;")).toString(), QString());
        QVERIFY(browser.click(QStringLiteral("#logout")));
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('login-page').hidden;")));
        browser.go(h.program->pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('login-page').hidden;")));
    }

    // A page of another site open in the same browser, right after the agent used the
    // page: it is on 127.0.0.1 too (the same site for the browser, so the session cookie
    // goes along), and tries a change without the token, one with a made-up token, a plain
    // form post, and a read. Nothing changes, nothing is read.
    void anotherSiteChangesNothing()
    {
        HeadlessFixture h;
        QVERIFY2(h.start(), qPrintable(h.why));
        RefreshPlan plan;
        plan.nick = QStringLiteral("早班");
        plan.id = QStringLiteral("1020301");
        plan.times = QStringLiteral("08:00");
        plan.sort = QStringLiteral("1");
        plan.sort1 = QStringLiteral("1");
        QVERIFY(h.core().store().ReplacePlan(plan));

        const std::string target = "http://127.0.0.1:" + std::to_string(h.port());
        const std::string attack = R"(<!doctype html><meta charset="utf-8"><title>evil</title>
<iframe name="sink" id="sink"></iframe>
<script>
window.results = [];
(async function () {
  const api = ')"
            + target + R"(';
  try {
    await fetch(api + '/api/run', { method: 'POST', mode: 'no-cors', credentials: 'include',
      headers: { 'Content-Type': 'text/plain' }, body: '{"action":"start"}' });
    results.push('run sent');
  } catch (e) { results.push('run blocked'); }
  try {
    await fetch(api + '/api/delete-plan', { method: 'POST', credentials: 'include',
      headers: { 'Content-Type': 'application/json', 'X-Tavrel-Token': 'guess' }, body: '{"name":"早班"}' });
    results.push('delete answered');
  } catch (e) { results.push('delete blocked'); }
  try {
    const r = await fetch(api + '/api/state', { credentials: 'include' });
    results.push('read ' + (await r.text()).length);
  } catch (e) { results.push('read blocked'); }
  const form = document.createElement('form');
  form.method = 'POST';
  form.action = api + '/api/delete-plan';
  form.target = 'sink';
  form.enctype = 'text/plain';
  const field = document.createElement('input');
  field.name = '{"name":"早班","x":"';
  field.value = '"}';
  form.appendChild(field);
  document.body.appendChild(form);
  document.getElementById('sink').onload = function () { window.done = true; };
  form.submit();
})();
</script>)";
        httplib::Server other;
        other.Get("/", [&attack](const httplib::Request&, httplib::Response& res) {
            res.set_content(attack, "text/html; charset=utf-8");
        });
        const int otherPort = other.bind_to_any_port("127.0.0.1");
        QVERIFY(otherPort > 0);
        std::thread serving([&other] { other.listen_after_bind(); });

        WebDriver browser;
        QString why;
        QVERIFY2(browser.start(390, 844, true, &why), qPrintable(why));
        browser.go(h.program->pageAddress());
        QVERIFY(browser.waitFor(QStringLiteral("return !document.getElementById('app').hidden;")));
        browser.go(QStringLiteral("http://127.0.0.1:%1/").arg(otherPort));
        const bool done = browser.waitFor(QStringLiteral("return window.done === true;"));
        const QString results = browser.script(QStringLiteral("return window.results.join(', ');")).toString();
        other.stop();
        serving.join();
        QVERIFY2(done, qPrintable(results));
        QVERIFY2(results.contains(QStringLiteral("delete blocked")), qPrintable(results));
        QVERIFY2(results.contains(QStringLiteral("read blocked")), qPrintable(results));
        QVERIFY(!h.core().runLoop()->isRunning());
        QCOMPARE(h.core().store().LoadPlan(QStringLiteral("早班")).id, plan.id);
    }
};

QTEST_GUILESS_MAIN(TestWebPageE2e)
#include "test_web_page_e2e.moc"
