#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <curl/curl.h>
#include <functional>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

// One request and its answer on the wire, exactly as given: the target goes out byte
// for byte, the header lines in their order.
struct WireExchange
{
    QByteArray url; // scheme, host and port only: where to connect and what Host says
    QByteArray target; // the request target of the request line
    bool post = false;
    QByteArray body; // sent with POST only
    QList<QByteArray> headerLines; // "Name: value", or "Name:" to leave out one of curl's own
    QByteArray userAgent;
    QByteArray proxy; // "host:port" of an http proxy; empty for a direct connection

    // Filled when the exchange ends.
    bool done = false;
    int curlCode = 0; // CURLcode; 0 when an answer came
    long status = 0;
    QByteArray headerBlock; // as received, each line ending in CR LF
    QByteArray responseBody;
    std::function<void()> onDone; // called once, from the event loop

    // The session's own, while the transfer runs.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
};

// The program's libcurl multi handle, driven by the calling thread's event loop
// (socket notifiers and a timer), so a request waits without a thread of its own and
// is given up at once by removing it. The multi handle keeps one connection alive per
// host between requests.
class CurlSession : public QObject
{
    Q_OBJECT
public:
    explicit CurlSession(QObject* parent = nullptr);
    ~CurlSession() override;

    // Starts the exchange; it must outlive the transfer or be cancelled first.
    void start(WireExchange& exchange);
    // Ends a transfer that has not finished; its answer is dropped.
    void cancel(WireExchange& exchange);

    // Connections to "host:port" go to another address instead, entries as curl's
    // CONNECT_TO takes them ("host:port:address:port"). For tests, which reach a named
    // host on loopback with the Host line left as it is.
    void setConnectTo(const QList<QByteArray>& routes);
    // Certificates that TLS answers are checked against, in place of the system's
    // (a PEM file). For tests, which talk TLS to a server of their own; verification
    // itself is never turned off.
    void setCaFile(const QByteArray& pemFile);
    // Exchanges started and not yet finished or cancelled.
    int transfersInFlight() const
    {
        return m_inFlight;
    }

private:
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    CURL* takeHandle();
    void finish(WireExchange& exchange);

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
    std::vector<CURL*> m_idle;
    curl_slist* m_routes = nullptr;
    QByteArray m_caFile;
    int m_inFlight = 0;
};
