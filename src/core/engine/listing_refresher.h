#pragma once

#include <QString>
#include <functional>
#include <optional>

struct AppState;
struct PortalHosts;
class EngineView;
class HttpClient;
class MessagePresenter;
class PlanStore;
class RunObserver;

// The refresh request of one listing on agentHost ("host" or "host:port"): the agent ID
// and the listing ID are put in as they are, without encoding or trimming.
QString RefreshUrl(const QString& agentHost, const QString& agentId, const QString& listingId);

// What a new sign-in made by the program itself came to.
enum class SignInRenewal {
    Off, // none is made: the user is told and the run stops
    Renewed, // signed in again under the same agent
    Failed, // the run stops without a message box; the renewer has told everyone
};

// Sends the portal's refresh request for one listing and does the bookkeeping of a success.
class ListingRefresher
{
public:
    ListingRefresher(AppState& state, HttpClient& http, PlanStore& store, EngineView& view, MessagePresenter& messages,
        const PortalHosts& hosts);
    virtual ~ListingRefresher() = default;

    // "刷新成功", "未登录账号", the portal's message, or when the answer carries none the
    // cause in full-width brackets ("（超时）", "（HTTP 500）" ...), so the log tells why.
    virtual QString RefreshListing(const QString& listingId);
    virtual void RecordRefreshSuccess(const QString& nick);

    // The program waits the request's default 60 seconds; tests of a slow portal shorten it.
    void setRequestTimeout(int seconds)
    {
        m_timeoutSeconds = seconds;
    }
    // Asked when the portal answers that nobody is signed in; the listing is sent again
    // after a renewed sign-in. Without one the user is told and the run stops.
    void setSignInRenewal(std::function<SignInRenewal()> renew)
    {
        m_renew = std::move(renew);
    }
    // Told of a lost sign-in and of every counted success; null for none.
    void setObserver(RunObserver* observer)
    {
        m_observer = observer;
    }

private:
    AppState& m_state;
    HttpClient& m_http;
    PlanStore& m_store;
    EngineView& m_view;
    MessagePresenter& m_messages;
    const PortalHosts& m_hosts;
    std::optional<int> m_timeoutSeconds;
    RunObserver* m_observer = nullptr;
    std::function<SignInRenewal()> m_renew;
};
