/*
 * Drives a headless browser through chromedriver, using W3C WebDriver JSON over HTTP on loopback,
 * to test a page that this same process serves. start() launches chromedriver on a free port,
 * polls its /status until it reports ready, then opens a session. Every later call() puts that
 * session's id in its path. Each HTTP exchange goes through RunBesideEventLoop, so this thread
 * keeps handling its events while a worker thread waits on chromedriver. The served page needs
 * those events to be answered. The destructor deletes the session, if one was opened, and then
 * ends the chromedriver process.
 */
#pragma once

// Drives Debian's chromium through chromedriver (the W3C WebDriver protocol over HTTP on
// 127.0.0.1), for tests of a web page served by this very process: every call goes from
// a thread of its own while this thread's event loop runs.
#include "support/web_client.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

class WebDriver
{
public:
    // Deleting the session first lets chromedriver close the browser it started. After that,
    // terminate gets up to five seconds before a kill.
    ~WebDriver()
    {
        if (!m_session.isEmpty())
            call("DELETE", QString(), {});
        if (m_driver.state() != QProcess::NotRunning) {
            m_driver.terminate();
            if (!m_driver.waitForFinished(5000))
                m_driver.kill();
        }
    }

    // Starts chromedriver and a browser with a window of width × height (a phone's
    // screen with touch when phone is set); false with why otherwise.
    bool start(int width, int height, bool phone, QString* why)
    {
        // Both programs are looked up on the PATH. If either is missing, the test gets a reason to
        // report instead of a hang.
        const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
        const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (driver.isEmpty() || browser.isEmpty()) {
            *why = QStringLiteral("chromium and chromedriver are installed with the build's dependencies");
            return false;
        }
        // The system hands a free port to a throwaway listener, which is closed again at once, so
        // chromedriver can be given that port on its command line.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        // chromedriver's errors reach this process's stderr, while its ordinary output is thrown
        // away.
        m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_driver.setStandardOutputFile(QProcess::nullDevice());
        m_driver.start(driver, { QStringLiteral("--port=%1").arg(m_port), QStringLiteral("--allowed-ips=127.0.0.1") });
        if (!m_driver.waitForStarted(10000)) {
            *why = QStringLiteral("chromedriver did not start");
            return false;
        }
        // Ready when its status says so.
        for (int i = 0; i < 200; ++i) {
            // The loop tries up to 200 times, 50 ms apart, about ten seconds in all. If
            // chromedriver never reports ready, the loop simply ends and the session request below
            // fails, with chromedriver's answer as why.
            const QJsonObject status = request("GET", QStringLiteral("/status"), {});
            if (status.value(QStringLiteral("value")).toObject().value(QStringLiteral("ready")).toBool())
                break;
            QTest::qWait(50);
        }
        // The profile lives in a temporary directory owned by this object, so every WebDriver
        // starts from an empty profile. The directory goes away with the object. --lang asks for a
        // Chinese interface language.
        QJsonArray args { QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-dev-shm-usage"),
            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
            QString(QStringLiteral("--user-data-dir=") + m_profile.path()),
            QStringLiteral("--window-size=%1,%2").arg(width).arg(height), QStringLiteral("--lang=zh-CN") };
        QJsonObject options { { QStringLiteral("binary"), browser }, { QStringLiteral("args"), args } };
        // Phone mode adds device metrics of the same width and height, at pixel ratio 2, with
        // touch events.
        if (phone) {
            options.insert(QStringLiteral("mobileEmulation"),
                QJsonObject { { QStringLiteral("deviceMetrics"),
                    QJsonObject { { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
                        { QStringLiteral("pixelRatio"), 2 }, { QStringLiteral("touch"), true } } } });
        }
        // "ignore" leaves alerts open, so alertText() and acceptAlert() can reach them; the driver
        // does not dismiss them on its own.
        const QJsonObject caps { { QStringLiteral("browserName"), QStringLiteral("chrome") },
            { QStringLiteral("goog:chromeOptions"), options },
            { QStringLiteral("unhandledPromptBehavior"), QStringLiteral("ignore") } };
        const QJsonObject answer = request("POST", QStringLiteral("/session"),
            { { QStringLiteral("capabilities"), QJsonObject { { QStringLiteral("alwaysMatch"), caps } } } });
        // A missing sessionId means the session was refused. The whole JSON answer then becomes
        // why.
        m_session = answer.value(QStringLiteral("value")).toObject().value(QStringLiteral("sessionId")).toString();
        if (m_session.isEmpty()) {
            *why = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
            return false;
        }
        return true;
    }

    void go(const QString& url)
    {
        call("POST", QStringLiteral("/url"), { { QStringLiteral("url"), url } });
    }
    // The element the CSS selector finds; empty when none.
    QString find(const QString& css)
    {
        // The element reference is the first value inside the answer's value object. That id is
        // what later /element/<id>/… paths use.
        const QJsonObject value = call("POST", QStringLiteral("/element"),
            { { QStringLiteral("using"), QStringLiteral("css selector") }, { QStringLiteral("value"), css } })
                                      .value(QStringLiteral("value"))
                                      .toObject();
        return value.isEmpty() ? QString() : value.constBegin().value().toString();
    }
    // Clicks as a person does, the element brought to the middle of the screen first
    // (a sticky header must not take the click); false when it is missing or refused.
    bool click(const QString& css)
    {
        const QString element = find(css);
        if (element.isEmpty())
            return false;
        // Scrolling first moves the element to the middle of the viewport. The element goes to the
        // script as a WebDriver element reference object, which the driver turns into the DOM node
        // arguments[0].
        script(QStringLiteral("arguments[0].scrollIntoView({ block: 'center' });"),
            { QJsonObject { { QString::fromLatin1(ElementKey), element } } });
        const QJsonValue value = call("POST", QStringLiteral("/element/") + element + QStringLiteral("/click"), {})
                                     .value(QStringLiteral("value"));
        // A successful click is answered with a null value. Anything else carries an error, and
        // its message is logged, cut to 300 characters.
        if (!value.isNull())
            qWarning("click on %s: %s", qPrintable(css),
                qPrintable(value.toObject().value(QStringLiteral("message")).toString().left(300)));
        return value.isNull();
    }
    bool type(const QString& css, const QString& text)
    {
        const QString element = find(css);
        if (element.isEmpty())
            return false;
        // Clearing the box first makes the typed text replace its contents instead of adding to
        // them.
        call("POST", QStringLiteral("/element/") + element + QStringLiteral("/clear"), {});
        return call("POST", QStringLiteral("/element/") + element + QStringLiteral("/value"),
            { { QStringLiteral("text"), text } })
            .value(QStringLiteral("value"))
            .isNull();
    }
    // Runs body as a function body inside the page, with args as its arguments. Whatever it
    // returns comes back as a JSON value.
    QJsonValue script(const QString& body, const QJsonArray& args = {})
    {
        return call("POST", QStringLiteral("/execute/sync"),
            { { QStringLiteral("script"), body }, { QStringLiteral("args"), args } })
            .value(QStringLiteral("value"));
    }
    QString text(const QString& css)
    {
        // The selector is passed as an argument rather than built into the script text, so quotes
        // in it cannot break the script. A missing element returns null, which toString turns into
        // an empty string.
        return script(
            QStringLiteral("var e = document.querySelector(arguments[0]); return e ? e.textContent : null;"), { css })
            .toString();
    }
    // Polls the page until the script returns true; false at the limit.
    bool waitFor(const QString& body, int limitMs = 60000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        // Each try runs body afresh. Between tries, QTest::qWait keeps this thread's events
        // flowing for 100 ms.
        while (elapsed.elapsed() < limitMs) {
            if (script(body).toBool())
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    QString alertText()
    {
        // Both alert calls act on the alert that the session's unhandledPromptBehavior leaves
        // open.
        return call("GET", QStringLiteral("/alert/text"), {}).value(QStringLiteral("value")).toString();
    }
    void acceptAlert()
    {
        call("POST", QStringLiteral("/alert/accept"), {});
    }
    // The browser's dark or light setting, as a phone set to it reports it to pages.
    void emulateColorScheme(const QString& scheme)
    {
        const QJsonObject feature { { QStringLiteral("name"), QStringLiteral("prefers-color-scheme") },
            { QStringLiteral("value"), scheme } };
        // This goes through chromedriver's endpoint for raw DevTools commands, wrapping a single
        // prefers-color-scheme media feature.
        call("POST", QStringLiteral("/goog/cdp/execute"),
            { { QStringLiteral("cmd"), QStringLiteral("Emulation.setEmulatedMedia") },
                { QStringLiteral("params"), QJsonObject { { QStringLiteral("features"), QJsonArray { feature } } } } });
    }
    QByteArray screenshot()
    {
        // chromedriver returns the picture as base64 text, which is decoded here into raw bytes.
        return QByteArray::fromBase64(
            call("GET", QStringLiteral("/screenshot"), {}).value(QStringLiteral("value")).toString().toLatin1());
    }

private:
    // This is the key W3C WebDriver uses for an element reference in JSON. click() wraps an
    // element id in an object under this key before handing it to script().
    static constexpr const char* ElementKey = "element-6066-11e4-a52e-4f735466cecf";

    QJsonObject call(const char* method, const QString& path, const QJsonObject& body)
    {
        // Every session command sits under /session/<id>. An empty path addresses the session
        // itself, which the destructor uses to delete it.
        return request(method, QStringLiteral("/session/") + m_session + path, body);
    }
    QJsonObject request(const char* method, const QString& path, const QJsonObject& body)
    {
        // The worker thread reads only these locals, which stay alive until RunBesideEventLoop
        // returns.
        const quint16 port = m_port;
        const std::string target = path.toStdString();
        const std::string payload = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        const std::string verb = method;
        const std::string answer = RunBesideEventLoop([&] {
            // Each call uses a fresh client with a two-minute read timeout.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            // Only GET and DELETE are told apart. Any other verb is sent as a POST carrying the
            // JSON body.
            httplib::Result result = verb == "GET" ? client.Get(target)
                : verb == "DELETE"                 ? client.Delete(target)
                                                   : client.Post(target, payload, "application/json");
            // When there is no answer at all, the result is an empty string. That parses to an
            // empty object, so callers see missing values rather than an error.
            return result ? result->body : std::string();
        });
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }

    // m_port stays 0 until start() picks a port. m_session stays empty until a session opens, and
    // the destructor checks it before sending DELETE.
    QProcess m_driver;
    QTemporaryDir m_profile;
    quint16 m_port = 0;
    QString m_session;
};
