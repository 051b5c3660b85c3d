// The whole program with the browser module loaded as the programs load it: sign in
// inside the login window, confirm with "我已登录", refresh a listing with the browser's
// sign-in, and again after a restart of the program.
#include "core/engine/listing_refresher.h"
#include "core/portal/portal_access.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"
#include "support/browser_test_main.h"
#include "support/run_wait.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Waits for count more passes of the login window's watcher (every 500 ms): what it does
// in a pass is done when they have run, however slow the machine.
void waitPasses(QDialog* window, int count)
{
    const int target = window->property("watcherPasses").toInt() + count;
    QTRY_VERIFY_WITH_TIMEOUT(window->property("watcherPasses").toInt() >= target, 20000);
}

constexpr int PageLoadMs = 20000;

QVariant pageScript(QWebEngineView* view, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 10000))
        return {};
    return result->value_or(QVariant());
}

// True once the browser shows a document titled title whose DOM is there, whatever its
// frames and scripts are still loading (the real-site pages never finish).
bool domShowing(QWebEngineView* view, const QString& title)
{
    return pageScript(view, QStringLiteral("document.readyState !== 'loading' ? document.title : ''")).toString()
        == title;
}

QString jsText(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == u'\'' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'\'';
}

bool showing(QWebEngineView* view, const QString& title)
{
    return !view->page()->isLoading()
        && pageScript(view, QStringLiteral("document.readyState === 'complete' ? document.title : ''")).toString()
        == title;
}

} // namespace

class PortalSignInTest : public QObject
{
    Q_OBJECT

private:
    PortalSimulator m_sim;
    std::unique_ptr<TempDataDir> m_dir;
    std::unique_ptr<AppFixture> m_program;

    PortalHosts hosts() const
    {
        return { m_sim.hostPort(), m_sim.hostPort(), m_sim.hostPort() };
    }

    // Presses "登录网站" and runs scenario in the modal login window.
    void withLoginWindow(const std::function<void(QDialog*, QWebEngineView*)>& scenario)
    {
        bool ran = false;
        Application& app = *m_program->app;
        auto connection = connect(&app.portal(), &PortalAccess::loginWindowOpened, this, [&](QObject* opened) {
            auto* window = qobject_cast<QDialog*>(opened);
            QTimer::singleShot(0, window, [&, window] {
                scenario(window, window->findChild<QWebEngineView*>(QStringLiteral("互联网浏览器1")));
                ran = true;
                // A scenario that failed leaves the window open: take it away.
                if (window->isVisible())
                    window->findChild<QPushButton*>(QStringLiteral("按钮取消提取"))->click();
            });
        });
        app.mainWindow()->loginButton()->click();
        disconnect(connection);
        QVERIFY(ran);
    }

    // The program started on the program folder that the test keeps across restarts.
    void startProgram()
    {
        m_program.reset();
        if (!m_dir)
            m_dir = std::make_unique<TempDataDir>();
        // The fakes of a fixture, on the program folder that outlives each start.
        m_program = std::make_unique<AppFixture>(true, hosts());
        m_program->app.reset();
        m_program->env.dataDir = m_dir->dataDir();
        m_program->app = std::make_unique<Application>(m_program->env);
        QVERIFY(m_program->app->start());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start());
    }

    // Every test starts on the plain simulator with its demo account.
    void init()
    {
        m_sim.setRealSite(false);
        m_sim.setSignInPageExtras(false);
    }

    void signInThenRefreshAcrossRestart()
    {
        startProgram();
        QVERIFY(!m_program->app->portal().browserStarted());
        withLoginWindow([&](QDialog* window, QWebEngineView* view) {
            QVERIFY(view);
            // Signed out: the public start page.
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("Domora网 经纪人之家")), PageLoadMs);
            view->load(QUrl(m_sim.baseUrl() + PortalSimulator::signInPath()));
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("Domora帮登录")), PageLoadMs);
            pageScript(view,
                QStringLiteral("document.getElementById('username').value = 'demo';"
                               "document.getElementById('password').value = 'demo123';"
                               "document.forms[0].submit(); true"));
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("经纪人后台")), PageLoadMs);
            window->findChild<QPushButton*>(QStringLiteral("按钮我已登录"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), PageLoadMs);
        });
        Application& first = *m_program->app;
        QCOMPARE(m_program->messages.messages, QStringList { QStringLiteral("登录状态 检测正常！") });
        QCOMPARE(first.session().AgentId, QStringLiteral("80001"));
        const QString listing = PortalSimulator::demoAccount().saleIds.at(3);
        QCOMPARE(RefreshNow(*first.refresher(), listing), QStringLiteral("刷新成功"));

        // A new start: nothing but the saved files. The check finds the agent signed in.
        startProgram();
        QCOMPARE(m_program->app->session().AgentId, QString());
        withLoginWindow([&](QDialog* window, QWebEngineView* view) {
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("房源管理")), PageLoadMs);
            window->findChild<QPushButton*>(QStringLiteral("按钮我已登录"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), PageLoadMs);
        });
        QCOMPARE(m_program->app->session().AgentId, QStringLiteral("80001"));
        QCOMPARE(RefreshNow(*m_program->app->refresher(), listing), QStringLiteral("刷新成功"));
        QCOMPARE(m_sim.refreshCount(listing), 2);
    }

    // Through the real login window, on the plain simulator and on one that serves the
    // portal as real sites do (pages that never finish loading, a tel account box, a
    // sign-in through another host name, UTF-8, 2,000 rows, a slow first byte), both with
    // a search form in the sign-in page's header and a newsletter box below: the
    // remembered account is filled into the sign-in form and submitted, what is typed by
    // hand is remembered within a pass, and what the page's own script sends is remembered
    // as it went off; "提取勾选" collects exactly the ticked rows and "我已登录" captures the
    // agent ID.
    void signInAndPickOnLivePages_data()
    {
        QTest::addColumn<bool>("realSite");
        QTest::newRow("plain") << false;
        QTest::newRow("real site") << true;
    }

    void signInAndPickOnLivePages()
    {
        QFETCH(bool, realSite);
        m_sim.setRealSite(realSite);
        m_sim.setSignInPageExtras(true);
        const PortalAccount account = realSite ? PortalSimulator::phoneDemoAccount() : PortalSimulator::demoAccount();
        const int pageLoadMs = PageLoadMs + (realSite ? 30000 : 0);
        m_dir.reset();
        startProgram();
        SettingsFile& settings = m_program->app->settings();
        const QString section = QStringLiteral("Domora网");
        settings.WriteSetting(section, QStringLiteral("user"), account.user);
        settings.WriteSetting(section, QStringLiteral("pass"), account.password);
        auto box = [](QWebEngineView* view, const char* id) {
            return pageScript(view, QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id)))
                .toString();
        };
        auto type = [](QWebEngineView* view, const QString& user, const QString& password) {
            pageScript(view,
                QStringLiteral("document.getElementById('username').value = %1;"
                               "document.getElementById('password').value = %2; true")
                    .arg(jsText(user), jsText(password)));
        };
        QStringList ticked;
        withLoginWindow([&](QDialog* window, QWebEngineView* view) {
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(view->url().isValid() && !view->url().isEmpty(), pageLoadMs);
            view->load(QUrl(m_sim.baseUrl() + PortalSimulator::signInPath()));
            QTRY_VERIFY_WITH_TIMEOUT(domShowing(view, QStringLiteral("Domora帮登录")), pageLoadMs);
            // Filled by the first watcher pass that finds the DOM there.
            waitPasses(window, 2);
            QCOMPARE(box(view, "username"), account.user);
            QCOMPARE(box(view, "password"), account.password);
            if (realSite) {
                QVERIFY(view->page()->isLoading());
                QCOMPARE(pageScript(view, QStringLiteral("document.getElementById('username').type")).toString(),
                    QStringLiteral("tel"));
            }

            // Remembered by the next watcher pass after the typing.
            type(view, QStringLiteral("13912345678"), QStringLiteral("typed456"));
            waitPasses(window, 2);
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("pass")), QStringLiteral("typed456"));
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("user")), QStringLiteral("13912345678"));
            type(view, account.user, account.password.chopped(1));
            waitPasses(window, 2);
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("pass")), account.password.chopped(1));
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("user")), account.user);

            // The last key and the page's own form.submit() in one go: no pass, no click,
            // no submit event sees them.
            pageScript(view,
                QStringLiteral("var p = document.getElementById('password'); p.value = %1; p.form.submit(); true")
                    .arg(jsText(account.password)));
            QTRY_VERIFY_WITH_TIMEOUT(domShowing(view, QStringLiteral("经纪人后台")), pageLoadMs);
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("pass")), account.password);
            QCOMPARE(settings.ReadSetting(section, QStringLiteral("user")), account.user);

            window->findChild<QPushButton*>(QStringLiteral("按钮打开出售"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(domShowing(view, QStringLiteral("房源管理")), pageLoadMs);
            const int rows = realSite ? 2000 : 20;
            QCOMPARE(pageScript(view, QStringLiteral("document.getElementsByName('selectitem').length")).toInt(), rows);
            for (const int row : { 0, 7, rows - 1 }) {
                ticked << account.saleIds.at(row);
                pageScript(
                    view, QStringLiteral("document.getElementsByName('selectitem')[%1].checked = true; true").arg(row));
            }
            window->findChild<QPushButton*>(QStringLiteral("按钮提取勾选"))->click();
            QCOMPARE(window->property("collectedIdText").toString(), ticked.join(u',') + u',');
            QCOMPARE(window->findChild<QLabel*>(QStringLiteral("状态条1面板1"))->text(),
                QStringLiteral("本次累积选择 3 条"));

            window->findChild<QPushButton*>(QStringLiteral("按钮我已登录"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), PageLoadMs);
        });
        QCOMPARE(m_program->messages.messages, QStringList { QStringLiteral("登录状态 检测正常！") });
        QCOMPARE(m_program->app->session().AgentId, account.agentId);
        QCOMPARE(RefreshNow(*m_program->app->refresher(), ticked.first()), QStringLiteral("刷新成功"));
    }

    // The top frame comes over plain HTTP: one that names the agent with a parameter on
    // its tail is no sign-in, and no request the program sends afterwards carries it.
    void forgedAgentIdRidesInNoRequest()
    {
        PortalAccount forged = PortalSimulator::demoAccount();
        forged.agentId = QStringLiteral("24680&action=delhouse");
        m_sim.setAccounts({ forged });
        m_dir.reset();
        startProgram();
        m_sim.clearRequests();
        withLoginWindow([&](QDialog* window, QWebEngineView* view) {
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("Domora网 经纪人之家")), PageLoadMs);
            view->load(QUrl(m_sim.baseUrl() + PortalSimulator::signInPath()));
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("Domora帮登录")), PageLoadMs);
            pageScript(view,
                QStringLiteral("document.getElementById('username').value = 'demo';"
                               "document.getElementById('password').value = 'demo123';"
                               "document.forms[0].submit(); true"));
            QTRY_VERIFY_WITH_TIMEOUT(showing(view, QStringLiteral("经纪人后台")), PageLoadMs);
            QVERIFY(pageScript(view,
                QStringLiteral("document.getElementsByTagName('iframe')[0]"
                               ".contentDocument.body.innerHTML"))
                        .toString()
                        .contains(QStringLiteral("action=delhouse")));
            window->findChild<QPushButton*>(QStringLiteral("按钮我已登录"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!m_program->messages.messages.isEmpty(), PageLoadMs);
            QVERIFY(window->isVisible());
        });
        QCOMPARE(m_program->messages.messages, QStringList { QStringLiteral("程序未检测到登录状态") });
        QCOMPARE(m_program->app->session().AgentId, QString());
        RefreshNow(*m_program->app->refresher(), forged.saleIds.first());
        bool refreshSent = false;
        const QList<PortalRequest> seen = m_sim.requests();
        for (const PortalRequest& r : seen) {
            QVERIFY2(!r.target.contains("delhouse"), r.target.constData());
            refreshSent = refreshSent || r.path.compare(QStringLiteral("/Magent/House/HouseListAction.aspx")) == 0;
        }
        QVERIFY(refreshSent);
    }

    void cleanupTestCase()
    {
        m_program.reset();
        m_dir.reset();
    }
};

TAVREL_BROWSER_TEST_MAIN(PortalSignInTest)
#include "test_portal_sign_in.moc"
