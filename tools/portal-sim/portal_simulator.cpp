/*
 * A loopback HTTP server that plays a property portal for tests: sign-in pages, listing pages, a
 * refresh action, a picture code and a chat robot endpoint. Every connection is read through
 * WireStream, so each request is recorded with its raw request line and header lines, and an
 * answer can be broken on purpose. Every request goes to State::handle. It records the request,
 * applies the configured delay and fault, then routes on the lower-cased path while holding
 * State's mutex. The PortalSimulator setters change State under that same mutex, or through
 * atomics. Waits use stopSignal, so stop() can end them. Thread-local t_connection and t_refreshed
 * carry each request's connection and refreshed listing between the server and the handler.
 */
#include "portal_simulator.h"

#include "core/base/gbk.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One connection as the server reads it: every byte handed to the HTTP library is kept
// until the request it belongs to is recorded, so the simulator sees the request line
// and the header lines exactly as the client sent them. The answer can be broken on
// purpose (fault), which the library sees as a failed write.
class WireStream final : public httplib::Stream
{
public:
    // The server's timeouts arrive in seconds and are kept in milliseconds, because poll takes
    // milliseconds.
    WireStream(socket_t sock, time_t readSeconds, time_t writeSeconds)
        : m_sock(sock)
        , m_readMs(int(readSeconds * 1000))
        , m_writeMs(int(writeSeconds * 1000))
    { }

    bool is_readable() const override
    {
        // Bytes already buffered count as readable, without touching the socket.
        return m_pos < m_buffer.size() || ready(POLLIN, m_readMs);
    }
    bool is_writable() const override
    {
        return ready(POLLOUT, m_writeMs);
    }
    ssize_t read(char* ptr, size_t size) override
    {
        // The buffer is refilled only once it is empty, with at most 4096 bytes per recv. On end
        // of stream or an error the buffer is left empty, and recv's result is passed through as
        // is.
        if (m_pos == m_buffer.size()) {
            if (!ready(POLLIN, m_readMs))
                return -1;
            m_buffer.resize(4096);
            ssize_t got = 0;
            do {
                got = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            } while (got < 0 && errno == EINTR);
            m_pos = 0;
            m_buffer.resize(got > 0 ? size_t(got) : 0);
            if (got <= 0)
                return got;
        }
        const size_t n = std::min(size, m_buffer.size() - m_pos);
        std::memcpy(ptr, m_buffer.data() + m_pos, n);
        // Every byte the library takes is also appended to m_consumed. record() later splits those
        // bytes into the request line and the header lines.
        m_consumed.append(ptr, qsizetype(n));
        m_pos += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        // Garbage sends its bytes once per connection, before the first real write. Like the other
        // faults, it then reports failure, so nothing of the real answer goes out.
        if (fault == AnswerFault::Garbage && !m_garbageSent) {
            m_garbageSent = true;
            static const char garbage[] = "\x01\x7f\xfe garbage \xff\r\n\r\n";
            sendAll(garbage, sizeof(garbage) - 1);
        }
        if (fault != AnswerFault::None)
            return -1;
        return sendAll(ptr, size) ? ssize_t(size) : -1;
    }
    // Both address queries report IPv4 only. For any other family, ip and port are left as they
    // were.
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override
    {
        return m_sock;
    }

    // Waits for the next request of a kept-alive connection; false when the client has
    // gone, the wait is over or the server stops.
    bool nextRequest(time_t keepAliveSeconds, const std::atomic<socket_t>& server) const
    {
        // Bytes still buffered from a pipelined request start the next request at once.
        if (m_pos < m_buffer.size())
            return true;
        // Polls in 10 ms steps so that a stopped server is seen quickly. With a one-second
        // keep-alive, that is at most 100 polls.
        for (time_t waited = 0; waited < keepAliveSeconds * 1000; waited += 10) {
            if (server == INVALID_SOCKET)
                return false;
            pollfd p { m_sock, POLLIN, 0 };
            const int n = ::poll(&p, 1, 10);
            // Any event ends the wait. Data or a hangup means there is something to read, which
            // process_request then finds; a poll error means the client is treated as gone.
            if (n != 0)
                return n > 0;
        }
        return false;
    }

    // The bytes read since the last call: one request, head and body.
    QByteArray takeConsumed()
    {
        // Leaves m_consumed empty, so the next request's bytes are collected from a fresh start.
        return std::exchange(m_consumed, QByteArray());
    }

    // Whether the client has closed its end (or reset it): an answer would reach nobody.
    bool clientGone() const
    {
        // A zero timeout makes this a check, never a wait.
        pollfd p { m_sock, short(POLLIN | POLLRDHUP), 0 };
        if (::poll(&p, 1, 0) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR | POLLRDHUP))
            return true;
        char byte = 0;
        // A socket that is readable without a hangup flag can still mean an orderly close. A peek
        // that returns 0 bytes means the client has ended its side. Pending data is left in place
        // for the next read.
        return ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // breakAnswer sets this for the current request. After each request, process_and_close_socket
    // reads it to decide how the connection ends.
    AnswerFault fault = AnswerFault::None;

private:
    bool ready(short events, int timeoutMs) const
    {
        pollfd p { m_sock, events, 0 };
        int n = 0;
        do {
            n = ::poll(&p, 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }
    // Loops until every byte is out, waiting for the socket to be writable before each send. A
    // timeout, a closed socket or an error gives false.
    bool sendAll(const char* ptr, size_t size) const
    {
        size_t sent = 0;
        while (sent < size) {
            if (!ready(POLLOUT, m_writeMs))
                return false;
            const ssize_t n = ::send(m_sock, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_in addr {};
        socklen_t length = sizeof(addr);
        if (query(m_sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || addr.sin_family != AF_INET)
            return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(addr.sin_port);
    }

    socket_t m_sock;
    int m_readMs;
    int m_writeMs;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    QByteArray m_consumed;
    bool m_garbageSent = false;
};

// The connection whose request the handler on this thread is answering.
thread_local WireStream* t_connection = nullptr;
// The listing that the request on this thread refreshed, if it did.
thread_local QString t_refreshed;

// cpp-httplib's server with its connections read through WireStream.
class WireServer final : public httplib::Server
{
public:
    // Requests read but not yet answered in full (the answer written or broken), and
    // connections taken and not yet closed.
    WireServer(std::atomic<int>& inFlight, std::atomic<int>& open)
        : m_inFlight(inFlight)
        , m_open(open)
    { }

private:
    std::atomic<int>& m_inFlight;
    std::atomic<int>& m_open;

    // Replaces the library's per-connection loop so that every request is read through a
    // WireStream. t_connection lets the handler running on this thread reach that stream.
    bool process_and_close_socket(socket_t sock) override
    {
        ++m_open;
        WireStream stream(sock, read_timeout_sec_, write_timeout_sec_);
        t_connection = &stream;
        bool ok = false;
        // left counts down from the keep-alive limit. When it reaches 1, process_request is told
        // this is the last request, so its answer closes the connection.
        for (size_t left = keep_alive_max_count_; left > 0 && stream.nextRequest(keep_alive_timeout_sec_, svr_sock_);
             --left) {
            bool closed = false;
            // inFlight spans reading the request and writing or breaking its answer, so a test can
            // wait for it to drop to zero.
            ++m_inFlight;
            ok = process_request(stream, left == 1, closed, nullptr);
            --m_inFlight;
            // The connection ends after a broken answer, a failed request, or a request that asked
            // to close.
            if (!ok || closed || stream.fault != AnswerFault::None)
                break;
        }
        t_connection = nullptr;
        // Reset sets SO_LINGER with a zero timeout before closing. Every other ending shuts down
        // both directions first.
        if (stream.fault == AnswerFault::Reset) {
            // No lingering: close() sends a reset instead of an orderly end.
            linger hard { 1, 0 };
            setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        } else {
            ::shutdown(sock, SHUT_RDWR);
        }
        ::close(sock);
        // The open count covers each connection from the moment it is taken until it is closed,
        // including idle kept-alive ones.
        --m_open;
        return ok;
    }
};

// A host that takes every connection and never answers, as a blocked advertisement or
// statistics host does: whatever a page loads from it stays loading.
class SilentHost
{
public:
    ~SilentHost()
    {
        stop();
    }

    // Listens on an ephemeral loopback port. Calling start() again while the host is running
    // changes nothing.
    bool start()
    {
        if (m_listener >= 0)
            return true;
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        if (sock < 0)
            return false;
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(sock, 64) != 0
            || ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ::close(sock);
            return false;
        }
        m_listener = sock;
        m_port = ntohs(addr.sin_port);
        m_stopping = false;
        // Accepts in a loop and keeps every client socket open without reading from it or writing
        // to it. The stop flag is checked every 50 ms, and the held sockets close only when the
        // thread ends.
        m_thread = std::thread([this] {
            std::vector<int> held;
            while (!m_stopping) {
                pollfd p { m_listener, POLLIN, 0 };
                if (::poll(&p, 1, 50) > 0) {
                    const int client = ::accept(m_listener, nullptr, nullptr);
                    if (client >= 0)
                        held.push_back(client);
                }
            }
            for (const int client : held)
                ::close(client);
        });
        return true;
    }

    // Joins the thread before closing the listener, so the thread never polls a closed descriptor.
    void stop()
    {
        if (m_listener < 0)
            return;
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
        m_listener = -1;
        m_port = 0;
    }

    quint16 port() const
    {
        return m_port;
    }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// Rows per list page, unless setListPageSize changes it.
constexpr int kPageSize = 20;

// dressed() and sendAction() look for this exact text to swap it for a UTF-8 meta tag.
const QString GbkMeta = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">");

// Digits as seven segments on a light ground, a 24-bit BMP: a picture any browser shows,
// made without a font.
QByteArray CodePicture(const QString& digits)
{
    // Each digit takes 14 columns plus a 4-column gap, with a 4-column margin on each side. Four
    // digits come to 8 + 4 × 18 = 80 pixels across.
    constexpr int digitWidth = 14, gap = 4, height = 24, margin = 4;
    const int width = margin * 2 + int(digits.size()) * (digitWidth + gap);
    // BMP rows are padded to a multiple of four bytes. At 80 pixels, 80 × 3 = 240 bytes stays 240;
    // at 62 pixels, 62 × 3 = 186 becomes 188.
    const int stride = (width * 3 + 3) & ~3;
    // Every pixel starts as the light ground, 0xee in all three channels.
    QByteArray pixels(stride * height, char(0xee));
    const auto dot = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        // Rows go bottom up.
        char* p = pixels.data() + (height - 1 - y) * stride + x * 3;
        // The colour bytes are stored in blue, green, red order, as in 24-bit BMP pixels.
        p[0] = char(0x80);
        p[1] = char(0x30);
        p[2] = char(0x20);
    };
    const auto bar = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                dot(x, y);
    };
    // Segments a..g of each digit.
    static const char* const segments[10]
        = { "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg" };
    // A character that is not a digit leaves a blank slot of the same width.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int d = digits.at(i).digitValue();
        if (d < 0)
            continue;
        const int x = margin + int(i) * (digitWidth + gap);
        // Rows 3, 11 and 20 are the top, middle and bottom lines, and every bar is two pixels
        // thick.
        const int top = 3, mid = 11, bottom = 20, right = x + digitWidth - 2;
        for (const char* s = segments[d]; *s; ++s) {
            // From the bars drawn: a is the top, b the upper right, c the lower right, d the
            // bottom, e the lower left, f the upper left and g the middle.
            switch (*s) {
            case 'a':
                bar(x, top, right, top + 1);
                break;
            case 'b':
                bar(right - 1, top, right, mid);
                break;
            case 'c':
                bar(right - 1, mid, right, bottom);
                break;
            case 'd':
                bar(x, bottom - 1, right, bottom);
                break;
            case 'e':
                bar(x, mid, x + 1, bottom);
                break;
            case 'f':
                bar(x, top, x + 1, mid);
                break;
            case 'g':
                bar(x, mid, right, mid + 1);
                break;
            }
        }
    }
    QByteArray bmp;
    const auto le32 = [&bmp](quint32 v) {
        for (int k = 0; k < 4; ++k)
            bmp.append(char((v >> (8 * k)) & 0xff));
    };
    const auto le16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    // A 14-byte file header and a 40-byte info header come before the pixels, 54 bytes in all,
    // which is also the pixel offset written into the header.
    bmp.append("BM");
    le32(quint32(54 + pixels.size()));
    le32(0);
    le32(54);
    le32(40);
    le32(quint32(width));
    // A positive height means the rows are stored bottom up, which the dot lambda follows.
    le32(quint32(height));
    le16(1);
    le16(24);
    le32(0);
    le32(quint32(pixels.size()));
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    return bmp + pixels;
}

// Every page carries the GBK meta tag. UTF-8 mode swaps it later, when the page is sent.
QString html(const QString& title, const QString& body)
{
    return QStringLiteral("<html><head>") + GbkMeta + QStringLiteral("<title>") + title
        + QStringLiteral("</title></head><body>") + body + QStringLiteral("</body></html>");
}

// An attribute value in double quotes that the parser gives back exactly: everything
// but letters and digits as a numeric character reference, so neither markup nor the
// page's GBK encoding can change it.
QString attributeText(const QString& text)
{
    // Only ASCII letters and digits pass through unchanged. Everything else, spaces and Chinese
    // characters included, becomes a decimal reference: "a&b" gives "a&#38;b". The text is walked
    // by code point, so a character above 16 bits still becomes a single reference.
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
            out += QChar(char16_t(c));
        else
            out += QStringLiteral("&#") + QString::number(quint32(c)) + u';';
    }
    return out;
}

QString alertPage(const QString& message)
{
    // history.back() sends the browser back to the page it came from once the alert is closed.
    return html(QStringLiteral("刷新房源"),
        QStringLiteral("<script>alert('") + message + QStringLiteral("');history.back();</script>"));
}

QString notSignedInPage()
{
    return html(
        QStringLiteral("请先登录"), QStringLiteral("<p>请先登录！</p><p><a href=\"/login.aspx\">经纪人登录</a></p>"));
}

void addSetCookie(httplib::Response& res, const QString& cookie)
{
    res.set_header("Set-Cookie", cookie.toStdString());
}

// '+' becomes a space before percent-decoding, so an encoded %2B still yields a literal plus. The
// decoded bytes are read as UTF-8.
QString decodeComponent(const std::string& raw)
{
    QByteArray bytes = QByteArray::fromStdString(raw);
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Form fields come in the page's encoding (GBK or UTF-8), percent-encoded.
QMap<QString, QString> formFields(const std::string& body, bool utf8)
{
    // Follows the same '+' rule as decodeComponent, and decodes as GBK or UTF-8 according to the
    // page setting. A pair with no '=' gets an empty value, and a repeated key keeps its last
    // value.
    const auto decode = [utf8](const QByteArray& bytes) { return utf8 ? QString::fromUtf8(bytes) : FromGbk(bytes); };
    QMap<QString, QString> fields;
    const QList<QByteArray> pairs = QByteArray::fromStdString(body).split('&');
    for (const QByteArray& pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(decode(QByteArray::fromPercentEncoding(key)), decode(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

QMap<QString, QString> parseCookies(const std::string& header)
{
    QMap<QString, QString> cookies;
    // Parts without '=', or with an empty name, are dropped. A repeated name keeps its last value.
    const QStringList parts = QString::fromStdString(header).split(u';');
    for (const QString& part : parts) {
        const QString item = part.trimmed();
        const qsizetype eq = item.indexOf(u'=');
        if (eq > 0)
            cookies.insert(item.left(eq), item.mid(eq + 1));
    }
    return cookies;
}

// A title depends only on the row index. Index 3 gives the fourth estate, 4 rooms, 2 halls and 45
// + 21 = 66 square metres.
QString listingTitle(int index, bool rent)
{
    static const char16_t* const estates[]
        = { u"阳光花园", u"翠湖苑", u"金桂小区", u"滨江一号", u"东方明珠城", u"和平里", u"锦绣家园", u"紫荆公寓" };
    const QString estate = QString::fromUtf16(estates[index % 8]);
    const int rooms = 1 + index % 4;
    const int area = 45 + (index * 7) % 90;
    return estate
        + QStringLiteral(" %1室%2厅 %3平米 %4")
              .arg(rooms)
              .arg(1 + index % 2)
              .arg(area)
              .arg(rent ? QStringLiteral("出租") : QStringLiteral("出售"));
}

} // namespace

QString PortalRequest::header(const QString& name) const
{
    // Names compare case-insensitively, and the first match in received order wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString PortalRequest::queryItem(const QString& key) const
{
    // Compares the raw name as it appears; only the value is decoded.
    const QStringList pairs = query.split(u'&');
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString name = eq < 0 ? pair : pair.left(eq);
        if (name == key)
            return eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1).toStdString());
    }
    return {};
}

// All request handling and most setters share this mutex. The atomics are read without it by code
// that must not block on it.
struct PortalSimulator::State
{
    mutable std::mutex mutex;
    QList<PortalAccount> accounts;
    // A sign-in: its account and when it began.
    struct SignIn
    {
        QString user;
        QDateTime began;
    };
    // Tokens never expire on their own. sessionMinutes is checked whenever a request presents one.
    QMap<QString, SignIn> tokens; // sign-in token -> sign-in
    int sessionMinutes = 0; // 0: sign-ins last until signed out
    bool endSignInsAtOnce = false;
    bool captcha = false;
    // The code each picture showed, by the client's CheckCodeKey cookie; used once.
    QHash<QString, QString> pictureCodes;
    // The code most recently drawn for any client, for tests that need to type it in.
    QString lastPictureCode;
    // Counts successful refreshes down. When the count reaches 0, every token is cleared.
    int refreshesBeforeSignOut = 0;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::atomic<int> inFlight { 0 };
    std::atomic<int> connectionsOpen { 0 };
    // Maps a listing to the number of refusals left and the alert text to show.
    QMap<QString, QPair<int, QString>> failures;
    // Maps a listing to the number of refreshes allowed per day and the alert text shown once that
    // is reached.
    QMap<QString, QPair<int, QString>> dailyLimits;
    // Keyed by listing and by the day that today() returned, so moving the date source to another
    // day starts a fresh count.
    QMap<QPair<QString, QDate>, int> refreshesByDay;
    QMap<QString, int> refreshes;
    // Refreshes that succeeded, but whose client had gone before the answer could reach it.
    QList<UnheardRefresh> unheard;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    QList<PortalRequest> requests;
    QStringList robotMessages;
    QList<QPair<QString, QString>> extraHeaders;
    QList<SimulatedCheckBox> listBoxes;
    // Waited before every answer. lateMs, by contrast, is waited after the handler.
    std::atomic<int> delayMs { 0 };
    std::atomic<int> lateMs { 0 };
    // The number of refreshes left before lateMs becomes lateAfterMs.
    int refreshesBeforeLate = 0;
    int lateAfterMs = 0;
    std::atomic<int> signInDelayMs { 0 };
    bool refusedByAlert = false;
    bool signInExtras = false;
    bool scriptedSubmit = false;
    std::atomic<AnswerFault> fault { AnswerFault::None };
    // When recording is off, requests are still taken from the wire so the next one starts clean,
    // but nothing is kept.
    std::atomic<bool> recording { true };
    bool stalling = false;
    SilentHost silentHost;
    QString accountBoxType = QStringLiteral("text");
    bool signInRedirect = false;
    bool utf8 = false;
    int pageSize = kPageSize;
    // Tickets are single-use: the agent host's sso step takes each one out.
    QMap<QString, QString> tickets; // passport ticket -> user
    // Seeded from the system, so tokens, tickets and picture codes differ from run to run.
    std::mt19937_64 random { std::random_device {}() };

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> stopping { false };
    // Wakes every wait that must end on stop: the response delay, late answers, the slow sign-in
    // page and the Silent fault.
    std::condition_variable stopSignal;
    quint16 port = 0;

    void handle(const httplib::Request& req, httplib::Response& res);
    void record(const httplib::Request& req);
    void waitDelay();
    // Breaks the answer as the fault says; false when the request is to be answered.
    bool breakAnswer(const httplib::Request& req, httplib::Response& res);
    // The signed-in account of a request; nullptr when nobody is signed in.
    const PortalAccount* signedIn(const QMap<QString, QString>& cookies) const;
    QString newToken(const QString& user);
    QString listPage(const PortalAccount& account, bool rent, int page) const;
    QString boxPage() const;
    QString refresh(const PortalAccount& account, const QString& listingId, const QString& agentId);
    // The page as this portal serves it: charset and the never-answering frames.
    QString dressed(const QString& page, bool addedOnLoad) const;
    void setSignInCookies(httplib::Response& res, const QString& user, const QString& attributes);
};

// In UTF-8 mode the GBK meta tag is swapped first. The stalling frames go just before the last
// </body>; a page without one is returned without them.
QString PortalSimulator::State::dressed(const QString& page, bool addedOnLoad) const
{
    QString out = page;
    if (utf8)
        out.replace(GbkMeta, QStringLiteral("<meta charset=\"utf-8\">"));
    const qsizetype end = out.lastIndexOf(QStringLiteral("</body>"));
    if (!stalling || end < 0)
        return out;
    const QString silent = QStringLiteral("http://127.0.0.1:") + QString::number(silentHost.port());
    QString stall;
    // Pages that add the frames on load have their load event fire before the never-answering
    // requests begin. Pages that carry them in their markup never finish loading.
    if (addedOnLoad) {
        stall = QStringLiteral("<script>window.addEventListener('load', function () {"
                               "  var f = document.createElement('iframe'); f.width = 1; f.height = 1;"
                               "  f.src = '%1/stat/frame.html'; document.body.appendChild(f);"
                               "  var s = document.createElement('script'); s.src = '%1/stat/count.js';"
                               "  document.body.appendChild(s);"
                               "});</script>")
                    .arg(silent);
    } else {
        stall = QStringLiteral("<iframe src=\"%1/ad/banner.html\" width=\"1\" height=\"1\"></iframe>"
                               "<script async src=\"%1/ad/show.js\"></script>")
                    .arg(silent);
    }
    out.insert(end, stall);
    return out;
}

void PortalSimulator::State::setSignInCookies(httplib::Response& res, const QString& user, const QString& attributes)
{
    // The persistent cookie expires 30 days ahead. The date is formatted in the C locale, so day
    // and month names come out in English as the cookie date format needs.
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(30);
    const QString expires = QLocale::c().toString(expiry, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    // Each cookie gets a token of its own, both bound to the same user, and either one alone signs
    // the client in.
    addSetCookie(res,
        persistentCookieName() + u'=' + newToken(user) + QStringLiteral("; expires=") + expires
            + QStringLiteral("; path=/") + attributes);
    addSetCookie(res, sessionCookieName() + u'=' + newToken(user) + QStringLiteral("; path=/; HttpOnly") + attributes);
}

void PortalSimulator::State::record(const httplib::Request& req)
{
    // With recording off, the consumed bytes are still taken, so the next recorded request does
    // not start with this one's bytes.
    if (!recording) {
        if (t_connection)
            t_connection->takeConsumed();
        return;
    }
    PortalRequest r;
    r.method = QString::fromStdString(req.method);
    const std::string& target = req.target;
    // The target is split at its first '?'. Path and query are kept undecoded.
    const auto q = target.find('?');
    r.path = QString::fromStdString(target.substr(0, q));
    r.query = q == std::string::npos ? QString() : QString::fromStdString(target.substr(q + 1));
    r.host = QString::fromStdString(req.get_header_value("Host"));
    r.cookies = parseCookies(req.get_header_value("Cookie"));
    for (const auto& [name, value] : req.headers)
        r.headers.append({ QString::fromStdString(name), QString::fromStdString(value) });
    r.body = QByteArray::fromStdString(req.body);
    r.clientPort = quint16(req.remote_port);
    if (t_connection) {
        const QByteArray wire = t_connection->takeConsumed();
        // The captured bytes hold both head and body, and only the head is split into lines.
        // Without a blank line, the whole capture is treated as the head.
        const qsizetype headEnd = wire.indexOf("\r\n\r\n");
        QList<QByteArray> lines = wire.left(headEnd < 0 ? wire.size() : headEnd).split('\n');
        for (QByteArray& line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
        r.requestLine = lines.isEmpty() ? QByteArray() : lines.takeFirst();
        const qsizetype first = r.requestLine.indexOf(' ');
        const qsizetype last = r.requestLine.lastIndexOf(' ');
        // The target is whatever lies between the first and last space: "GET /a?b=1 HTTP/1.1"
        // gives "/a?b=1". A line with fewer than two spaces gives an empty target.
        r.target = first < last ? r.requestLine.mid(first + 1, last - first - 1) : QByteArray();
        r.headerLines = lines;
    }
    // The lock is taken only for the append, after all the parsing is done.
    std::lock_guard lock(mutex);
    requests.append(std::move(r));
}

void PortalSimulator::State::waitDelay()
{
    const int ms = delayMs.load();
    if (ms <= 0)
        return;
    // A slow answer must not hold up stop(): the wait ends early when the server stops.
    std::unique_lock lock(mutex);
    // stop() sets stopping under this mutex and then notifies, so the predicate cannot miss the
    // change.
    stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

const PortalAccount* PortalSimulator::State::signedIn(const QMap<QString, QString>& cookies) const
{
    // The persistent cookie is tried before the session cookie. A token that is unknown, expired,
    // or bound to an account no longer listed falls through to the next cookie.
    for (const QString& name : { persistentCookieName(), sessionCookieName() }) {
        const auto token = tokens.constFind(cookies.value(name));
        if (token == tokens.constEnd())
            continue;
        // A sign-in ends after sessionMinutes whole minutes. With 30, one that began at 10:00
        // fails from 10:30:00 on, once 1800 seconds have passed.
        if (sessionMinutes > 0 && token->began.secsTo(now()) >= qint64(sessionMinutes) * 60)
            continue;
        // The returned pointer points into accounts. It stays valid only while the list is not
        // replaced, and handle holds the mutex that setAccounts also takes.
        for (const PortalAccount& account : accounts) {
            if (account.user == token->user)
                return &account;
        }
    }
    return nullptr;
}

QString PortalSimulator::State::newToken(const QString& user)
{
    // 64 random bits written as 16 upper-case hex digits, padded on the left with zeros.
    const QString token = QString::number(random(), 16).rightJustified(16, u'0').toUpper();
    // A portal that ends each sign-in at once hands out tokens it does not know.
    if (!endSignInsAtOnce)
        tokens.insert(token, SignIn { user, now() });
    return token;
}

QString PortalSimulator::State::listPage(const PortalAccount& account, bool rent, int page) const
{
    const QStringList& ids = rent ? account.rentIds : account.saleIds;
    const QString type = rent ? QStringLiteral("cz") : QStringLiteral("cs");
    // The page count rounds up and is at least one. With 45 listings at 20 a page there are 3
    // pages, and the third shows rows 40 to 44. An empty list still shows page 1.
    const int pages = std::max<int>(1, int((ids.size() + pageSize - 1) / pageSize));
    // A page number out of range shows the nearest page that exists.
    page = std::clamp(page, 1, pages);
    QString body = QStringLiteral("<h2>") + (rent ? QStringLiteral("出租房源") : QStringLiteral("出售房源"))
        + QStringLiteral("</h2><p><a href=\"/magent/house/houselist.aspx?businesstype=cs\">出售房源</a> | "
                         "<a href=\"/magent/house/houselist.aspx?businesstype=cz\">出租房源</a> | "
                         "<a href=\"/magent/logout.aspx\">退出登录</a></p>"
                         "<table border=1><tr><th><input type=checkbox name=checkall "
                         "id=checkall>全选</th><th>房源编号</th><th>标题</th></tr>");
    for (int i = (page - 1) * pageSize; i < std::min<int>(int(ids.size()), page * pageSize); ++i) {
        body += QStringLiteral("<tr><td><input type=checkbox name=selectitem value=") + ids.at(i)
            + QStringLiteral("></td><td>") + ids.at(i) + QStringLiteral("</td><td>") + listingTitle(i, rent)
            + QStringLiteral("</td></tr>");
    }
    body += QStringLiteral("</table><p>共 %1 条 第 %2/%3 页 ").arg(ids.size()).arg(page).arg(pages);
    // Every page number is a link, except the current one, which is shown in brackets.
    for (int p = 1; p <= pages; ++p) {
        if (p == page)
            body += QStringLiteral("[%1] ").arg(p);
        else
            body += QStringLiteral("<a href=\"/magent/house/houselist.aspx?businesstype=%1&page=%2\">%2</a> ")
                        .arg(type)
                        .arg(p);
    }
    body += QStringLiteral("</p>");
    return html(QStringLiteral("房源管理"), body);
}

QString PortalSimulator::State::boxPage() const
{
    QString body = QStringLiteral("<h2>房源</h2><table border=1>");
    // Names and values go through attributeText, so any text a test sets reaches the browser's
    // parser unchanged.
    for (const SimulatedCheckBox& box : listBoxes) {
        body += QStringLiteral("<tr><td><input type=\"checkbox\" name=\"") + attributeText(box.name)
            + QStringLiteral("\" value=\"") + attributeText(box.value) + u'"'
            + (box.checked ? QStringLiteral(" checked") : QString()) + QStringLiteral("></td></tr>");
    }
    body += QStringLiteral("</table>");
    return html(QStringLiteral("房源管理"), body);
}

// The checks run in this order: unknown listing, another agent's id, a pending forced failure,
// then the day's limit. Only a refresh that passes all of them is counted.
QString PortalSimulator::State::refresh(const PortalAccount& account, const QString& listingId, const QString& agentId)
{
    if (!account.saleIds.contains(listingId) && !account.rentIds.contains(listingId))
        return alertPage(QStringLiteral("房源不存在或已删除！"));
    if (agentId != account.agentId)
        return alertPage(QStringLiteral("您无权刷新该房源！"));
    // Each forced failure uses up one of its count. failFirstRefreshes(id, 2, …) refuses the first
    // two attempts, and later ones go through.
    if (auto failure = failures.find(listingId); failure != failures.end() && failure->first > 0) {
        --failure->first;
        return alertPage(failure->second);
    }
    const QPair<QString, QDate> dayKey { listingId, today() };
    // With a limit of 3, the fourth refresh of the same day is refused. Refused attempts are not
    // counted.
    if (auto limit = dailyLimits.constFind(listingId);
        limit != dailyLimits.constEnd() && refreshesByDay.value(dayKey) >= limit->first)
        return alertPage(limit->second);
    ++refreshesByDay[dayKey];
    ++refreshes[listingId];
    // Tells the handler which listing this request refreshed, for the unheard-refresh check.
    t_refreshed = listingId;
    // The countdown applies to successful refreshes only. With 2, the second refresh is still
    // answered as a success, but every sign-in is gone by the next request.
    if (refreshesBeforeSignOut > 0 && --refreshesBeforeSignOut == 0)
        tokens.clear();
    // Late answers begin with the request after this one, because the handler read lateMs before
    // calling handle.
    if (refreshesBeforeLate > 0 && --refreshesBeforeLate == 0)
        lateMs = lateAfterMs;
    return alertPage(QStringLiteral("刷新成功！"));
}

bool PortalSimulator::State::breakAnswer(const httplib::Request& req, httplib::Response& res)
{
    const AnswerFault how = fault.load();
    switch (how) {
    case AnswerFault::None:
        return false;
    case AnswerFault::ServerError: {
        res.status = 500;
        res.set_content(
            ToGbk(html(QStringLiteral("服务器错误"), QStringLiteral("<h1>500 服务器内部错误</h1>"))).toStdString(),
            "text/html; charset=gbk");
        return true;
    }
    // A 200 answer with a content type and no body.
    case AnswerFault::EmptyPage:
        res.status = 200;
        res.set_header("Content-Type", "text/html; charset=gbk");
        return true;
    // These three faults only mark the connection. The stream's write then fails, and the server
    // closes or resets the connection as the fault says.
    case AnswerFault::Garbage:
    case AnswerFault::Reset:
    case AnswerFault::CloseWithoutAnswer:
        if (t_connection)
            t_connection->fault = how;
        return true;
    case AnswerFault::Silent: {
        // Until the server stops or answers again: a portal that comes back is not held
        // up by the requests it swallowed meanwhile.
        std::unique_lock lock(mutex);
        // setAnswerFault notifies after changing the fault, so this wait also ends when the fault
        // changes to anything else. The handler then returns with res as it stands.
        stopSignal.wait(lock, [this] { return stopping.load() || fault.load() != AnswerFault::Silent; });
        return true;
    }
    case AnswerFault::RedirectLoop:
        // Redirects to the very target that was requested, so a client that follows redirects
        // never arrives anywhere.
        res.set_redirect(req.target, 302);
        return true;
    }
    return false;
}

void PortalSimulator::State::handle(const httplib::Request& req, httplib::Response& res)
{
    // Recording and the delay come before the fault, so broken and swallowed requests are still
    // recorded and still delayed.
    record(req);
    waitDelay();
    if (stopping || breakAnswer(req, res))
        return;

    // Routing uses the lower-cased path, so "/Login.aspx" and "/login.aspx" reach the same page.
    const QString path = QString::fromStdString(req.path).toLower();
    const QMap<QString, QString> cookies = parseCookies(req.get_header_value("Cookie"));
    auto param = [&req](const char* key) { return QString::fromStdString(req.get_param_value(key)); };
    auto sendBytes = [&res](const QByteArray& page, const char* type, int status) {
        res.status = status;
        // Through a provider of known length the page goes out uncompressed, as the
        // portal sends its dynamic pages (set_content would compress for any client
        // that accepts it).
        auto bytes = std::make_shared<QByteArray>(page);
        // The shared pointer keeps the bytes alive for as long as the library holds on to the
        // provider.
        res.set_content_provider(
            size_t(bytes->size()), type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(bytes->constData() + offset, length);
            });
    };
    // Pages for the browser; the sign-in page and the list pages add their never-answering
    // frames in their load handler, the others carry them.
    const bool addsOnLoad = path == u"/login.aspx" || path == u"/magent/house/houselist.aspx";
    auto send = [&, this](const QString& page, int status = 200) {
        const QString text = dressed(page, addsOnLoad);
        if (utf8)
            sendBytes(text.toUtf8(), "text/html; charset=utf-8", status);
        else
            sendBytes(ToGbk(text), "text/html; charset=gbk", status);
    };
    // The refresh action's answer: a page of its own, in the site's encoding.
    auto sendAction = [&, this](const QString& page) {
        // The action's answer never gets the stalling frames, only the charset swap.
        QString text = page;
        if (utf8) {
            text.replace(GbkMeta, QStringLiteral("<meta charset=\"utf-8\">"));
            sendBytes(text.toUtf8(), "text/html; charset=utf-8", 200);
        } else {
            sendBytes(ToGbk(text), "text/html; charset=gbk", 200);
        }
    };

    // From here on the mutex is held while the answer is built. The waits below that take the lock
    // release it while they wait.
    std::unique_lock lock(mutex);
    // The extra headers go on every answer that gets this far, redirects and robot replies
    // included.
    for (const auto& [name, value] : std::as_const(extraHeaders))
        res.set_header(name.toStdString(), value.toStdString());
    const PortalAccount* account = signedIn(cookies);

    // An office chat group's robot, for the demo: it takes the text message of WeCom and
    // DingTalk robots and answers as they do.
    if (path == u"/robot/send" && req.method == "POST") {
        // A missing or empty text.content is answered with an error code. Otherwise the text is
        // kept for robotMessages().
        const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const QString text
            = message.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
        if (text.isEmpty()) {
            res.set_content(R"({"errcode":40035,"errmsg":"invalid parameter"})", "application/json");
            return;
        }
        robotMessages.append(text);
        res.set_content(R"({"errcode":0,"errmsg":"ok"})", "application/json");
        return;
    }
    // For tests in another process: every sign-in ends, as at the portal's nightly maintenance.
    if (path == u"/sim/signout-all") {
        // Works with any method and without a sign-in, because it comes before the account check.
        tokens.clear();
        res.set_content("ok", "text/plain");
        return;
    }
    // A page that moved to an address with a Chinese name, written unescaped in the
    // Location in the site's own charset, as some portals send it.
    if (path == u"/sim/moved") {
        const QString to = QStringLiteral("/magent/房.aspx");
        // The Location header carries the path's raw bytes in the site's charset, without
        // percent-encoding.
        res.set_redirect((utf8 ? to.toUtf8() : ToGbk(to)).toStdString(), 302);
        return;
    }
    if (path == u"/" || path == u"/default.aspx" || path == u"/index.aspx") {
        send(html(QStringLiteral("Domora网 经纪人之家"),
            QStringLiteral("<h1>Domora网 经纪人之家</h1><p><a href=\"/login.aspx\">经纪人登录</a></p>")));
        return;
    }
    // The picture code: four random digits drawn as a picture, a new code at every fetch,
    // bound to the client by a cookie, as portals do it.
    if (path == u"/checkcode.gif") {
        // A client without a CheckCodeKey cookie gets a new key along with the picture. The key
        // then stays the same, and each new picture replaces the code stored under it.
        QString key = cookies.value(QStringLiteral("CheckCodeKey"));
        if (key.isEmpty()) {
            key = QString::number(random(), 16) + QString::number(random(), 16);
            addSetCookie(res, QStringLiteral("CheckCodeKey=") + key + QStringLiteral("; Path=/"));
        }
        // The code is zero-padded to four digits: 42 gives "0042".
        const QString code = QStringLiteral("%1").arg(random() % 10000, 4, 10, QChar(u'0'));
        pictureCodes.insert(key, code);
        lastPictureCode = code;
        sendBytes(CodePicture(code), "image/bmp", 200);
        return;
    }
    if (path == u"/login.aspx") {
        // A slow sign-in page lets the other requests through meanwhile.
        if (const int ms = signInDelayMs.load(); ms > 0)
            stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
        QString error;
        if (req.method == "POST") {
            const QMap<QString, QString> fields = formFields(req.body, utf8);
            const QString user = fields.value(QStringLiteral("username"));
            const QString password = fields.value(QStringLiteral("password"));
            const QString codeKey = cookies.value(QStringLiteral("CheckCodeKey"));
            // The stored code is taken out whatever the outcome, so each picture allows one try. A
            // wrong guess needs a fresh picture.
            const QString shownCode = pictureCodes.take(codeKey);
            // With the picture code off, this check always passes. With it on, a client that never
            // fetched a picture has no stored code and cannot sign in.
            const bool codeGiven
                = !captcha || (!shownCode.isEmpty() && fields.value(QStringLiteral("checkcode")) == shownCode);
            for (const PortalAccount& known : std::as_const(accounts)) {
                if (known.user != user || known.password != password || !codeGiven)
                    continue;
                // The ticket travels to the passport host under the name passportHost(), then back
                // to 127.0.0.1. The passport cookie's domain depends on that host name.
                if (signInRedirect) {
                    // Through the passport host and back, as single sign-on portals do.
                    const QString ticket = QString::number(random(), 16);
                    tickets.insert(ticket, user);
                    res.set_redirect(QStringLiteral("http://%1:%2/passport/sso.aspx?ticket=%3")
                                         .arg(passportHost())
                                         .arg(port)
                                         .arg(ticket)
                                         .toStdString(),
                        302);
                    return;
                }
                setSignInCookies(res, user, QString());
                res.set_redirect("/magent/default.aspx", 302);
                return;
            }
            // A wrong account, password or code gets an alert page when refusedByAlert is set;
            // otherwise the form is shown again with an error line.
            if (refusedByAlert) {
                send(
                    html(QStringLiteral("登录"), QStringLiteral("<script>alert('密码错误');history.back();</script>")));
                return;
            }
            error = QStringLiteral("<p style=\"color:red\">账号或密码错误！</p>");
        }
        QString hint;
        // The hint shows the last listed account whose user name matches one of the two demo
        // accounts.
        for (const PortalAccount& known : std::as_const(accounts)) {
            if (known.user == demoAccount().user || known.user == phoneDemoAccount().user)
                hint = QStringLiteral("<p>演示账号：") + known.user + QStringLiteral("　密码：") + known.password
                    + QStringLiteral("</p>");
        }
        const QString searchForm = signInExtras
            ? QStringLiteral("<form action=\"/search.aspx\"><input type=\"text\" name=\"q\" placeholder=\"搜索房源\">"
                             "<input type=\"submit\" value=\"搜索\"></form>")
            : QString();
        const QString hiddenBox
            = signInExtras ? QStringLiteral("<input type=\"text\" name=\"trap\" style=\"display:none\">") : QString();
        const QString newsletter = signInExtras
            ? QStringLiteral("<form action=\"/news.aspx\"><p>订阅：<input type=\"email\" name=\"mail\"></p></form>")
            : QString();
        // The account box's input type comes from setAccountBoxType, which real-site mode sets to
        // "tel".
        send(html(QStringLiteral("Domora帮登录"),
            searchForm + QStringLiteral("<h1>Domora帮 经纪人登录</h1>") + error
                + QStringLiteral("<form method=\"post\" action=\"/login.aspx\">"
                                 "<p>账号：<input type=\"")
                + accountBoxType
                + QStringLiteral("\" name=\"username\" id=\"username\"></p>"
                                 "<p>密码：<input type=\"password\" name=\"password\" id=\"password\"></p>")
                + (captcha ? QStringLiteral("<p>验证码：<input type=\"text\" name=\"checkcode\" id=\"checkcode\">"
                                            "<img alt=\"验证码\" src=\"/checkcode.gif\"></p>")
                           : QString())
                + hiddenBox
                + (scriptedSubmit ? QStringLiteral(
                       "<p><input type=\"button\" value=\"登录\" onclick=\"this.form.submit()\"></p></form>")
                                  : QStringLiteral("<p><input type=\"submit\" value=\"登录\"></p></form>"))
                + newsletter + hint));
        return;
    }
    if (path == u"/passport/sso.aspx") {
        const QString ticket = param("ticket");
        // A ticket stays valid through this step. It is used up only at the agent host's step.
        if (!tickets.contains(ticket)) {
            send(notSignedInPage());
            return;
        }
        // The passport cookie is scoped to the passport host's domain.
        addSetCookie(res,
            QStringLiteral("DomoraPassport=") + ticket + QStringLiteral("; Domain=") + passportHost()
                + QStringLiteral("; Path=/"));
        res.set_redirect(
            QStringLiteral("http://127.0.0.1:%1/magent/sso.aspx?ticket=%2").arg(port).arg(ticket).toStdString(), 302);
        return;
    }
    if (path == u"/magent/sso.aspx") {
        // take() makes each ticket good for one sign-in. An unknown or reused ticket finds an
        // empty user and gets the not-signed-in page.
        const QString user = tickets.take(param("ticket"));
        if (user.isEmpty()) {
            send(notSignedInPage());
            return;
        }
        setSignInCookies(res, user, QString());
        res.set_redirect("/magent/default.aspx", 302);
        return;
    }
    if (path == u"/magent/logout.aspx") {
        // The tokens of both cookies are forgotten, and both cookies are sent back already
        // expired.
        tokens.remove(cookies.value(persistentCookieName()));
        tokens.remove(cookies.value(sessionCookieName()));
        const QString expired = QStringLiteral("=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/");
        addSetCookie(res, persistentCookieName() + expired);
        addSetCookie(res, sessionCookieName() + expired);
        res.set_redirect("/", 302);
        return;
    }
    // Any path outside /magent/ that was not matched above is a 404, whether or not the client is
    // signed in.
    if (!path.startsWith(u"/magent/")) {
        send(html(QStringLiteral("页面不存在"), QStringLiteral("<p>页面不存在。</p>")), 404);
        return;
    }
    if (!account) {
        // The refresh action's answer stays free of stalling frames even when the client is not
        // signed in.
        if (path == u"/magent/house/houselistaction.aspx")
            sendAction(notSignedInPage());
        else
            send(notSignedInPage());
        return;
    }
    if (path == u"/magent/default.aspx" || path == u"/magent/" || path == u"/magent/index.aspx") {
        send(html(QStringLiteral("经纪人后台"),
            QStringLiteral("<iframe src=\"/magent/top.aspx\" width=\"100%\" height=\"60\"></iframe>"
                           "<p><a href=\"/magent/house/houselist.aspx?businesstype=cs\">出售房源</a> | "
                           "<a href=\"/magent/house/houselist.aspx?businesstype=cz\">出租房源</a> | "
                           "<a href=\"/magent/logout.aspx\">退出登录</a></p>")));
        return;
    }
    if (path == u"/magent/top.aspx") {
        // The agent id and user name are written into a script variable on this frame page.
        send(html(QStringLiteral("经纪人后台"),
            QStringLiteral("<script type=\"text/javascript\">var agentInfo = { AgentId: '") + account->agentId
                + QStringLiteral("', UserName: '") + account->user + QStringLiteral("' };</script><p>欢迎您，")
                + account->user + QStringLiteral(" <a href=\"/magent/logout.aspx\" target=\"_top\">退出登录</a></p>")));
        return;
    }
    if (path == u"/magent/house/houselist.aspx") {
        // Anything other than "cz", in any letter case, lists the sale listings.
        const bool rent = param("businesstype").compare(QStringLiteral("cz"), Qt::CaseInsensitive) == 0;
        // A missing or non-numeric page gives 0, which is shown as page 1.
        const int page = param("page").toInt();
        // Check boxes set by a test replace the listing table, for both sale and rent lists.
        if (!listBoxes.isEmpty())
            send(boxPage());
        else
            send(listPage(*account, rent, page > 0 ? page : 1));
        return;
    }
    if (path == u"/magent/house/houselistaction.aspx") {
        // Only the refhouse action exists. houseid and agentid are read from the request's
        // parameters.
        if (param("action").compare(QStringLiteral("refhouse"), Qt::CaseInsensitive) != 0) {
            sendAction(alertPage(QStringLiteral("未知的操作！")));
            return;
        }
        sendAction(refresh(*account, param("houseid"), param("agentid")));
        return;
    }
    send(html(QStringLiteral("页面不存在"), QStringLiteral("<p>页面不存在。</p>")), 404);
}

// The simulator starts with the demo account as its only account.
PortalSimulator::PortalSimulator()
    : d(std::make_unique<State>())
{
    d->accounts.append(demoAccount());
}

PortalSimulator::~PortalSimulator()
{
    stop();
}

bool PortalSimulator::start(quint16 port)
{
    // A second start while running keeps the current server and its port.
    if (isRunning())
        return true;
    d->stopping = false;
    d->server = std::make_unique<WireServer>(d->inFlight, d->connectionsOpen);
    // Keep-alive for as many requests as a client wants, as the real portal's front end
    // does. An idle connection is dropped after a second: stop() waits for that.
    d->server->set_keep_alive_max_count(1000000);
    d->server->set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this each answer waits for
    // the client's delayed acknowledgement (some 40 ms on loopback).
    d->server->set_tcp_nodelay(true);
    // The library's default shares the port (SO_REUSEPORT), so a second simulator on the
    // same port would silently take half of the connections. Reuse only the address.
    d->server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // All routes share this handler. It waits out late answers and notes refreshes whose client
    // had gone.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        // Late from the next request on when this one turns answers late.
        const int ms = d->lateMs.load();
        // t_refreshed is cleared for every request, because a server thread serves one connection
        // after another.
        t_refreshed.clear();
        d->handle(req, res);
        std::unique_lock lock(d->mutex);
        // The record is built before the late wait, so its time is when the refresh was done, not
        // when its answer went out.
        const UnheardRefresh done { t_refreshed, d->today(), d->now() };
        // Done, and answered late: a client that gave up waiting meanwhile never hears.
        if (ms > 0)
            d->stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return d->stopping.load(); });
        // Only a refresh that succeeded sets t_refreshed. It is listed only if its client is gone
        // by now.
        if (!done.listingId.isEmpty() && t_connection && t_connection->clientGone())
            d->unheard.append(done);
    };
    // Every path, for both GET and POST, goes to the one handler, and handle() does the routing.
    d->server->Get(".*", handler);
    d->server->Post(".*", handler);
    int bound = -1;
    // Port 0 binds any free port, and bound then holds the port the system picked.
    if (port == 0)
        bound = d->server->bind_to_any_port("127.0.0.1");
    else if (d->server->bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0) {
        d->server.reset();
        return false;
    }
    d->port = quint16(bound);
    // stop() also stops the silent host, so a restart with stalling still on must start it again
    // here.
    if (d->stalling)
        d->silentHost.start();
    // The thread gets the raw server pointer. stop() joins the thread before resetting that
    // pointer.
    d->thread = std::thread([server = d->server.get()] { server->listen_after_bind(); });
    // stop() only reaches a server that has begun listening; wait for that here so a
    // start followed at once by a stop cannot leave the thread running.
    while (!d->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void PortalSimulator::stop()
{
    if (!d->server)
        return;
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex, so a wait that checks stopping under the same mutex cannot miss the
        // notify that follows.
        d->stopping = true;
    }
    d->stopSignal.notify_all();
    // Each WireStream watches the server socket while it waits for a kept-alive connection's next
    // request, so idle connections stop waiting once the server has stopped.
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->silentHost.stop();
    // isRunning() is false from here on, so start() can bind again.
    d->server.reset();
    d->port = 0;
}

bool PortalSimulator::isRunning() const
{
    return d->server != nullptr;
}

quint16 PortalSimulator::port() const
{
    return d->port;
}

QString PortalSimulator::hostPort() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(d->port);
}

QString PortalSimulator::baseUrl() const
{
    return QStringLiteral("http://") + hostPort();
}

PortalAccount PortalSimulator::demoAccount()
{
    PortalAccount account;
    account.user = QStringLiteral("demo");
    account.password = QStringLiteral("demo123");
    account.agentId = QStringLiteral("80001");
    // This gives 45 sale ids, three list pages at 20 a page, and 25 rent ids, two pages.
    for (int i = 0; i < 45; ++i)
        account.saleIds.append(QString::number(1020301 + 37 * i));
    for (int i = 0; i < 25; ++i)
        account.rentIds.append(QString::number(20456012 + 53 * i));
    return account;
}

void PortalSimulator::setAccounts(const QList<PortalAccount>& accounts)
{
    std::lock_guard lock(d->mutex);
    d->accounts = accounts;
}

void PortalSimulator::addAccount(const PortalAccount& account)
{
    std::lock_guard lock(d->mutex);
    d->accounts.append(account);
}

void PortalSimulator::failFirstRefreshes(const QString& listingId, int count, const QString& message)
{
    std::lock_guard lock(d->mutex);
    d->failures.insert(listingId, { count, message });
}

void PortalSimulator::setResponseDelay(int milliseconds)
{
    // Stored without the mutex, and read by handle at the start of each request.
    d->delayMs = milliseconds;
}

void PortalSimulator::setLateAnswers(int milliseconds)
{
    d->lateMs = milliseconds;
}

void PortalSimulator::answerLateAfterRefreshes(int count, int milliseconds)
{
    std::lock_guard lock(d->mutex);
    // A negative count becomes 0, which makes no answer late.
    d->refreshesBeforeLate = std::max(0, count);
    d->lateAfterMs = milliseconds;
}

void PortalSimulator::setDailyRefreshLimit(const QString& listingId, int limit, const QString& message)
{
    std::lock_guard lock(d->mutex);
    d->dailyLimits.insert(listingId, { limit, message });
}

void PortalSimulator::addResponseHeader(const QString& name, const QString& value)
{
    std::lock_guard lock(d->mutex);
    d->extraHeaders.append({ name, value });
}

void PortalSimulator::setListPageBoxes(const QList<SimulatedCheckBox>& boxes)
{
    std::lock_guard lock(d->mutex);
    d->listBoxes = boxes;
}

// Notifying after the change lets requests held by the Silent fault check it again.
void PortalSimulator::setAnswerFault(AnswerFault fault)
{
    {
        std::lock_guard lock(d->mutex);
        d->fault = fault;
    }
    d->stopSignal.notify_all();
}

void PortalSimulator::setDateSource(std::function<QDate()> today)
{
    std::lock_guard lock(d->mutex);
    d->today = std::move(today);
}

// Real-site mode switches several settings at once. It also replaces the account list, so accounts
// added earlier are gone.
void PortalSimulator::setRealSite(bool on)
{
    setStallingResources(on);
    setAccountBoxType(on ? QStringLiteral("tel") : QStringLiteral("text"));
    setSignInRedirect(on);
    setUtf8Pages(on);
    setListPageSize(on ? 2000 : kPageSize);
    setResponseDelay(on ? 3000 : 0);
    setAccounts({ on ? phoneDemoAccount() : demoAccount() });
}

// Turning this off leaves the silent host running; pages simply stop pointing at it.
void PortalSimulator::setStallingResources(bool on)
{
    std::lock_guard lock(d->mutex);
    d->stalling = on;
    if (on)
        d->silentHost.start();
}

quint16 PortalSimulator::stalledPort() const
{
    std::lock_guard lock(d->mutex);
    return d->silentHost.port();
}

void PortalSimulator::setAccountBoxType(const QString& type)
{
    std::lock_guard lock(d->mutex);
    d->accountBoxType = type;
}

void PortalSimulator::setSignInRedirect(bool on)
{
    std::lock_guard lock(d->mutex);
    d->signInRedirect = on;
}

void PortalSimulator::setSessionMinutes(int minutes)
{
    std::lock_guard lock(d->mutex);
    // Zero, or any negative value, means sign-ins never expire.
    d->sessionMinutes = std::max(0, minutes);
}

void PortalSimulator::endSignInsAfterRefreshes(int count)
{
    std::lock_guard lock(d->mutex);
    d->refreshesBeforeSignOut = std::max(0, count);
}

void PortalSimulator::setSignInsEndAtOnce(bool on)
{
    std::lock_guard lock(d->mutex);
    d->endSignInsAtOnce = on;
}

void PortalSimulator::setSignInRefusedByAlert(bool on)
{
    std::lock_guard lock(d->mutex);
    d->refusedByAlert = on;
}

void PortalSimulator::setSignInPageExtras(bool on)
{
    std::lock_guard lock(d->mutex);
    d->signInExtras = on;
}

void PortalSimulator::setSignInScriptedSubmit(bool on)
{
    std::lock_guard lock(d->mutex);
    d->scriptedSubmit = on;
}

void PortalSimulator::setSignInPageDelay(int milliseconds)
{
    d->signInDelayMs = milliseconds;
}

void PortalSimulator::setSignInCheckCode(bool on)
{
    std::lock_guard lock(d->mutex);
    d->captcha = on;
}

QString PortalSimulator::lastPictureCode() const
{
    std::lock_guard lock(d->mutex);
    return d->lastPictureCode;
}

void PortalSimulator::setTimeSource(std::function<QDateTime()> now)
{
    std::lock_guard lock(d->mutex);
    d->now = std::move(now);
}

int PortalSimulator::requestsInFlight() const
{
    return d->inFlight.load();
}

int PortalSimulator::connectionsOpen() const
{
    return d->connectionsOpen.load();
}

void PortalSimulator::setUtf8Pages(bool on)
{
    std::lock_guard lock(d->mutex);
    d->utf8 = on;
}

void PortalSimulator::setListPageSize(int rows)
{
    std::lock_guard lock(d->mutex);
    // Pages hold at least one row, so the page count never divides by zero.
    d->pageSize = std::max(1, rows);
}

PortalAccount PortalSimulator::phoneDemoAccount()
{
    PortalAccount account = demoAccount();
    account.user = QStringLiteral("13800138000");
    account.saleIds.clear();
    // 2100 sale ids fill two list pages at the 2000 rows a page that real-site mode sets.
    for (int i = 0; i < 2100; ++i)
        account.saleIds.append(QString::number(3050001 + 13 * i));
    return account;
}

QString PortalSimulator::passportHost()
{
    return QStringLiteral("localhost");
}

// Makes a live token for the user, so a test can sign in by cookie without the form. An unknown
// user gives an empty string. With endSignInsAtOnce set, the token is not remembered.
QString PortalSimulator::signInCookie(const QString& user)
{
    std::lock_guard lock(d->mutex);
    for (const PortalAccount& account : std::as_const(d->accounts)) {
        if (account.user == user)
            return persistentCookieName() + u'=' + d->newToken(user);
    }
    return {};
}

void PortalSimulator::signOutAll()
{
    std::lock_guard lock(d->mutex);
    d->tokens.clear();
}

QStringList PortalSimulator::robotMessages() const
{
    std::lock_guard lock(d->mutex);
    return d->robotMessages;
}

QList<PortalRequest> PortalSimulator::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// recording is atomic, so record() reads it without taking the lock.
void PortalSimulator::setRecordRequests(bool on)
{
    d->recording = on;
}

void PortalSimulator::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

int PortalSimulator::refreshCount(const QString& listingId) const
{
    std::lock_guard lock(d->mutex);
    return d->refreshes.value(listingId);
}

QList<UnheardRefresh> PortalSimulator::unheardRefreshes() const
{
    std::lock_guard lock(d->mutex);
    return d->unheard;
}

int PortalSimulator::refreshCount(const QString& listingId, const QDate& day) const
{
    std::lock_guard lock(d->mutex);
    return d->refreshesByDay.value({ listingId, day });
}

QString PortalSimulator::persistentCookieName()
{
    return QStringLiteral("DomoraAuth");
}

QString PortalSimulator::sessionCookieName()
{
    return QStringLiteral("ASP.NET_SessionId");
}

QString PortalSimulator::signInPath()
{
    return QStringLiteral("/login.aspx");
}
