/*
 * Builds tavrel-headless around ProgramCore and brings it up in order: the constructor makes the
 * view and the core, and start checks the web password rule, opens the store, starts the run,
 * joins the watch policy, chat channel, sign-in, API and code request to the core, and only then
 * starts the web server. pageAddress and reachableAddress read the server and settings that start
 * set up. shutDown stops the server and hands the rest to the core's wind-down; only its first
 * call does that work.
 */
#include "headless/headless_program.h"

#include "core/alerts/chat_robot.h"
#include "core/alerts/robot_alerts.h"
#include "core/base/clock.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "core/program/program_core.h"
#include "core/unattended/sign_in_keeper.h"
#include "core/unattended/watch_policy.h"
#include "headless/code_request.h"
#include "headless/headless_api.h"
#include "headless/headless_sign_in.h"
#include "headless/headless_view.h"
#include "headless/web_guard.h"
#include "headless/web_password.h"
#include "headless/web_server.h"
#include "headless/worker_browser_session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

HeadlessProgram::HeadlessProgram(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_view(std::make_unique<HeadlessView>(setup.logToStandardError))
{
    // Without a factory in the setup, the worker browser session is used.
    m_core = std::make_unique<ProgramCore>(ProgramCore::Setup { setup.dataDir, setup.hosts, setup.clock, m_view.get(),
        setup.browserFactory ? setup.browserFactory : BrowserSessionFactory(&CreateWorkerBrowserSession) });
}

HeadlessProgram::~HeadlessProgram()
{
    // Does nothing if shutDown already ran; endRun follows either way.
    shutDown();
    m_core->endRun();
}

QString HeadlessProgram::pageAddress() const
{
    // Empty unless start made the server and it started.
    if (!m_server)
        return {};
    const QString host = m_setup.listenHost.contains(u':') ? u'[' + m_setup.listenHost + u']' : m_setup.listenHost;
    return (m_server->tls() ? QStringLiteral("https://") : QStringLiteral("http://")) + host + u':'
        + QString::number(m_server->port()) + u'/';
}

QString HeadlessProgram::reachableAddress() const
{
    if (!m_setup.serverNames.isEmpty())
        return QStringLiteral("https://") + m_setup.serverNames.first() + u'/';
    const QString configured
        = m_core->settings().ReadSetting(QStringLiteral("网页"), QStringLiteral("页面地址")).trimmed();
    if (configured.startsWith(QStringLiteral("http://")) || configured.startsWith(QStringLiteral("https://")))
        return configured;
    if (!IsLoopbackAddress(m_setup.listenHost) && m_setup.listenHost != u"0.0.0.0" && m_setup.listenHost != u"::")
        return pageAddress();
    return {};
}

bool HeadlessProgram::start(QString* why)
{
    ProgramCore& core = *m_core;
    // Beyond this computer, or behind a reverse proxy (which brings everyone from
    // loopback), nobody gets in without the web password. Decided here, once: a password
    // that cannot be read later keeps the page shut, never open.
    const StoredPassword password = WebPassword::stored(core.settings());
    const bool loopback = IsLoopbackAddress(m_setup.listenHost);
    // Example: loopback, no --server-name and state Unreadable passes this test, and
    // openWithoutPassword below comes out false.
    if (password.state != StoredPassword::State::Set && (!loopback || !m_setup.serverNames.isEmpty())) {
        if (password.state == StoredPassword::State::Unreadable)
            *why = QStringLiteral("网页密码无法读取：%1/pz.ini 打不开").arg(m_setup.dataDir);
        else if (!loopback)
            *why = QStringLiteral("在 %1 上监听需要网页密码：请先运行 tavrel-headless --set-web-password")
                       .arg(m_setup.listenHost);
        else
            *why = QStringLiteral("--server-name（经反向代理访问）需要网页密码：请先运行 tavrel-headless "
                                  "--set-web-password");
        return false;
    }
    const bool openWithoutPassword = password.state == StoredPassword::State::None;
    if (!core.openStore()) {
        *why = QStringLiteral("数据库连接失败");
        return false;
    }
    // Before a run's log exists, a message goes to standard error.
    m_view->setMessageLog([this](const QString& line) {
        if (m_core->runLoop())
            m_core->log(line);
        else
            m_view->appendLogText(line + QStringLiteral("\r\n"));
    });
    core.startRun(*m_view, *m_view);
    // With no kept log there are no earlier lines to preload; the day is taken from the setup
    // clock.
    if (KeptLog* kept = core.keptLog())
        m_view->preload(kept->readDay(m_setup.clock->now().date()));
    RefreshRunLoop* run = core.runLoop();
    // What an unattended day tells goes to the chat group's robot; the log keeps it too.
    m_watch = std::make_unique<WatchPolicy>(*m_setup.clock);
    m_chat = std::make_unique<ChatChannel>(*core.robot());
    m_watch->addChannel(m_chat.get());
    // The one WatchPolicy observes the run loop, the refresher and the sign-in keeping.
    run->setObserver(m_watch.get());
    core.refresher()->setObserver(m_watch.get());
    core.keepSignIn(*m_watch);
    m_signIn = std::make_unique<HeadlessSignIn>(core.portal(), core.settings());
    connect(m_signIn.get(), &HeadlessSignIn::finished, this,
        [this](bool, const QString& message) { m_core->log(message); });
    m_api = std::make_unique<HeadlessApi>(core, *m_view, *core.robot(), *m_signIn, *m_setup.clock);
    m_codeRequest
        = std::make_unique<CodeRequest>(core, *m_signIn, *m_setup.clock, [this] { return reachableAddress(); });
    connect(core.keeper(), &SignInKeeper::codeNeeded, m_codeRequest.get(), &CodeRequest::begin);
    m_api->setCodeRequest(m_codeRequest.get());
    core.planList().reload();

    WebServer::Setup server;
    server.limits = m_setup.webLimits;
    server.host = m_setup.listenHost;
    server.port = m_setup.port;
    server.serverNames = m_setup.serverNames;
    server.certFile = m_setup.certFile;
    server.keyFile = m_setup.keyFile;
    server.openWithoutPassword = openWithoutPassword;
    // Read by the server's thread: a reader of its own, never the one the program writes through.
    const QString settingsPath = m_setup.dataDir + QStringLiteral("/pz.ini");
    // Each call builds its own SettingsFile on pz.ini rather than reusing one read at start.
    server.readPassword = [settingsPath] {
        SettingsFile settings(settingsPath);
        return WebPassword::stored(settings);
    };
    server.log = [this](const QString& line) { m_core->log(line); };
    if (m_setup.steadyNow) {
        server.now = m_setup.steadyNow;
    } else {
        // Shared into the lambda so the timer outlives start.
        auto steady = std::make_shared<QElapsedTimer>();
        steady->start();
        server.now = [steady] { return steady->elapsed(); };
    }
    HeadlessApi* api = m_api.get();
    // m_server is declared after m_api, so the server is destroyed before the API this raw pointer
    // names.
    server.api = [api](const ApiCall& call, const ApiReply& reply) { api->handle(call, reply); };
    m_server = std::make_unique<WebServer>(server);
    if (!m_server->start(why)) {
        // Dropped on failure, so pageAddress stays empty and shutDown has no server to stop.
        m_server.reset();
        return false;
    }
    core.log(QStringLiteral("tavrel-headless 已启动，网页地址：") + pageAddress());
    if (m_setup.startRun)
        QMetaObject::invokeMethod(core.keeper(), &SignInKeeper::startSession, Qt::QueuedConnection);
    return true;
}

void HeadlessProgram::shutDown(const std::function<void()>& then)
{
    // Later calls only run then, so a caller that waits on it to quit still gets its call.
    if (m_shutDown) {
        if (then)
            then();
        return;
    }
    m_shutDown = true;
    if (m_server)
        m_server->stop();
    RefreshRunLoop* run = m_core->runLoop();
    if (run && run->isRunning())
        m_core->log(QStringLiteral("程序退出，刷新停止"));
    m_core->windDown(then);
}
