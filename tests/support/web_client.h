#pragma once

// A client of tavrel-headless's web page for tests in the program's own process: each
// request goes from a thread of its own while this thread's event loop runs (the API
// answers from it), and wakes the loop when done. Only ever to 127.0.0.1.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <chrono>
#include <future>
#include <httplib.h>
#include <string>
#include <thread>

struct WebAnswer
{
    int status = 0; // 0: no answer at all
    std::string body;
    httplib::Headers headers;

    QJsonObject json() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
    QString error() const
    {
        return json().value(QStringLiteral("error")).toString();
    }
    std::string header(const char* name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Runs work on another thread and handles this thread's events until it is done.
template<class Work>
auto RunBesideEventLoop(Work work) -> decltype(work())
{
    using Result = decltype(work());
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    std::thread worker([&] {
        // The result is there before the loop is woken, so the wake-up finds it.
        promise.set_value(work());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { }, Qt::QueuedConnection);
    });
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    return future.get();
}

class WebClient
{
public:
    explicit WebClient(quint16 port)
        : m_port(port)
    { }

    // Extra headers for every request (a foreign Origin, another Host).
    httplib::Headers extra;
    std::string cookie; // "tavrel_session=…", taken from the answers
    std::string token;

    WebAnswer get(const std::string& path, const httplib::Headers& headers = {})
    {
        return send("GET", path, {}, {}, headers);
    }
    WebAnswer post(const std::string& path, const QJsonObject& body, const httplib::Headers& headers = {})
    {
        return postRaw(
            path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json", headers);
    }
    WebAnswer postRaw(
        const std::string& path, const std::string& body, const std::string& type, const httplib::Headers& headers = {})
    {
        httplib::Headers all = headers;
        if (!token.empty() && all.find("X-Tavrel-Token") == all.end())
            all.emplace("X-Tavrel-Token", token);
        return send("POST", path, body, type, all);
    }
    // GET /api/session, keeping what it gives.
    bool openSession()
    {
        const WebAnswer answer = get("/api/session");
        token = answer.json().value(QStringLiteral("token")).toString().toStdString();
        return !token.empty();
    }
    bool login(const QString& password)
    {
        const WebAnswer answer = post("/api/login", { { QStringLiteral("password"), password } });
        token = answer.json().value(QStringLiteral("token")).toString().toStdString();
        return answer.status == 200;
    }

    WebAnswer send(const std::string& method, const std::string& path, const std::string& body, const std::string& type,
        const httplib::Headers& headers)
    {
        httplib::Headers all = extra;
        for (const auto& [name, value] : headers)
            all.emplace(name, value);
        if (!cookie.empty() && all.find("Cookie") == all.end())
            all.emplace("Cookie", cookie);
        const quint16 port = m_port;
        WebAnswer answer = RunBesideEventLoop([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            httplib::Request request;
            request.method = method;
            request.path = path;
            request.headers = all;
            request.body = body;
            if (!type.empty())
                request.set_header("Content-Type", type);
            WebAnswer result;
            if (auto response = client.send(request)) {
                result.status = response->status;
                result.body = response->body;
                result.headers = response->headers;
            }
            return result;
        });
        const std::string setCookie = answer.header("Set-Cookie");
        if (!setCookie.empty())
            cookie = setCookie.substr(0, setCookie.find(';'));
        return answer;
    }

private:
    quint16 m_port;
};
