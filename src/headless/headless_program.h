#pragma once

#include "core/base/portal_hosts.h"
#include "core/portal/browser_host.h"
#include "headless/web_server.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;
class CodeRequest;
class HeadlessApi;
class HeadlessSignIn;
class HeadlessView;
class ChatChannel;
class WatchPolicy;
class ProgramCore;

// What tavrel-headless is made of: the program's core with a view that keeps the log for
// the web page and writes it to standard error, the robot, the keeping of the sign-in,
// the page's API and its server.
class HeadlessProgram final : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString dataDir;
        PortalHosts hosts;
        Clock* clock = nullptr;
        QString listenHost = QStringLiteral("127.0.0.1");
        quint16 port = 8370; // 0: any free port (tests)
        QStringList serverNames;
        QString certFile;
        QString keyFile;
        bool logToStandardError = true;
        // Makes the browser side; null for the helper process beside the program.
        BrowserSessionFactory browserFactory;
        // Confirm the kept sign-in and start the run once started, as a session start does.
        bool startRun = true;
        // The web server's times and counts; tests shorten them.
        WebServer::Limits webLimits;
        // Steady milliseconds for the web guard (sessions, password waits); null for the
        // machine's steady clock.
        std::function<qint64()> steadyNow;
    };

    explicit HeadlessProgram(const Setup& setup, QObject* parent = nullptr);
    ~HeadlessProgram() override;

    // False with why (for standard error) when the program cannot run.
    bool start(QString* why);
    // SIGTERM: the server stops taking requests, the run ends (a request under way has a
    // second to come back and be counted; the rotation's progress is kept up to the listing
    // in hand), what data.mdb has not taken stays in the journal, then comes then.
    void shutDown(const std::function<void()>& then = {});

    ProgramCore& core()
    {
        return *m_core;
    }
    WebServer* server() const
    {
        return m_server.get();
    }
    HeadlessView& view()
    {
        return *m_view;
    }
    HeadlessSignIn* signIn() const
    {
        return m_signIn.get();
    }
    QString pageAddress() const;
    // Where a phone reaches the page, for the chat group: the reverse proxy's name, the
    // 页面地址 setting, or the address listened on when it is not this computer's own.
    QString reachableAddress() const;
    CodeRequest* codeRequest() const
    {
        return m_codeRequest.get();
    }

private:
    Setup m_setup;
    std::unique_ptr<HeadlessView> m_view;
    std::unique_ptr<ProgramCore> m_core;
    std::unique_ptr<WatchPolicy> m_watch;
    std::unique_ptr<ChatChannel> m_chat;
    std::unique_ptr<HeadlessSignIn> m_signIn;
    std::unique_ptr<CodeRequest> m_codeRequest;
    std::unique_ptr<HeadlessApi> m_api;
    std::unique_ptr<WebServer> m_server;
    bool m_shutDown = false;
};
