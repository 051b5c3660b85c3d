/*
 * Loads one URL in a hidden web page and polls it every 300 ms with an injected script until the
 * script finds a loaded document, then hands the parsed result to the done callback once and
 * deletes itself. The constructor starts both the load and the timer. Each tick either runs the
 * script or ends the reader on the time limit, and finish stops the polling and queues the
 * callback. The loadFinished flag only shapes the result: a failed load whose page shows no check
 * boxes gets a failure entry.
 */
#include "headless/worker/listing_page_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

// Returns an empty string while the document is blank or still loading, which tick takes as "ask
// again". Otherwise it returns JSON with each check box's name, value, state and up to 120
// characters of its row text, every listing link that carries a page number, and whether a
// password field is on the page.
const QString ReadScript = QStringLiteral(R"JS(
(function () {
  if (location.href === 'about:blank' || document.readyState === 'loading')
    return '';
  var out = { boxes: [], pages: [], signIn: false };
  var password = document.querySelector('input[type=password]');
  out.signIn = !!password;
  var inputs = document.querySelectorAll('input[type=checkbox]');
  for (var i = 0; i < inputs.length; ++i) {
    var el = inputs[i];
    var row = el.closest('tr') || el.parentElement;
    var text = row ? (row.innerText || row.textContent || '') : '';
    out.boxes.push({ name: el.name || '', value: el.value || '', checked: !!el.checked,
                     text: text.replace(/\s+/g, ' ').trim().slice(0, 120) });
  }
  var anchors = document.getElementsByTagName('a');
  for (var k = 0; k < anchors.length; ++k) {
    var href = anchors[k].href || '';
    if (/houselist\.aspx/i.test(href) && /[?&]page=\d+/i.test(href))
      out.pages.push(href);
  }
  return JSON.stringify(out);
})()
)JS");

// Nobody sees this page: its boxes are answered at once.
class SilentPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override
    { }
    // Alerts are dropped, and confirm and prompt dialogs answer as if cancelled, so no script on
    // the page waits for a user.
    bool javaScriptConfirm(const QUrl&, const QString&) override
    {
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override
    {
        return false;
    }
};

} // namespace

ListingPageReader::ListingPageReader(
    QWebEngineProfile& profile, const QString& url, std::function<void(const QJsonObject&)> done, QObject* parent)
    : QObject(parent)
    , m_done(std::move(done))
{
    m_page = new SilentPage(&profile, this);
    m_page->setAudioMuted(true);
    // A page whose main document failed shows the engine's error page instead.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            m_loadFailed = true;
    });
    m_page->load(QUrl(url));
    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &ListingPageReader::tick);
    m_timer->start();
}

void ListingPageReader::tick()
{
    if (m_finished || m_reading)
        return;
    // With the 300 ms interval, the 30000 ms limit is first passed on the 101st tick (101 × 300 =
    // 30300), so a page gets about half a minute.
    if (++m_ticks * m_timer->interval() > LimitMs) {
        finish({ { QStringLiteral("failure"), QStringLiteral("房源列表页打开超时") } });
        return;
    }
    // Only one script answer is awaited at a time; ticks that fall while it is pending return at
    // once.
    m_reading = true;
    // ApplicationWorld runs the script apart from the page's own scripts, so page globals cannot
    // change what it reads.
    m_page->runJavaScript(ReadScript, QWebEngineScript::ApplicationWorld, [this](const QVariant& answer) {
        m_reading = false;
        const QString text = answer.toString();
        // An empty answer means no document yet, and a later tick asks again. The m_finished check
        // drops an answer that comes back after the timeout already finished the reader.
        if (text.isEmpty() || m_finished)
            return;
        QJsonObject result = QJsonDocument::fromJson(text.toUtf8()).object();
        // A failed load that still shows check boxes is reported as a normal listing, without a
        // failure.
        if (m_loadFailed && result.value(QStringLiteral("boxes")).toArray().isEmpty())
            result.insert(QStringLiteral("failure"), QStringLiteral("无法连接网站"));
        finish(result);
    });
}

void ListingPageReader::finish(const QJsonObject& result)
{
    // Both the timeout and a script answer can reach here; only the first one counts.
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    // Out of the script's callback: the page goes with this reader.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            m_done(result);
            deleteLater();
        },
        Qt::QueuedConnection);
}
