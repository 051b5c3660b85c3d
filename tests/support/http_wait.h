#pragma once

// A request waited for, for tests that want an answer in one line: HttpPendingRequest in a
// loop of the test's own, with the answer's headers, cookies and outcome handed out. The
// program itself never waits inside a wait.
#include "core/base/text_helpers.h"
#include "core/http/header_block.h"
#include "core/http/http_request.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

// The parameters of a waited request, with its outputs (written when a pointer is given).
struct HttpWaitOptions : HttpOptions
{
    QString* responseHeaders = nullptr; // raw header block, CR LF line ends
    QString* responseCookies = nullptr; // "name=value;" per Set-Cookie
    HttpOutcome* outcome = nullptr; // why an answer is missing
};

// The body, the GBK time-out text at the limit, or empty bytes; when the test's program is
// told to exit during the wait, empty bytes at once (Abandoned). Another handler may start
// a second request during the wait; each call returns its own answer.
inline QByteArray HttpRequest(HttpClient& client, const QString& url, const HttpWaitOptions& options = {})
{
    HttpOutcome ignored;
    HttpOutcome& outcome = options.outcome ? *options.outcome : ignored;
    outcome = HttpOutcome();
    // An empty URL sends nothing and leaves the outputs as they were.
    if (TrimSpaces(url).isEmpty())
        return {};
    const auto clearOutputs = [&options] {
        if (options.responseHeaders)
            options.responseHeaders->clear();
        if (options.responseCookies)
            options.responseCookies->clear();
    };
    HttpPendingRequest request(client, url, options);
    QEventLoop loop;
    QObject::connect(&request, &HttpPendingRequest::finished, &loop, [&loop] { loop.exit(0); });
    // Once the program is told to exit, every event loop returns at once (-1).
    if (loop.exec() != 0) {
        request.abort();
        outcome = HttpOutcome { HttpEnd::Abandoned, 0 };
        clearOutputs();
        return {};
    }
    outcome = request.outcome();
    // At the limit: the time-out text, the outputs as they were.
    if (outcome.end == HttpEnd::TimedOut)
        return request.body();
    if (outcome.end != HttpEnd::Answered) {
        clearOutputs();
        return {};
    }
    if (options.responseHeaders)
        *options.responseHeaders = request.responseHeaders();
    if (options.responseCookies)
        *options.responseCookies = CollectResponseCookies(request.responseHeaders());
    return request.body();
}
