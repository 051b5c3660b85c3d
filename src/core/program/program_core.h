#pragma once

#include "core/base/portal_hosts.h"
#include "core/engine/listing_refresher.h"
#include "core/portal/browser_host.h"
#include "core/portal/portal_session.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AutoSignIn;
class Clock;
class EngineView;
class HttpClient;
class KeptLog;
class KeptLogView;
class ListingRefresher;
class MessagePresenter;
class PlanList;
class PlanStore;
class PortalAccess;
class RefreshRunLoop;
class RobotAlerts;
class SettingsFile;
class SignInKeeper;
class SignInWatcher;

// What a running program is made of beside its windows, for every front end: the plan
// store with its count journal, the plan list, pz.ini, the shared cookie store, the
// portal access with 掉线自动登录, and once started the kept log, the refresher, the run
// loop, the office chat group's robot and the keeping of the sign-in. The user's start
// and stop and the program's wind-down are here too, so every front end does them alike;
// a front end adds its views and the channels it tells through. It fills the plan list
// the run walks (PlanList::reload) whenever it shows the plans, as the main window does.
class ProgramCore final : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString dataDir; // data.mdb, pz.ini, cookies.txt, logs/
        PortalHosts hosts;
        Clock* clock = nullptr;
        // What the portal access tells a person ("我已登录").
        MessagePresenter* messages = nullptr;
        // Makes the browser side; null loads the browser module.
        BrowserSessionFactory browserFactory;
    };

    explicit ProgramCore(const Setup& setup, QObject* parent = nullptr);
    ~ProgramCore() override;

    // Opens data.mdb; false when it cannot be opened.
    bool openStore();
    // The run around view: the kept log (old files removed), the refresher telling
    // through messages, the run loop, the robot (its unsent messages kept in the data
    // folder), the count journal (what a killed run left goes in now) and the writing of
    // kept counts as soon as the file takes them.
    void startRun(EngineView& view, MessagePresenter& messages);
    // The session start and the run's re-sign-in, telling watcher; after startRun.
    void keepSignIn(SignInWatcher& watcher);
    // "开始操作": a new run tries a new sign-in again, whatever failed before.
    void startPressed();
    // "停止".
    void stopPressed();
    // The program is ending: the keeping of the sign-in tells nothing more, the run ends
    // (a request under way has a moment to come back and be counted; the rotation's
    // progress is kept up to the listing in hand), what data.mdb does not take stays in
    // the journal for the next start, then comes then (at once when no run was under way).
    void windDown(const std::function<void()>& then);
    // The run's part goes (before the view it writes to); nothing more is told.
    void endRun();

    PortalSession& session()
    {
        return m_session;
    }
    PlanStore& store()
    {
        return *m_store;
    }
    PlanList& planList()
    {
        return *m_planList;
    }
    SettingsFile& settings()
    {
        return *m_settings;
    }
    HttpClient& http()
    {
        return *m_http;
    }
    PortalAccess& portal()
    {
        return *m_portal;
    }
    AutoSignIn& autoSignIn()
    {
        return *m_autoSignIn;
    }
    // Made by startRun, gone after endRun.
    KeptLog* keptLog() const
    {
        return m_keptLog.get();
    }
    ListingRefresher* refresher() const
    {
        return m_refresher.get();
    }
    RefreshRunLoop* runLoop() const
    {
        return m_runLoop.get();
    }
    // Made by startRun; stays until the core goes, for the channels that hold it.
    RobotAlerts* robot() const
    {
        return m_robot.get();
    }
    // Made by keepSignIn, gone after endRun.
    SignInKeeper* keeper() const
    {
        return m_keeper.get();
    }
    // A line in the operation log, when a run loop is there to write it.
    void log(const QString& line);

private:
    // The portal ended the sign-in during a run.
    void renewForRun(const ListingRefresher::RenewalDone& done);
    void renewWithoutWindow(const ListingRefresher::RenewalDone& done);

    Setup m_setup;
    PortalSession m_session;
    std::unique_ptr<PlanStore> m_store;
    std::unique_ptr<PlanList> m_planList;
    std::unique_ptr<SettingsFile> m_settings;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<PortalAccess> m_portal;
    std::unique_ptr<AutoSignIn> m_autoSignIn;
    std::unique_ptr<KeptLog> m_keptLog;
    std::unique_ptr<RobotAlerts> m_robot;
    std::unique_ptr<KeptLogView> m_logView;
    std::unique_ptr<ListingRefresher> m_refresher;
    std::unique_ptr<RefreshRunLoop> m_runLoop;
    std::unique_ptr<SignInKeeper> m_keeper;
};
