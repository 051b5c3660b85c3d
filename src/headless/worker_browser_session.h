#pragma once

#include "core/portal/browser_host.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QProcess;

// The browser side of a program with no screen: the browser engine runs in a helper
// process (tavrel-browser-worker, offscreen), started when a sign-in or a listing page
// needs it and ended when it has had nothing to do for a while, so the program's own
// memory stays what the core needs. Cookies go both ways between the helper's browser
// and the program's jar, as they do with the desktop's embedded browser.
class WorkerBrowserSession final : public QObject, public BrowserSession
{
    Q_OBJECT
public:
    explicit WorkerBrowserSession(BrowserHost& host, QObject* parent = nullptr);
    ~WorkerBrowserSession() override;

    void jarCookieAdded(const QNetworkCookie& cookie) override;
    void jarCookieRemoved(const QNetworkCookie& cookie) override;
    // No window on a box with no screen.
    QString runLoginExtractWindow(QWidget*, const QString&, const std::function<void(QObject*)>&) override
    {
        return {};
    }
    std::unique_ptr<UnseenSignInRun> startUnseenSignIn(const QString& user, const QString& password) override;
    std::unique_ptr<UnseenSignInRun> startSignInWithCode(const QString& user, const QString& password) override;

    // Reads a listing page of the back office; done is called later, never from inside.
    void readListingPage(const QString& url, std::function<void(const ListingPage&)> done) override;

    // Whether the helper process runs now, and its process ID (0 when none).
    bool workerRunning() const;
    qint64 workerProcessId() const;
    // How long the helper stays after its last task.
    void setIdleMs(int ms)
    {
        m_idle.setInterval(ms);
    }
    static QString workerPath();

    class Run;

private:
    bool ensureWorker();
    void send(const QJsonObject& message);
    void readLines();
    void handle(const QJsonObject& message);
    void workerGone();
    void taskEnded();
    void runGone(qint64 id);
    std::unique_ptr<UnseenSignInRun> start(const QString& user, const QString& password, bool codeAllowed);

    BrowserHost& m_host;
    QProcess* m_process = nullptr;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    QHash<qint64, QPointer<QObject>> m_runs;
    QHash<qint64, std::function<void(const ListingPage&)>> m_reads;
    QTimer m_idle;
};

// The factory a program with no screen hands to the portal access.
BrowserSession* CreateWorkerBrowserSession(BrowserHost& host);
