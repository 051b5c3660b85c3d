#pragma once

// A bare TCP client for the web page's attack tests: it binds a source address of its own
// in 127.0.0.0/8 (to play another computer of the network), sends bytes exactly as given
// and reads back what comes. Blocking calls, each with a bound; only ever to 127.0.0.1.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

class RawConnection
{
public:
    explicit RawConnection(unsigned short port, const char* source = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &local.sin_addr) != 1 || (ntohl(local.sin_addr.s_addr) >> 24) != 127)
            return; // never anything beyond loopback
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return;
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const
    {
        return m_connected;
    }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(size_t(sent));
        }
        return true;
    }

    // One answer: its head and as much body as its Content-Length says, or what came
    // before the server closed; empty when nothing came within timeoutMs.
    std::string readAnswer(int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // What came after the last answer (answers to pipelined requests) is kept.
        std::string got = std::move(m_pending);
        m_pending.clear();
        while (true) {
            const size_t head = got.find("\r\n\r\n");
            if (head != std::string::npos) {
                const size_t total = head + 4 + contentLength(got.substr(0, head));
                if (got.size() >= total) {
                    m_pending = got.substr(total);
                    return got.substr(0, total);
                }
            }
            const int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !readable(left))
                return got;
            char buffer[16384];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return got;
            got.append(buffer, size_t(n));
        }
    }

    // Whether the server ends the connection within timeoutMs (anything it still sends
    // first is read and dropped).
    bool closedWithin(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !readable(left))
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
    }

    static int statusOf(const std::string& answer)
    {
        if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
            return 0;
        return std::atoi(answer.substr(9, 3).c_str());
    }
    static std::string headerOf(const std::string& answer, const std::string& name)
    {
        const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            const size_t colon = head.find(':', at);
            const size_t lineEnd = head.find("\r\n", at);
            if (colon == std::string::npos || (lineEnd != std::string::npos && colon > lineEnd))
                continue;
            if (strcasecmp(head.substr(at, colon - at).c_str(), name.c_str()) == 0) {
                const size_t valueStart = head.find_first_not_of(' ', colon + 1);
                return head.substr(valueStart, (lineEnd == std::string::npos ? head.size() : lineEnd) - valueStart);
            }
        }
        return {};
    }
    static std::string bodyOf(const std::string& answer)
    {
        const size_t head = answer.find("\r\n\r\n");
        return head == std::string::npos ? std::string() : answer.substr(head + 4);
    }

private:
    bool readable(int timeoutMs)
    {
        pollfd wanted { m_fd, POLLIN, 0 };
        return ::poll(&wanted, 1, timeoutMs) > 0;
    }
    static size_t contentLength(const std::string& head)
    {
        const std::string value = headerOf(head + "\r\n\r\n", "Content-Length");
        return value.empty() ? 0 : size_t(std::stoul(value));
    }

    int m_fd = -1;
    bool m_connected = false;
    std::string m_pending;
};
