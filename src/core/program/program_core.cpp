#include "core/program/program_core.h"

#include "core/alerts/robot_alerts.h"
#include "core/alerts/chat_robot.h"
#include "core/base/clock.h"
#include "core/engine/listing_refresher.h"
#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/store/plan_list.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/unattended/kept_log.h"
#include "core/unattended/sign_in_keeper.h"

#include <QPointer>
#include <QTimer>

ProgramCore::ProgramCore(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_store(std::make_unique<PlanStore>(*setup.clock))
    , m_planList(std::make_unique<PlanList>(*m_store))
    , m_settings(std::make_unique<SettingsFile>(setup.dataDir + QStringLiteral("/pz.ini")))
    , m_http(std::make_unique<HttpClient>(setup.dataDir + QStringLiteral("/cookies.txt")))
    , m_portal(std::make_unique<PortalAccess>(
          m_session, *m_http, *setup.messages, *m_settings, setup.hosts, setup.dataDir, setup.browserFactory))
    , m_autoSignIn(std::make_unique<AutoSignIn>(m_session, *m_portal, *m_settings, *setup.clock))
{
    // A sign-in confirmed anywhere lets 掉线自动登录 try again, whatever failed before.
    connect(m_portal.get(), &PortalAccess::signedIn, this, [this] { m_autoSignIn->reset(); });
}

ProgramCore::~ProgramCore()
{
    endRun();
    m_robot.reset();
}

bool ProgramCore::openStore()
{
    return m_store->OpenPlanStore(m_setup.dataDir + QStringLiteral("/data.mdb"));
}

void ProgramCore::log(const QString& line)
{
    if (m_runLoop)
        m_runLoop->AppendLogLine(line);
}

void ProgramCore::startRun(EngineView& view, MessagePresenter& messages)
{
    Clock& clock = *m_setup.clock;
    m_keptLog = std::make_unique<KeptLog>(m_setup.dataDir + QStringLiteral("/logs"), clock);
    m_keptLog->removeOldFiles();
    m_logView = std::make_unique<KeptLogView>(view, *m_keptLog, clock);
    m_refresher = std::make_unique<ListingRefresher>(m_session, *m_http, *m_store, *m_logView, messages, m_setup.hosts);
    m_runLoop = std::make_unique<RefreshRunLoop>(clock, *m_store, *m_logView, *m_refresher, *m_planList);
    m_autoSignIn->setLog([this](const QString& line) { log(line); });
    m_refresher->setSignInRenewal([this](const ListingRefresher::RenewalDone& done) { renewForRun(done); });
    m_robot = std::make_unique<RobotAlerts>(
        *m_settings, *m_store, *m_http, clock, [this](const QString& line) { log(line); });
    m_robot->robot().setSender([this] { return m_session.AgentId; });
    m_robot->setKeptLog(m_keptLog.get());
    m_robot->robot().keepUnsentIn(m_setup.dataDir + QStringLiteral("/robot-unsent.json"));
    // Counts kept while data.mdb refused them are written as soon as it takes them, also
    // when no run is under way to try at each pass. The timer runs only while something
    // is kept: an idle program does not wake up for it.
    auto* pendingWrites = new QTimer(this);
    pendingWrites->setInterval(1000);
    connect(pendingWrites, &QTimer::timeout, this, [this, pendingWrites] {
        if (m_store->flushPendingWrites())
            pendingWrites->stop();
    });
    m_store->setWriteKeptHandler([pendingWrites = QPointer<QTimer>(pendingWrites)] {
        if (pendingWrites && !pendingWrites->isActive())
            pendingWrites->start();
    });
    // Counts data.mdb refuses go to a journal too; what a killed run left there goes in now.
    m_store->useJournal(m_setup.dataDir + QStringLiteral("/counts.journal"));
    // Typing into the editor writes pz.ini at every key: a full disk is told once.
    m_settings->setWriteFailureHandler(
        [this] { QMetaObject::invokeMethod(this, [this] { log(QStringLiteral("设置无法保存")); }); });
}

void ProgramCore::renewForRun(const ListingRefresher::RenewalDone& done)
{
    if (!m_portal->openWindow()) {
        renewWithoutWindow(done);
        return;
    }
    // The person is signing in again in the login window: the run joins that sign-in,
    // with neither a box over the window nor a second sign-in beside it in the same
    // cookies. Closed without a sign-in, the run goes on as it would have.
    log(QStringLiteral("网站登录已失效，等待登录窗口中的登录"));
    auto settled = std::make_shared<bool>(false);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto settle = [this, settled, connections, done](bool signedIn) {
        if (std::exchange(*settled, true))
            return;
        for (const QMetaObject::Connection& connection : std::as_const(*connections))
            disconnect(connection);
        if (signedIn)
            done(SignInRenewal::Renewed);
        else
            renewWithoutWindow(done);
    };
    connections->append(connect(m_portal.get(), &PortalAccess::signedIn, this, [settle] { settle(true); }));
    // After the window's own handlers: a confirmation in its last moment counts.
    connections->append(connect(
        m_portal.get(), &PortalAccess::loginWindowClosed, this, [settle] { settle(false); }, Qt::QueuedConnection));
}

void ProgramCore::renewWithoutWindow(const ListingRefresher::RenewalDone& done)
{
    if (m_keeper)
        m_keeper->renewForRun(done);
    else
        done(SignInRenewal::Off);
}

void ProgramCore::keepSignIn(SignInWatcher& watcher)
{
    m_keeper = std::make_unique<SignInKeeper>(*m_runLoop, *m_portal, *m_autoSignIn, m_session, *m_setup.clock, watcher);
}

void ProgramCore::startPressed()
{
    if (!m_runLoop)
        return;
    if (!m_runLoop->isRunning())
        m_autoSignIn->reset();
    m_runLoop->start();
}

void ProgramCore::stopPressed()
{
    if (m_runLoop)
        m_runLoop->stop();
}

void ProgramCore::windDown(const std::function<void()>& then)
{
    if (m_keeper)
        m_keeper->windDown();
    const auto ended = [this, then] {
        m_store->flushPendingWrites();
        if (then)
            then();
    };
    RefreshRunLoop* run = m_runLoop.get();
    if (run && run->isRunning()) {
        connect(run, &RunControl::runEnded, this, ended, Qt::SingleShotConnection);
        run->abandon();
        return;
    }
    if (run)
        run->abandon();
    ended();
}

void ProgramCore::endRun()
{
    m_keeper.reset();
    m_runLoop.reset();
    m_refresher.reset();
    m_logView.reset();
}
