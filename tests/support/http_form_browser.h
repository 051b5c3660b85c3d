/*
 * Signs in for tests without a browser engine by fetching the portal's pages over the program's
 * HttpClient and sending the login form it finds in their markup with regular expressions. An
 * HttpFormSignIn starts in its constructor: get() follows sign-in links until a page has a
 * password box, then submit() fills and sends that page's form and reads the answer. Each step
 * goes through request(), and any outcome ends in fail() or in the Submitted state.
 * HttpFormBrowser hands out these runs from the static client() and plays the login window through
 * the static loginWindow() hook.
 */
#pragma once

// The browser side of the program without a browser engine, for long runs on the
// simulator: its unseen sign-in reads the portal's real pages over HTTP, through the
// program's own cookie store, and sends the form that holds the password box as a
// browser would (hidden fields and the account box's own name included). It reads no
// scripts, so it knows only what the pages say in their markup; the login window is not
// offered.
#include "core/http/answer_text.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/portal/browser_host.h"
#include "core/portal/portal_urls.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringConverter>
#include <QUrl>
#include <memory>

class HttpFormSignIn final : public QObject, public UnseenSignInRun
{
public:
    // The first GET goes out from here, so the run is already waiting on the event loop when the
    // caller receives it.
    HttpFormSignIn(HttpClient& http, const QString& startUrl, const QString& user, const QString& password)
        : m_http(http)
        , m_user(user)
        , m_password(password)
    {
        get(QUrl(startUrl), 0);
    }


    // How many sign-ins this driver has sent, over every instance.
    static int& formsSent()
    {
        // A function-local static shared by every instance and never reset here; a test reads or
        // resets it through the returned reference.
        static int sent = 0;
        return sent;
    }

private:
    // One input tag as read from a form; an input without a type is stored as "text".
    struct Input
    {
        QString type;
        QString name;
        QString value;
        bool hidden = false; // hidden by its style, not by its type
    };

    static QString attribute(const QString& tag, const QString& name)
    {
        // Takes the first name= in the tag whose value is double-quoted, single-quoted or bare.
        // For example, in ` type=password name='u'`, asking for "name" gives "u" from the second
        // group.
        const QRegularExpression re(
            QStringLiteral("\\b") + name + QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(tag);
        if (!m.hasMatch())
            return {};
        // At most one of the three alternatives captures, and capturedStart picks the one that
        // did.
        for (int i = 1; i <= 3; ++i) {
            if (m.capturedStart(i) >= 0)
                return m.captured(i);
        }
        return {};
    }

    // unreachable is true only when the first page could not be fetched, which separates a site
    // that cannot be reached from a page it did not like.
    void fail(const QString& why, bool unreachable = false)
    {
        m_state = State::Failed;
        m_failure = why;
        m_unreachable = unreachable;
    }

    void request(const QUrl& url, const HttpOptions& options, std::function<void(const QString&, const QUrl&)> read,
        bool firstPage)
    {
        // Parented to this run, so the request goes with the run if the run is destroyed first;
        // deleteLater in the handler frees it once its answer has been read.
        auto* pending = new HttpPendingRequest(m_http, url.toString(), options, this);
        connect(pending, &HttpPendingRequest::finished, this, [this, pending, url, read, firstPage] {
            pending->deleteLater();
            // Any end other than Answered, such as a time-out, stops the run here.
            if (pending->outcome().end != HttpEnd::Answered) {
                fail(QStringLiteral("无法连接网站"), firstPage);
                return;
            }
            // The handler gets the body decoded with the answer's headers, together with the URL
            // that was asked for, so that links and the form action can be resolved against it.
            read(AnswerText(pending->body(), pending->responseHeaders()), url);
        });
    }

    // Follows links that lead to a sign-in (at most a few), then fills the form.
    void get(const QUrl& url, int hops)
    {
        request(
            url, {},
            [this, hops](const QString& page, const QUrl& at) {
                // A page counts as the sign-in page as soon as any type=password appears in it,
                // quoted or bare.
                if (!page.contains(QRegularExpression(
                        QStringLiteral("type\\s*=\\s*[\"']?password"), QRegularExpression::CaseInsensitiveOption))) {
                    static const QRegularExpression link(
                        QStringLiteral("<a\\b([^>]*)>([^<]*登录[^<]*)</a>"), QRegularExpression::CaseInsensitiveOption);
                    const QRegularExpressionMatch m = link.match(page);
                    // Pages at hops 0 to 3 can be read. For example, start page, then three links
                    // followed; if the page at hops 3 still has no password box, the run fails, so
                    // at most three links are followed.
                    if (!m.hasMatch() || hops >= 3) {
                        fail(QStringLiteral("找不到登录页"));
                        return;
                    }
                    get(at.resolved(QUrl(attribute(m.captured(1), QStringLiteral("href")))), hops + 1);
                    return;
                }
                submit(page, at);
            },
            hops == 0);
    }

    void submit(const QString& page, const QUrl& at)
    {
        // The lazy .*? with dot-matches-all takes each form up to its first closing tag, across
        // lines.
        static const QRegularExpression formRe(QStringLiteral("<form\\b([^>]*)>(.*?)</form>"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression inputRe(
            QStringLiteral("<input\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
        QString formTag;
        QList<Input> inputs;
        for (auto forms = formRe.globalMatch(page); forms.hasNext();) {
            const QRegularExpressionMatch form = forms.next();
            QList<Input> found;
            bool password = false;
            for (auto it = inputRe.globalMatch(form.captured(2)); it.hasNext();) {
                const QString tag = it.next().captured(1);
                Input input;
                input.type = attribute(tag, QStringLiteral("type")).toLower();
                if (input.type.isEmpty())
                    input.type = QStringLiteral("text");
                input.name = attribute(tag, QStringLiteral("name"));
                input.value = attribute(tag, QStringLiteral("value"));
                // Spaces are removed first, so "display: none" counts as hidden too.
                input.hidden
                    = attribute(tag, QStringLiteral("style")).remove(u' ').contains(QStringLiteral("display:none"));
                password = password || input.type == u"password";
                found.append(input);
            }
            // Only the first form holding a password input is used; later forms are never read.
            if (password) {
                formTag = form.captured(1);
                inputs = found;
                break;
            }
        }
        // formTag is set only when a password form was found, so this is the case where no form on
        // the page had one.
        if (formTag.isNull() && inputs.isEmpty()) {
            fail(QStringLiteral("登录页没有可提交的表单"));
            return;
        }
        static const QStringList typed
            = { QStringLiteral("text"), QStringLiteral("tel"), QStringLiteral("email"), QStringLiteral("number") };
        int boxes = 0;
        QString accountName;
        // Counts the visible boxes a person would type into. The account box is the first of them
        // that is not a password box.
        for (const Input& input : std::as_const(inputs)) {
            if (input.hidden || !(typed.contains(input.type) || input.type == u"password"))
                continue;
            ++boxes;
            if (accountName.isEmpty() && input.type != u"password")
                accountName = input.name;
        }
        // More than two boxes means the page asks for more than an account and a password, so
        // nothing is sent.
        if (boxes > 2) {
            fail(QStringLiteral("登录页要求填写账号和密码以外的内容（如验证码）"));
            return;
        }
        if (accountName.isEmpty()) {
            fail(QStringLiteral("登录页找不到账号框"));
            return;
        }
        // The form goes in the page's own charset, as a browser sends it.
        const bool utf8 = page.contains(QRegularExpression(
            QStringLiteral("charset\\s*=\\s*[\"']?utf-8"), QRegularExpression::CaseInsensitiveOption));
        // UTF-8 only when the page declares it; any other page is sent in GB18030.
        const auto encode = [&](const QString& text) -> QByteArray {
            if (utf8)
                return text.toUtf8().toPercentEncoding();
            return gbk(text).toPercentEncoding();
        };
        QByteArray body;
        bool buttonSent = false;
        // Fields go in page order. Unnamed inputs, checkboxes, radios, buttons and resets are left
        // out, and only the first submit button is sent, with its own value. Hidden fields keep
        // their values. For example, token=abc, user, pwd and go give
        // "token=abc&user=<account>&pwd=<password>&go=<its value>".
        for (const Input& input : std::as_const(inputs)) {
            if (input.name.isEmpty() || input.type == u"checkbox" || input.type == u"radio")
                continue;
            QString value = input.value;
            if (input.type == u"submit") {
                if (buttonSent)
                    continue;
                buttonSent = true;
            } else if (input.type == u"button" || input.type == u"reset") {
                continue;
            } else if (input.name == accountName) {
                value = m_user;
            } else if (input.type == u"password") {
                value = m_password;
            }
            if (!body.isEmpty())
                body += '&';
            body += encode(input.name) + '=' + encode(value);
        }
        HttpOptions post;
        // POST, stored as 1, only when the form's method says post in any case; a missing method
        // sends GET.
        post.method
            = attribute(formTag, QStringLiteral("method")).compare(QStringLiteral("post"), Qt::CaseInsensitive) == 0
            ? 1
            : 0;
        post.body = body;
        post.extraHeaders = QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
        // An empty or missing action resolves to the page's own URL.
        QUrl action = at.resolved(QUrl(attribute(formTag, QStringLiteral("action"))));
        // For GET the fields become the action's query string, replacing any query it had.
        if (post.method != 1) {
            action.setQuery(QString::fromLatin1(body));
            post.body.clear();
        }
        // Counted before the answer comes, so a form whose answer never arrives still counts.
        ++formsSent();
        request(
            action, post,
            [this](const QString& answer, const QUrl&) {
                // Any alert('…') in the answer is taken as the site's message, and the run fails
                // with it.
                static const QRegularExpression alert(QStringLiteral("alert\\(['\"]([^'\"]*)['\"]\\)"));
                if (const QRegularExpressionMatch m = alert.match(answer); m.hasMatch()) {
                    fail(QStringLiteral("网站提示：") + m.captured(1));
                    return;
                }
                // A password box in the answer means the sign-in page came back, which is read as
                // a refusal.
                if (answer.contains(QRegularExpression(
                        QStringLiteral("type\\s*=\\s*[\"']?password"), QRegularExpression::CaseInsensitiveOption))) {
                    fail(QStringLiteral("网站拒绝了记住的账号或密码"));
                    return;
                }
                m_state = State::Submitted;
            },
            false);
    }

    static QByteArray gbk(const QString& text)
    {
        // If the encoder cannot be made, the text goes out as UTF-8 instead.
        QStringEncoder encoder("GB18030");
        return encoder.isValid() ? QByteArray(encoder(text)) : text.toUtf8();
    }

    HttpClient& m_http;
    QString m_user;
    QString m_password;
};

// Its cookie hooks do nothing, because each run sends its requests through the client's own cookie
// store.
class HttpFormBrowser final : public BrowserSession
{
public:
    // The program's shared client: set before the program first signs in.
    static HttpClient*& client()
    {
        static HttpClient* http = nullptr;
        return http;
    }
    static BrowserSession* create(BrowserHost& host)
    {
        return new HttpFormBrowser(host);
    }

    explicit HttpFormBrowser(BrowserHost& host)
        : m_host(host)
    { }
    void jarCookieAdded(const QNetworkCookie&) override
    { }
    void jarCookieRemoved(const QNetworkCookie&) override
    { }
    // The login window as a test plays it: called with the window's opening hook, it
    // returns when the test's window has closed. Unset: the window closes at once.
    using LoginWindow = std::function<QString(const std::function<void(QObject*)>& opened)>;
    static LoginWindow& loginWindow()
    {
        static LoginWindow window;
        return window;
    }
    QString runLoginExtractWindow(QWidget*, const QString&, const std::function<void(QObject*)>& opened) override
    {
        // With no hook set, it returns an empty string at once and never calls opened.
        return loginWindow() ? loginWindow()(opened) : QString();
    }
    std::unique_ptr<UnseenSignInRun> startUnseenSignIn(const QString& user, const QString& password) override
    {
        // Each unseen sign-in is a new run that starts at the portal's public start URL for the
        // host's hosts, using the shared client.
        return std::make_unique<HttpFormSignIn>(*client(), PublicStartUrl(m_host.hosts()), user, password);
    }

private:
    BrowserHost& m_host;
};
