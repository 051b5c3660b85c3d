/*
 * Drives libcurl's multi interface from the Qt event loop: start configures a pooled easy handle
 * from a WireExchange and adds it, curl's socket and timer callbacks become QSocketNotifiers and a
 * single-shot QTimer, and each wake-up calls act, which advances curl and then collectFinished.
 * Ended or cancelled transfers go through finish, which removes the handle and returns it to a
 * small idle pool. curl reaches the exchange through stored pointers, so it must stay at one
 * address until done or cancelled.
 */
#include "core/http/curl_session.h"

#include <QSocketNotifier>
#include <mutex>

namespace {

// Enough for a request started inside another one's wait; more are made when needed.
constexpr std::size_t kIdleHandles = 4;

// Every line is stored ending in CR LF whatever curl gave: "X: 1\n" becomes "X: 1\r\n". Returning
// the full length tells curl the data was taken; any other value aborts the transfer.
size_t onHeaderLine(char* data, size_t size, size_t count, void* exchange)
{
    auto* ex = static_cast<WireExchange*>(exchange);
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    // An interim answer (100 Continue) is followed by the real one: keep only that.
    if (line.startsWith("HTTP/"))
        ex->headerBlock.clear();
    if (line.endsWith("\r\n"))
        ex->headerBlock += line;
    else
        ex->headerBlock += (line.endsWith('\n') ? line.chopped(1) : line) + "\r\n";
    return length;
}

// Returning anything other than size*count would make curl fail the transfer with a write error.
size_t onBodyData(char* data, size_t size, size_t count, void* exchange)
{
    auto* ex = static_cast<WireExchange*>(exchange);
    const size_t length = size * count;
    ex->responseBody.append(data, qsizetype(length));
    return length;
}

} // namespace

CurlSession::CurlSession(QObject* parent)
    : QObject(parent)
{
    // curl_global_init is process-wide and must not run concurrently, so call_once keeps it to one
    // call for all sessions.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // curl asks for one deadline at a time, each replacing the last, so one single-shot timer
    // suffices; its timeout reports CURL_SOCKET_TIMEOUT.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlSession::~CurlSession()
{
    for (CURL* easy : m_idle)
        curl_easy_cleanup(easy);
    // Closes the kept connections; the socket callback may still run during it.
    curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_routes);
}

void CurlSession::setConnectTo(const QList<QByteArray>& routes)
{
    curl_slist_free_all(m_routes);
    m_routes = nullptr;
    for (const QByteArray& route : routes)
        m_routes = curl_slist_append(m_routes, route.constData());
}

void CurlSession::setCaFile(const QByteArray& pemFile)
{
    m_caFile = pemFile;
}

CURL* CurlSession::takeHandle()
{
    if (m_idle.empty())
        return curl_easy_init();
    CURL* easy = m_idle.back();
    m_idle.pop_back();
    return easy;
}

void CurlSession::start(WireExchange& ex)
{
    CURL* easy = takeHandle();
    ex.easy = easy;
    ex.done = false;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &ex);
    curl_easy_setopt(easy, CURLOPT_URL, ex.url.constData());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, ex.target.constData());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, ex.userAgent.constData());
    // An empty proxy also keeps the environment's proxy variables out: they are not the
    // program's settings.
    curl_easy_setopt(easy, CURLOPT_PROXY, ex.proxy.constData());
    // Redirects are followed by the caller, hop by hop, so each hop reads and writes the
    // shared cookie store.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
#ifdef Q_OS_WIN
    // Certificates from the system's store there; elsewhere curl's default is the system's bundle.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    if (!m_caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_caFile.constData());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
    // POSTFIELDS does not copy the bytes, so body must stay unchanged until the transfer ends.
    if (ex.post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ex.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, ex.body.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // curl keeps the list pointer, not a copy, so the list lives with the exchange until finish
    // frees it.
    for (const QByteArray& line : std::as_const(ex.headerLines))
        ex.headerList = curl_slist_append(ex.headerList, line.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, ex.headerList);
    if (m_routes)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_routes);
    curl_multi_add_handle(m_multi, easy);
    ++m_inFlight;
    // Starts connecting now instead of one event-loop round later.
    act(CURL_SOCKET_TIMEOUT, 0);
}

// easy is null for an exchange never started or already finished, so a second cancel or one after
// the answer does nothing.
void CurlSession::cancel(WireExchange& ex)
{
    if (ex.easy)
        finish(ex);
}

void CurlSession::finish(WireExchange& ex)
{
    // A transfer removed before its end closes its connection: nothing late can arrive.
    curl_multi_remove_handle(m_multi, ex.easy);
    --m_inFlight;
    curl_slist_free_all(ex.headerList);
    ex.headerList = nullptr;
    if (m_idle.size() < kIdleHandles) {
        // reset clears every option, including the stored pointers to this exchange, so a pooled
        // handle keeps none of them.
        curl_easy_reset(ex.easy);
        m_idle.push_back(ex.easy);
    } else {
        curl_easy_cleanup(ex.easy);
    }
    ex.easy = nullptr;
}

int CurlSession::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<CurlSession*>(self)->watch(socket, what);
    return 0;
}

// -1 means no timeout is wanted; otherwise the delay is capped at one day for QTimer's int
// milliseconds, so 100000000 becomes 86400000.
int CurlSession::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto* session = static_cast<CurlSession*>(self);
    if (timeoutMs < 0)
        session->m_timer.stop();
    else
        session->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlSession::watch(curl_socket_t socket, int what)
{
    // Notifiers are switched off rather than deleted: curl may drop a socket from inside
    // that socket's own notification.
    Watch& w = m_watches[socket];
    // CURL_POLL_IN enables read only, CURL_POLL_INOUT both, and CURL_POLL_REMOVE neither, so a
    // removed socket keeps its Watch entry with both notifiers off.
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this, [this, socket] { act(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this, [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
}

void CurlSession::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collectFinished();
}

void CurlSession::collectFinished()
{
    int left = 0;
    // The whole queue is drained, so several transfers ending in one action are all delivered;
    // messages other than DONE are skipped.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        char* data = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &data);
        auto* ex = reinterpret_cast<WireExchange*>(data);
        ex->curlCode = int(code);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &ex->status);
        // finish runs before done and onDone, so the callback may start a new exchange on the same
        // object at once.
        finish(*ex);
        ex->done = true;
        if (ex->onDone)
            ex->onDone();
    }
}
