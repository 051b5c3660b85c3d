/*
 * Runs the web server on an event loop with a thread of its own. The loop accepts connections
 * under a total cap and a per-address cap, reads each request with the shared limits, hands it to
 * the door, and writes the door's answer. Calls to the program are queued to the owner's Qt
 * thread, and their replies are posted back into the loop. Password checks run on a one-thread
 * pool and return the same way. stop() posts the stop into the loop, allows half a second, then
 * stops the loop and joins the thread.
 */
#include "headless/web_server.h"

#include "headless/platform/sockets.h"

#include "headless/web_http.h"
#include "headless/web_password.h"

#include <QFile>
#include <QMetaObject>
#include <QThreadPool>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class ConnectionBase;

// Room for a header block and a body of the largest kind, and a little to spare.
constexpr std::size_t kBufferBytes = MaxRequestHeaderBytes + MaxRequestBodyBytes + 4096;

} // namespace

// The server's side that lives on its own thread: the event loop, the listening socket,
// the connections and their counts. Touched only from that thread, but for the posts
// into its loop.
struct WebServer::Engine : std::enable_shared_from_this<WebServer::Engine>
{
    // The explicit resets run before any member is destroyed, so the counts and maps that
    // connection destructors touch still exist. Clearing waiting, then destroying the io_context
    // with the handlers it holds, ends the remaining connections. The timer and the acceptor go
    // before the context they were made on.
    ~Engine()
    {
        // The loop goes first: the handlers it still holds end their connections, which
        // sign off from the counts below.
        waiting.clear();
        acceptRetry.reset();
        acceptor.reset();
        io.reset();
    }

    void accept();
    void admit(tcp::socket socket);
    void beginStop();
    void callApi(const ApiCall& call, const std::shared_ptr<ConnectionBase>& connection);
    void checkPassword(const DoorStep& step, const std::shared_ptr<ConnectionBase>& connection);

    WebServer::Limits limits;
    std::optional<asio::ssl::context> ssl;
    std::unique_ptr<WebDoor> door;
    WebServer* owner = nullptr;
    bool proxied = false;
    // Open connections per client key; an entry is removed when its count reaches zero.
    std::unordered_map<std::string, int> perAddress;
    int total = 0;
    // Every connection by id, held weakly, so beginStop can reach each one without keeping any
    // alive.
    std::unordered_map<quint64, std::weak_ptr<ConnectionBase>> live;
    // Connections waiting for the program or the password checker: nothing else holds
    // them while no read or write is under way.
    std::unordered_map<quint64, std::shared_ptr<ConnectionBase>> waiting;
    quint64 nextId = 0;
    bool stopping = false;
    // Password checks queued or running, capped at MaxPasswordChecks.
    int passwordChecks = 0;
    QThreadPool checker;
    std::thread thread;
    std::promise<void> ended;
    std::optional<asio::io_context> io;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
};

namespace {

class ConnectionBase : public std::enable_shared_from_this<ConnectionBase>
{
public:
    ConnectionBase(WebServer::Engine& engine, std::string peer, std::string addressKey)
        : m_engine(engine)
        , m_peer(std::move(peer))
        , m_addressKey(std::move(addressKey))
        , m_id(++engine.nextId)
    {
        ++engine.total;
        ++engine.perAddress[m_addressKey];
    }
    virtual ~ConnectionBase()
    {
        // Each connection undoes its counts when destroyed, whatever ended it, so the caps in
        // admit free up as soon as the last handler holding it goes.
        --m_engine.total;
        const auto it = m_engine.perAddress.find(m_addressKey);
        if (it != m_engine.perAddress.end() && --it->second <= 0)
            m_engine.perAddress.erase(it);
        m_engine.live.erase(m_id);
    }
    quint64 id() const
    {
        return m_id;
    }
    virtual void run() = 0;
    // The server stops: an answer still awaited is 503 now, anything else ends.
    virtual void stopNow() = 0;
    virtual void answer(HttpOut out) = 0;

protected:
    WebServer::Engine& m_engine;
    std::string m_peer;
    std::string m_addressKey;
    quint64 m_id;
};

template<class Stream> class Connection final : public ConnectionBase
{
public:
    // Any stream other than plain tcp_stream is taken as the TLS stream.
    static constexpr bool Tls = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection(WebServer::Engine& engine, Stream stream, std::string peer, std::string addressKey)
        : ConnectionBase(engine, std::move(peer), std::move(addressKey))
        , m_stream(std::move(stream))
        , m_buffer(kBufferBytes)
    { }

    void run() override
    {
        if constexpr (Tls) {
            m_phase = Phase::Handshake;
            // The handshake gets the same deadline as a request; a failed or timed-out handshake
            // closes without an answer.
            lowest().expires_after(std::chrono::milliseconds(m_engine.limits.requestDeadlineMs));
            m_stream.async_handshake(asio::ssl::stream_base::server, [self = self()](const beast::error_code& error) {
                if (error)
                    return self->closeNow();
                self->waitForRequest();
            });
        } else {
            waitForRequest();
        }
    }

    void stopNow() override
    {
        switch (m_phase) {
        case Phase::Waiting:
            answer(m_engine.door->refusal(503, QStringLiteral("程序正在退出")));
            return;
        case Phase::Writing:
            // What is being written may finish; the loop does not wait long for it.
            lowest().expires_after(std::chrono::milliseconds(500));
            return;
        default:
            // Idle, reading, handshaking or closing: closed at once, with nothing answered.
            closeNow();
            return;
        }
    }

    void answer(HttpOut out) override
    {
        // One answer per request: a late reply from the program after a stop's 503 finds the phase
        // Writing or Closing and is dropped.
        if (m_phase != Phase::Waiting && m_phase != Phase::Reading)
            return;
        // Taken before erasing from waiting, which may hold the last reference, so the connection
        // outlives this call; the write's handler keeps it after that.
        const std::shared_ptr<Connection> keep = self();
        m_engine.waiting.erase(id());
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(m_version);
        response->result(unsigned(out.status));
        for (const auto& [name, value] : out.fields)
            response->insert(name, value);
        if (!out.contentType.empty())
            response->set(http::field::content_type, out.contentType);
        const bool alive = m_keepAlive && !out.close && !m_engine.stopping;
        response->keep_alive(alive);
        response->body() = std::move(out.body);
        // prepare_payload sets Content-Length from the full body before a HEAD answer's body is
        // cleared, so HEAD reports the length a GET would send.
        response->prepare_payload();
        if (m_head)
            response->body().clear();
        m_phase = Phase::Writing;
        // A write that stalls past the write deadline fails, and the connection closes.
        lowest().expires_after(std::chrono::milliseconds(m_engine.limits.writeDeadlineMs));
        http::async_write(
            m_stream, *response, [self = keep, response, alive = keep](const beast::error_code& error, std::size_t) {
                if (error)
                    return self->closeNow();
                if (alive)
                    self->waitForRequest();
                else
                    self->closeGently();
            });
    }

private:
    enum class Phase { Handshake, Idle, Reading, Waiting, Writing, Closing };

    std::shared_ptr<Connection> self()
    {
        return std::static_pointer_cast<Connection>(shared_from_this());
    }
    beast::tcp_stream& lowest()
    {
        return beast::get_lowest_layer(m_stream);
    }

    // Between requests only a few seconds of nothing; a request, once begun, has ten
    // seconds to arrive whole, however slowly its bytes come.
    void waitForRequest()
    {
        if (m_engine.stopping)
            return closeNow();
        m_phase = Phase::Idle;
        // Bytes left in the buffer are the start of a pipelined next request, so it is read at
        // once without waiting.
        if (m_buffer.size() > 0)
            return readRequest();
        lowest().expires_after(std::chrono::milliseconds(m_engine.limits.idleMs));
        // Up to 1024 bytes are read; a failed or zero-byte read, such as a closed connection or an
        // expired idle deadline, ends the connection silently.
        m_stream.async_read_some(
            m_buffer.prepare(1024), [self = self()](const beast::error_code& error, std::size_t bytes) {
                if (error || bytes == 0)
                    return self->closeNow();
                self->m_buffer.commit(bytes);
                self->readRequest();
            });
    }

    void readRequest()
    {
        m_phase = Phase::Reading;
        lowest().expires_after(std::chrono::milliseconds(m_engine.limits.requestDeadlineMs));
        // A Beast parser reads a single message, so each request gets a fresh one with the limits
        // applied.
        m_parser.emplace();
        LimitRequestParser(*m_parser);
        http::async_read(m_stream, m_buffer, *m_parser,
            [self = self()](const beast::error_code& error, std::size_t) { self->onRead(error); });
    }

    void onRead(const beast::error_code& error)
    {
        if (error) {
            // Example: a header block over 16 KiB fails with header_limit and is answered with
            // 431; a timeout falls to 0 and simply closes.
            const int status = StatusOfFailedRead(error, m_parser->is_header_done());
            if (status == 0 || m_engine.stopping)
                return closeNow();
            // Refused before the request could be read whole: the connection ends after.
            m_keepAlive = false;
            HttpOut out = m_engine.door->refusal(status,
                status == 431       ? QStringLiteral("请求头过大")
                    : status == 413 ? QStringLiteral("请求内容过大")
                                    : QStringLiteral("请求格式错误"));
            out.close = true;
            return answer(std::move(out));
        }
        // The version, the keep-alive flag and the HEAD flag are kept now, because the message
        // goes to the door and answer needs them later.
        HttpRequestMessage message = m_parser->release();
        m_parser.reset();
        m_version = message.version();
        m_keepAlive = message.keep_alive();
        m_head = message.method() == http::verb::head;
        // With the program now: no deadline while it answers (a list page may take long).
        lowest().expires_never();
        m_phase = Phase::Waiting;
        // The door decides whether to answer at once, call the program, or check a password; the
        // last two hold the connection in waiting until their reply.
        const DoorStep step = m_engine.door->handle(RequestOf(message, m_peer));
        switch (step.next) {
        case DoorStep::Next::Answer:
            return answer(step.answer);
        case DoorStep::Next::CallApi:
            return m_engine.callApi(step.call, shared_from_this());
        case DoorStep::Next::CheckPassword:
            return m_engine.checkPassword(step, shared_from_this());
        }
    }

    // The answer is out; what the client still sends is read and dropped for a moment, so
    // that closing does not reset the connection before the client has read the answer.
    void closeGently()
    {
        m_phase = Phase::Closing;
        // During a stop there is no lingering: the connection closes at once.
        if (m_engine.stopping)
            return closeNow();
        if constexpr (Tls) {
            lowest().expires_after(std::chrono::milliseconds(1000));
            // TLS sends its close notification within a second, then closes whatever the outcome.
            m_stream.async_shutdown([self = self()](const beast::error_code&) { self->closeNow(); });
        } else {
            beast::error_code ignored;
            // Only the sending side is shut, so the client sees the answer end while its late
            // bytes are read and dropped for up to two seconds.
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            lowest().expires_after(std::chrono::milliseconds(2000));
            drain();
        }
    }

    void drain()
    {
        m_buffer.clear();
        lowest().async_read_some(m_buffer.prepare(4096), [self = self()](const beast::error_code& error, std::size_t) {
            if (error || self->m_engine.stopping)
                return self->closeNow();
            // Reading goes on until the client closes, an error occurs, or the deadline set in
            // closeGently fails the read.
            self->drain();
        });
    }

    void closeNow()
    {
        m_phase = Phase::Closing;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    Phase m_phase = Phase::Idle;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_head = false;
};

} // namespace

void WebServer::Engine::accept()
{
    acceptor->async_accept([this](const beast::error_code& error, tcp::socket socket) {
        // After beginStop closes the acceptor, the pending accept completes with an error; this
        // check ends the accept chain without a retry.
        if (stopping || !acceptor->is_open())
            return;
        if (error) {
            // Out of descriptors, say: wait a moment rather than spin.
            acceptRetry->expires_after(std::chrono::milliseconds(100));
            acceptRetry->async_wait([this](const beast::error_code& waited) {
                if (!waited && !stopping)
                    accept();
            });
            return;
        }
        KeepSocketFromChildren(std::intptr_t(socket.native_handle()));
        admit(std::move(socket));
        // The next accept is queued only after this one is handled, so one accept is outstanding
        // at a time.
        accept();
    });
}

void WebServer::Engine::admit(tcp::socket socket)
{
    beast::error_code error;
    const tcp::endpoint endpoint = socket.remote_endpoint(error);
    if (error)
        return;
    asio::ip::address address = endpoint.address();
    // A v4-mapped v6 address is turned into its v4 form, so a client counts and prints the same
    // whichever socket family it came in on.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    const std::string peer = address.to_string();
    const std::string key = WebGuard::ClientKey(QString::fromStdString(peer)).toStdString();
    // A reverse proxy brings every client from its one address: it has the whole share.
    const bool proxy = proxied && address.is_loopback();
    const auto counted = perAddress.find(key);
    const int fromAddress = counted == perAddress.end() ? 0 : counted->second;
    // Example: with connectionsPerAddress at 4, a fifth connection from one key is closed unread.
    // A proxy's loopback address skips this cap but not the total.
    if (total >= limits.maxConnections || (!proxy && fromAddress >= limits.connectionsPerAddress)) {
        socket.close(error);
        return;
    }
    socket.set_option(tcp::no_delay(true), error);
    std::shared_ptr<ConnectionBase> connection;
    if (ssl) {
        connection = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
            *this, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *ssl), peer, key);
    } else {
        connection
            = std::make_shared<Connection<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), peer, key);
    }
    // Registered before run, so beginStop reaches the connection even while its handshake or first
    // read is under way.
    live.emplace(connection->id(), connection);
    connection->run();
}

void WebServer::Engine::beginStop()
{
    stopping = true;
    beast::error_code ignored;
    acceptor->close(ignored);
    acceptRetry->cancel();
    // Each connection is locked into a strong pointer first, because stopNow may end a connection
    // whose destruction erases it from live mid-loop.
    std::vector<std::shared_ptr<ConnectionBase>> connections;
    for (const auto& [id, weak] : live) {
        if (auto connection = weak.lock())
            connections.push_back(connection);
    }
    for (const auto& connection : connections)
        connection->stopNow();
}

void WebServer::Engine::callApi(const ApiCall& call, const std::shared_ptr<ConnectionBase>& connection)
{
    // Held by id until answer erases it, or until the engine clears waiting when destroyed.
    waiting.emplace(connection->id(), connection);
    // The answer comes back into the loop, and whoever still waits gets it. A reply after
    // the server has gone (a list page read after a stop) finds no engine and is dropped.
    const std::weak_ptr<Engine> engine = weak_from_this();
    // The weak handle is shared, so every copy of reply refers to one connection without extending
    // its life.
    const auto handle = std::make_shared<std::weak_ptr<ConnectionBase>>(connection);
    const ApiReply reply = [engine, handle](const ApiAnswer& answer) {
        const std::shared_ptr<Engine> alive = engine.lock();
        if (!alive)
            return;
        // The loop runs only while the engine lives: the plain pointer in it is safe.
        Engine* loop = alive.get();
        // The reply may come on any thread; the answer is built and written only in the loop.
        asio::post(*alive->io, [loop, handle, answer] {
            if (auto pending = handle->lock())
                pending->answer(loop->door->apiAnswered(answer));
        });
    };
    WebServer* server = owner;
    // Queued onto the owner's thread, where the program's api handler runs.
    QMetaObject::invokeMethod(
        server, [server, call, reply] { server->m_setup.api(call, reply); }, Qt::QueuedConnection);
}

void WebServer::Engine::checkPassword(const DoorStep& step, const std::shared_ptr<ConnectionBase>& held)
{
    // When too many checks are already queued or running, the request is answered with 503 at once
    // instead of lengthening the queue.
    if (passwordChecks >= MaxPasswordChecks)
        return held->answer(door->refusal(503, QStringLiteral("正在核对其他登录，请稍后再试")));
    ++passwordChecks;
    waiting.emplace(held->id(), held);
    const std::weak_ptr<ConnectionBase> connection = held;
    asio::io_context* loop = &*io;
    // The pool has one thread, so checks run one after another, off the loop. stop() waits for the
    // pool before it releases the engine these captures point into.
    checker.start([this, loop, step, connection] {
        const bool right = WebPassword::verify(step.storedHash, step.password);
        asio::post(*loop, [this, step, connection, right] {
            --passwordChecks;
            if (auto pending = connection.lock())
                pending->answer(door->passwordChecked(step, right));
        });
    });
}

WebServer::WebServer(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
{ }

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start(QString* why)
{
    // Everything is set up and checked before the thread starts; an early return drops the engine
    // with nothing running.
    auto engine = std::make_shared<Engine>();
    engine->owner = this;
    engine->limits = m_setup.limits;
    // Giving server names means a reverse proxy is expected in front, which lifts the per-address
    // cap for loopback clients in admit.
    engine->proxied = !m_setup.serverNames.isEmpty();
    engine->checker.setMaxThreadCount(1);
    engine->checker.setExpiryTimeout(5000);
    // Giving either file asks for TLS, and then both are required.
    m_tls = !m_setup.certFile.isEmpty() || !m_setup.keyFile.isEmpty();
    if (m_tls) {
        if (m_setup.certFile.isEmpty() || m_setup.keyFile.isEmpty()) {
            *why = QStringLiteral("--tls-cert 和 --tls-key 需要一起给出");
            return false;
        }
        engine->ssl.emplace(asio::ssl::context::tls_server);
        // Only TLS 1.2 and newer: every older protocol version is switched off.
        engine->ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        beast::error_code certError;
        beast::error_code keyError;
        engine->ssl->use_certificate_chain_file(QFile::encodeName(m_setup.certFile).toStdString(), certError);
        engine->ssl->use_private_key_file(
            QFile::encodeName(m_setup.keyFile).toStdString(), asio::ssl::context::pem, keyError);
        if (certError || keyError) {
            *why = QStringLiteral("证书或私钥无法读取：") + m_setup.certFile + QStringLiteral("，") + m_setup.keyFile;
            return false;
        }
    }
    engine->io.emplace(1);
    engine->acceptor.emplace(*engine->io);
    engine->acceptRetry.emplace(*engine->io);
    beast::error_code error;
    // "localhost" is bound as IPv4 loopback, since make_address takes only numeric addresses.
    const QString host = m_setup.host == u"localhost" ? QStringLiteral("127.0.0.1") : m_setup.host;
    const asio::ip::address address = asio::ip::make_address(host.toStdString(), error);
    const tcp::endpoint endpoint(address, m_setup.port);
    if (!error)
        engine->acceptor->open(endpoint.protocol(), error);
    if (!error) {
        KeepSocketFromChildren(std::intptr_t(engine->acceptor->native_handle()));
        engine->acceptor->set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error)
        engine->acceptor->bind(endpoint, error);
    if (!error)
        engine->acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        *why = m_setup.port == 0
            ? QStringLiteral("无法在 %1 上监听").arg(m_setup.host)
            : QStringLiteral("无法在 %1:%2 上监听（端口被占用或地址不属于本机）").arg(m_setup.host).arg(m_setup.port);
        return false;
    }
    // With port 0 the system picks a free port; the real one is read back here and given to the
    // door.
    m_port = engine->acceptor->local_endpoint().port();

    WebDoor::Setup door;
    door.listenHost = m_setup.host;
    door.port = m_port;
    door.tls = m_tls;
    door.serverNames = m_setup.serverNames;
    door.now = m_setup.now;
    door.openWithoutPassword = m_setup.openWithoutPassword;
    door.readPassword = m_setup.readPassword;
    // The door logs from the loop thread; each line is queued to the owner's thread before it
    // reaches the setup's log.
    door.log = [this](const QString& line) {
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                if (m_setup.log)
                    m_setup.log(line);
            },
            Qt::QueuedConnection);
    };
    engine->door = std::make_unique<WebDoor>(door);
    // The first accept is queued before the thread starts and runs once the loop does.
    engine->accept();
    Engine* loop = engine.get();
    engine->thread = std::thread([loop] {
        loop->io->run();
        loop->ended.set_value();
    });
    m_engine = std::move(engine);
    return true;
}

void WebServer::stop()
{
    if (!m_engine)
        return;
    Engine* engine = m_engine.get();
    if (engine->thread.joinable()) {
        std::future<void> ended = engine->ended.get_future();
        // beginStop runs on the loop thread, where the engine's state is touched; this thread only
        // waits.
        asio::post(*engine->io, [engine] { engine->beginStop(); });
        // Answers already on their way get a moment; then the loop stops regardless: with the
        // run's own second of grace, SIGTERM ends the program within two seconds.
        if (ended.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
            engine->io->stop();
        engine->thread.join();
    }
    // Checks not yet started are dropped, and a running one is waited for, before the engine that
    // its task captures is destroyed.
    engine->checker.clear();
    engine->checker.waitForDone();
    m_engine.reset();
}
