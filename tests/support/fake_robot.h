/*
 * A loopback robot server answers every POST, on any path, with the canned reply set by setReply
 * and records each request. The listener runs on its own thread, and the handler and the test
 * share the received list, the reply and the stop flag under one mutex. The constructor binds a
 * free port and blocks until the server runs. The destructor first frees requests held by
 * Reply::Never, then stops and joins the thread. In TLS mode a fresh self-signed certificate and
 * key are written to a temporary folder before the server is made.
 */
#pragma once

// A chat group robot on 127.0.0.1, plain HTTP or TLS with a throwaway self-signed
// certificate, for tests of what the program sends and how it takes the answers.
// Header-only: tests that include it link cpp-httplib and OpenSSL.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <thread>

class FakeRobot
{
public:
    enum class Reply {
        Ok, // {"errcode":0,"errmsg":"ok"}
        FeishuOk, // {"code":0,"msg":"success"}
        ErrorCode, // {"errcode":310000,"errmsg":"sign not match"}
        Http500,
        Never, // holds the request until the robot stops
        Page, // 200 with an ordinary web page: not a robot at all
    };

    struct Received
    {
        QByteArray target; // path and query as sent
        QByteArray body;
        QByteArray contentType;
        QByteArray referer;
        QByteArray cookie;
    };

    explicit FakeRobot(bool tls = false)
        : m_tls(tls)
    {
        if (tls) {
            // The TLS server reads these files in its constructor, so they must exist first.
            writeCertificate();
            m_server
                = std::make_unique<httplib::SSLServer>(m_dir.filePath(QStringLiteral("cert.pem")).toUtf8().constData(),
                    m_dir.filePath(QStringLiteral("key.pem")).toUtf8().constData());
        } else {
            m_server = std::make_unique<httplib::Server>();
        }
        // One request per connection, so stopping never waits for an idle keep-alive.
        m_server->set_keep_alive_max_count(1);
        // The ".*" pattern matches every path, so any target is recorded and answered.
        m_server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply;
            {
                // The reply is copied under the lock and answered after it is released, since
                // Reply::Never takes the same mutex to wait.
                std::lock_guard lock(m_mutex);
                m_received.append({ QByteArray::fromStdString(request.target), QByteArray::fromStdString(request.body),
                    QByteArray::fromStdString(request.get_header_value("Content-Type")),
                    QByteArray::fromStdString(request.get_header_value("Referer")),
                    QByteArray::fromStdString(request.get_header_value("Cookie")) });
                reply = m_reply;
            }
            answer(reply, response);
        });
        // The chosen port is kept for url().
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // Waiting until the server listens means a request sent right after construction finds it
        // ready.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeRobot()
    {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the lock before notifying, so a handler waiting in
            // Reply::Never sees it and returns before stop and join.
            m_stopping = true;
        }
        m_release.notify_all();
        m_server->stop();
        m_thread.join();
    }

    QString url(const QString& pathAndQuery = QStringLiteral("/robot/send?access_token=t0k")) const
    {
        return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
            + QString::number(m_port) + pathAndQuery;
    }
    // The PEM file of the certificate, for the client to trust.
    QByteArray certificateFile() const
    {
        // Gives the path of the PEM file, not its contents.
        return m_dir.filePath(QStringLiteral("cert.pem")).toUtf8();
    }

    void setReply(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }
    QList<Received> received() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, taken under the lock, that stays valid while the server thread appends.
        return m_received;
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_received.size());
    }

private:
    void answer(Reply reply, httplib::Response& response)
    {
        switch (reply) {
        case Reply::Ok:
            // No status is set, so the response keeps httplib's default status.
            response.set_content(R"({"errcode":0,"errmsg":"ok"})", "application/json");
            break;
        case Reply::FeishuOk:
            response.set_content(R"({"code":0,"msg":"success","data":{}})", "application/json");
            break;
        case Reply::ErrorCode:
            response.set_content(R"({"errcode":310000,"errmsg":"sign not match"})", "application/json");
            break;
        case Reply::Http500:
            response.status = 500;
            response.set_content("<html>Internal Server Error</html>", "text/html");
            break;
        case Reply::Page:
            response.set_content("<html><title>Router admin</title>internal page 8f3e</html>", "text/html");
            break;
        case Reply::Never: {
            std::unique_lock lock(m_mutex);
            // Blocks the server thread until the destructor sets m_stopping.
            m_release.wait(lock, [this] { return m_stopping; });
            break;
        }
        }
    }

    void writeCertificate()
    {
        // A P-256 elliptic-curve key serves as both the certificate's key and its signing key.
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // X.509 version numbers count from zero, so 2 makes a version 3 certificate, which can
        // carry extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until a day from now, so it is already valid when written.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The subjectAltName IP matches the host in url(), and CA:TRUE lets a client load this
        // certificate file as its trusted root.
        static const char* const extensions[][2]
            = { { "subjectAltName", "IP:127.0.0.1" }, { "basicConstraints", "critical,CA:TRUE" } };
        for (const auto& ext : extensions) {
            X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &ctx, ext[0], ext[1]);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(cert, key, EVP_sha256());
        // Both files are written as PEM, where the SSLServer constructor loads them.
        FILE* certFile = fopen(m_dir.filePath(QStringLiteral("cert.pem")).toUtf8().constData(), "w");
        PEM_write_X509(certFile, cert);
        fclose(certFile);
        FILE* keyFile = fopen(m_dir.filePath(QStringLiteral("key.pem")).toUtf8().constData(), "w");
        PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(keyFile);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    bool m_tls;
    QTemporaryDir m_dir;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_stopping = false;
    Reply m_reply = Reply::Ok;
    QList<Received> m_received;
};
