#pragma once

#include "core/portal/refresh_answer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct PortalSession;
struct PortalHosts;
class EngineView;
class HttpClient;
class HttpPendingRequest;
struct HttpOutcome;
class RunControl;
class MessagePresenter;
class PlanStore;
class RunObserver;

// What a new sign-in made by the program itself came to.
enum class SignInRenewal {
    Off, // none is made: the user is told and the run stops
    Renewed, // signed in again under the same agent
    Failed, // the run stops without a message box; the renewer has told everyone
    Unreachable, // the portal could not be reached to sign in: the listing failed, the run goes on
};

// Sends the portal's refresh request for one listing and does the bookkeeping of a success.
class ListingRefresher
{
public:
    using Done = std::function<void(const QString& result)>;
    using RenewalDone = std::function<void(SignInRenewal)>;

    ListingRefresher(PortalSession& state, HttpClient& http, PlanStore& store, EngineView& view,
        MessagePresenter& messages, const PortalHosts& hosts);
    virtual ~ListingRefresher();

    // Sends the request and returns at once; done gets "刷新成功", "未登录账号", the
    // portal's message, or when the answer carries none the cause in full-width brackets
    // ("（超时）", "（HTTP 500）" ...), so the log tells why. One request at a time.
    virtual void RefreshListing(const QString& listingId, Done done);
    virtual void RecordRefreshSuccess(const QString& nick);
    // Gives up the request (or the sign-in) under way; its done is never called.
    void abort();
    // The run whose RunFlag a lost sign-in drops; null for none.
    void setRunControl(RunControl* control)
    {
        m_control = control;
    }

    // The program waits the request's default 60 seconds; tests of a slow portal shorten it.
    void setRequestTimeout(int seconds)
    {
        m_timeoutSeconds = seconds;
    }
    // Asked when the portal answers that nobody is signed in; the listing is sent again
    // after a renewed sign-in. Without one the user is told and the run stops. The
    // renewal answers through its callback, later or at once.
    void setSignInRenewal(std::function<void(RenewalDone)> renew)
    {
        m_renew = std::move(renew);
    }
    // Told of a lost sign-in and of every counted success; null for none.
    void setObserver(RunObserver* observer)
    {
        m_observer = observer;
    }

private:
    void answered(const QString& listingId, const QByteArray& body, const QString& headers, const HttpOutcome& outcome);
    void finish(const QString& result);
    void dropRunFlag();
    // Held by callbacks that may come after this object has gone.
    std::weak_ptr<int> life() const
    {
        return m_life;
    }

    PortalSession& m_state;
    HttpClient& m_http;
    PlanStore& m_store;
    EngineView& m_view;
    MessagePresenter& m_messages;
    const PortalHosts& m_hosts;
    std::optional<int> m_timeoutSeconds;
    RunObserver* m_observer = nullptr;
    std::function<void(RenewalDone)> m_renew;
    RunControl* m_control = nullptr;
    // The request under way and what to tell when it is over. Each request and renewal
    // carries the number of its listing's turn, so a late answer of one given up is dropped.
    QPointer<HttpPendingRequest> m_pending;
    Done m_done;
    quint64 m_turn = 0;
    QObject m_context;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
