#include "browser/document_automation.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace {

// Every document gets a mark of its own the first time this program's scripts see it.
// It lives in the application world, which the page cannot see, and a new document
// starts without it (a reload too), while a jump within the page keeps it.
const char* const DocumentIdentity = R"JS((window.__tavrelDocument || (window.__tavrelDocument = (function () {
  var a = new Uint32Array(4); crypto.getRandomValues(a); return Array.prototype.join.call(a, '-'); })())))JS";

// Reads the document in one go. Elements are listed as [type, name, id, title, value,
// checked, form, shown] arrays (form: the number of the element's form, -1 for none); only those inside body count, as
// the page's form controls. With max above 0, a name, id, title or value longer than max comes back empty.
const char* const ReadScript = R"JS((function (withElements, max) {
  var r = { document: %IDENTITY%, ready: String(document.readyState), title: String(document.title),
            inputs: [], buttons: [] };
  if (!withElements || !document.body) return r;
  function cut(x) { x = x == null ? '' : String(x); return max > 0 && x.length > max ? '' : x; }
  function pick(list, out) {
    for (var i = 0; i < list.length; ++i) {
      var e = list[i];
      var style = window.getComputedStyle(e);
      var shown = !e.hidden && !(style && (style.display === 'none' || style.visibility === 'hidden'));
      out.push([String(e.type || ''), cut(e.getAttribute('name')), cut(e.id), cut(e.title), cut(e.value),
                !!e.checked, e.form ? Array.prototype.indexOf.call(document.forms, e.form) : -1, shown]);
    }
  }
  pick(document.body.getElementsByTagName('input'), r.inputs);
  pick(document.body.getElementsByTagName('button'), r.buttons);
  return r;
}))JS";

QString readScript(bool withElements, int maxAttributeLength)
{
    // The watcher reads twice a second: the script's body is put together once.
    static const QString body
        = QString::fromLatin1(ReadScript).replace(QStringLiteral("%IDENTITY%"), QString::fromLatin1(DocumentIdentity));
    return body + u'(' + (withElements ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", ")
        + QString::number(maxAttributeLength) + u')';
}

// The browser reports HTML5 input types as written; the element lookup expects them as
// the browser this program was made for reported them.
QList<InputElement> elementsFrom(const QVariant& list, bool inputs)
{
    QList<InputElement> out;
    const QVariantList rows = list.toList();
    out.reserve(rows.size());
    for (const QVariant& row : rows) {
        const QVariantList f = row.toList();
        if (f.size() < 6)
            continue;
        const QString type = inputs ? ReportedInputType(f.at(0).toString()) : f.at(0).toString();
        InputElement e { type, f.at(1).toString(), f.at(2).toString(), f.at(3).toString(), f.at(4).toString(),
            f.at(5).toBool() };
        if (f.size() >= 8) {
            e.form = f.at(6).toInt();
            e.shown = f.at(7).toBool();
        }
        out.append(e);
    }
    return out;
}

QString jsLiteral(const QVariant& value)
{
    const QByteArray json = QJsonDocument(QJsonArray { QJsonValue::fromVariant(value) }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json) + QStringLiteral("[0]");
}

// Follows the main-frame navigations of one page, so that the document on show is not
// read once a navigation away from it has begun. The browser announces every main-frame
// navigation when it starts (a link, a form, a script, a reload, a load from here), even
// on a page that never stops loading; it says nothing dependable about the commit, so the
// commit is seen in the documents themselves: at the start the leaving document's mark
// is asked for, and until an answer comes from a document with another mark, nothing is
// read. A navigation that ends without a new document (stopped, refused) ends the wait.
class NavigationGuard final : public QObject
{
public:
    static NavigationGuard* of(QWebEnginePage* page)
    {
        for (QObject* child : page->children()) {
            if (auto* guard = dynamic_cast<NavigationGuard*>(child))
                return guard;
        }
        return new NavigationGuard(page);
    }

    // Every script is numbered when it is sent; a page answers its scripts in order.
    quint64 nextSerial()
    {
        return ++m_serial;
    }

    // Whether an answer from the document marked document, to the script numbered serial,
    // may be used. The first answer from a new document ends the wait.
    bool accepts(const QString& document, quint64 serial)
    {
        if (!m_pending)
            return true;
        // Sent before the navigation began: it may have read the leaving document.
        if (serial <= m_startSerial)
            return false;
        // The leaving document's answers are refused. While the question sent at the
        // start is still unanswered, a later script that answers ran in another document
        // than the question did: the new one.
        if (m_leaving && *m_leaving == document)
            return false;
        m_pending = false;
        return true;
    }

    // Whether the document marked document may still be written to.
    bool mayWrite(const QString& document) const
    {
        return !m_pending || (m_leaving && *m_leaving != document);
    }

private:
    explicit NavigationGuard(QWebEnginePage* page)
        : QObject(page)
        , m_page(page)
    {
        connect(page, &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest& request) {
            if (request.isMainFrame())
                navigationStarted(request.url());
        });
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (m_pending && info.status() != QWebEngineLoadingInfo::LoadStartedStatus && info.url() == m_target)
                m_pending = false;
        });
    }

    void navigationStarted(const QUrl& target)
    {
        m_pending = true;
        m_target = target;
        m_leaving.reset();
        const quint64 generation = ++m_generation;
        m_startSerial = nextSerial();
        QPointer<NavigationGuard> self(this);
        m_page->runJavaScript(QString::fromLatin1(DocumentIdentity), QWebEngineScript::ApplicationWorld,
            [self, generation](const QVariant& mark) {
                if (self && self->m_generation == generation && self->m_pending && !self->m_leaving)
                    self->m_leaving = mark.toString();
            });
    }

    QWebEnginePage* m_page;
    quint64 m_serial = 0;
    quint64 m_generation = 0;
    bool m_pending = false;
    quint64 m_startSerial = 0;
    QUrl m_target;
    // The mark of the document on show when the navigation began, once it has answered.
    std::optional<QString> m_leaving;
};

} // namespace

DocumentAutomation::DocumentAutomation(int waitMs)
    : m_waitMs(waitMs)
{ }

void DocumentAutomation::WatchNavigations(QWebEnginePage* page)
{
    if (page)
        NavigationGuard::of(page);
}

bool DocumentAutomation::AttachToBrowserWindow(QWebEngineView* view)
{
    if (!view)
        return false;
    m_view = view;
    WatchNavigations(view->page());
    const std::optional<ScriptAnswer> answer = runScript(readScript(false, 0), m_waitMs);
    if (answer && isCurrentDocument(*answer))
        m_document = answer->value.toMap().value(QStringLiteral("document")).toString();
    return m_document.has_value();
}

QWebEngineView* DocumentAutomation::browserView() const
{
    return m_view;
}

void DocumentAutomation::ReleaseDocument()
{
    m_document.reset();
}

QString DocumentAutomation::DocumentTitle()
{
    const std::optional<PageRead> page = readDocument(false);
    return page ? page->title : QString();
}

SignInBoxes DocumentAutomation::ReadSignInBoxes()
{
    const std::optional<PageRead> page = readDocument(true);
    return page ? FindSignInBoxes(page->elements) : SignInBoxes {};
}

QString DocumentAutomation::InputBoxValue(const QString& identifier, int skipCount)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return {};
    const ElementRef ref = FindInputElement(page->elements, InputBoxTypes, identifier, skipCount);
    if (!ref.found())
        return {};
    const auto& list = ref.collection == ElementRef::Collection::Input ? page->elements.inputs : page->elements.buttons;
    return list.at(ref.index).value;
}

bool DocumentAutomation::SetInputBoxValue(const QString& identifier, const QString& value, int skipCount)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return false;
    const ElementRef ref = FindInputElement(page->elements, InputBoxTypes, identifier, skipCount);
    if (!ref.found())
        return false;
    const auto& list = ref.collection == ElementRef::Collection::Input ? page->elements.inputs : page->elements.buttons;
    return writeValue(ref, list.at(ref.index), value);
}

bool DocumentAutomation::IsCheckBoxChecked(const QString& identifier, int skipCount)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return false;
    const ElementRef ref = FindInputElement(page->elements, CheckBoxTypes, identifier, skipCount);
    if (!ref.found())
        return false;
    const auto& list = ref.collection == ElementRef::Collection::Input ? page->elements.inputs : page->elements.buttons;
    return list.at(ref.index).checked;
}

int DocumentAutomation::CheckBoxCount(bool mark)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return 0;
    QVariantList counted;
    for (int i = 0; i < page->elements.inputs.size(); ++i) {
        if (CheckBoxTypes.contains(page->elements.inputs.at(i).type))
            counted.append(i);
    }
    if (mark && !counted.isEmpty() && mayWrite()) {
        // Same guard as a write: only the document that was counted gets the numbers.
        const QString script
            = QStringLiteral("(function (doc, indexes) {"
                             "  if (window.__tavrelDocument !== doc || document.readyState === 'loading' ||"
                             "      !document.body) return false;"
                             "  var list = document.body.getElementsByTagName('input');"
                             "  for (var k = 0; k < indexes.length; ++k) {"
                             "    var e = list[indexes[k]];"
                             "    if (e) e.insertAdjacentHTML('afterend', '<font color=red>[复' + (k + 1) + "
                             "']</font>');"
                             "  }"
                             "  return true;"
                             "})(")
            + jsLiteral(*m_document) + QStringLiteral(", ") + jsLiteral(counted) + QStringLiteral(")");
        runScript(script, m_waitMs);
    }
    return int(counted.size());
}

bool DocumentAutomation::CheckBoxInfo(
    int position, QString* title, QString* name, QString* id, QString* type, InputElement* element)
{
    InputElement found;
    bool ok = false;
    if (const std::optional<PageRead> page = readDocument(true)) {
        const ElementRef ref = FindInputElement(page->elements, CheckBoxTypes, QString::number(position), 0);
        if (ref.found()) {
            const auto& list
                = ref.collection == ElementRef::Collection::Input ? page->elements.inputs : page->elements.buttons;
            found = list.at(ref.index);
            ok = true;
        }
    }
    if (title)
        *title = found.title;
    if (name)
        *name = found.name;
    if (id)
        *id = found.id;
    if (type)
        *type = found.type;
    if (element)
        *element = found;
    return ok;
}

std::optional<QList<InputElement>> DocumentAutomation::ReadCheckBoxes()
{
    const std::optional<PageRead> page = readDocument(true, BulkWaitMs, MaxCheckBoxAttributeLength);
    if (!page)
        return std::nullopt;
    // The boxes that CheckBoxCount counts, in the same order.
    QList<InputElement> boxes;
    for (const InputElement& e : page->elements.inputs) {
        if (CheckBoxTypes.contains(e.type))
            boxes.append(e);
    }
    return boxes;
}

void DocumentAutomation::cancelPendingRead()
{
    for (const QPointer<QEventLoop>& loop : std::as_const(m_waiting)) {
        if (loop)
            loop->quit();
    }
}

std::optional<DocumentAutomation::ScriptAnswer> DocumentAutomation::runScript(const QString& source, int waitMs) const
{
    if (!m_view)
        return std::nullopt;
    // The answer may come after the wait has given up, when this frame is gone: the
    // callback only touches what the shared state keeps alive.
    struct Pending
    {
        std::optional<QVariant> result;
        QEventLoop* loop = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QWebEnginePage* page = m_view->page();
    const quint64 serial = NavigationGuard::of(page)->nextSerial();
    page->runJavaScript(source, QWebEngineScript::ApplicationWorld, [pending](const QVariant& value) {
        pending->result = value;
        if (pending->loop)
            pending->loop->quit();
    });
    if (!pending->result && waitMs > 0) {
        timeout.start(waitMs);
        m_waiting.append(&loop);
        loop.exec(QEventLoop::AllEvents);
        m_waiting.removeLast();
    }
    pending->loop = nullptr;
    if (!pending->result)
        return std::nullopt;
    return ScriptAnswer { *pending->result, serial, page };
}

bool DocumentAutomation::isCurrentDocument(const ScriptAnswer& answer) const
{
    // The view may have been destroyed, or given another page, during the wait.
    if (!m_view || m_view->page() != answer.page)
        return false;
    // The DOM is there from "interactive" on; frames, images, scripts or long polls that
    // never finish keep the page loading, and it is read all the same. A new document
    // starts at "loading".
    const QVariantMap page = answer.value.toMap();
    const QString ready = page.value(QStringLiteral("ready")).toString();
    const QString document = page.value(QStringLiteral("document")).toString();
    if (document.isEmpty() || (ready != u"interactive" && ready != u"complete"))
        return false;
    return NavigationGuard::of(answer.page)->accepts(document, answer.serial);
}

bool DocumentAutomation::mayWrite() const
{
    return m_document && m_view && NavigationGuard::of(m_view->page())->mayWrite(*m_document);
}

std::optional<DocumentAutomation::PageRead> DocumentAutomation::readDocument(bool withElements) const
{
    return readDocument(withElements, m_waitMs, 0);
}

std::optional<DocumentAutomation::PageRead> DocumentAutomation::readDocument(
    bool withElements, int waitMs, int maxAttributeLength) const
{
    if (!m_document || !m_view)
        return std::nullopt;
    const std::optional<ScriptAnswer> answer = runScript(readScript(withElements, maxAttributeLength), waitMs);
    if (!answer)
        return std::nullopt;
    const QVariantMap page = answer->value.toMap();
    // A handler that ran during the wait may have let go of the document.
    if (!m_document || page.value(QStringLiteral("document")).toString() != *m_document || !isCurrentDocument(*answer))
        return std::nullopt;
    PageRead read;
    read.title = page.value(QStringLiteral("title")).toString();
    read.elements.inputs = elementsFrom(page.value(QStringLiteral("inputs")), true);
    read.elements.buttons = elementsFrom(page.value(QStringLiteral("buttons")), false);
    return read;
}

bool DocumentAutomation::writeValue(const ElementRef& ref, const InputElement& expected, const QString& value) const
{
    if (!mayWrite())
        return false;
    // The page may have changed since it was read: write only into the same element of
    // the same document.
    const QString script
        = QStringLiteral("(function (doc, tag, index, name, id, value) {"
                         "  if (window.__tavrelDocument !== doc || document.readyState === 'loading' || !document.body)"
                         "    return false;"
                         "  var e = document.body.getElementsByTagName(tag)[index];"
                         "  if (!e || String(e.getAttribute('name') || '') !== name ||"
                         "      String(e.id || '') !== id) return false;"
                         "  e.value = value;"
                         "  return true;"
                         "})(")
        + jsLiteral(*m_document) + QStringLiteral(", ")
        + jsLiteral(
            ref.collection == ElementRef::Collection::Input ? QStringLiteral("input") : QStringLiteral("button"))
        + QStringLiteral(", ") + QString::number(ref.index) + QStringLiteral(", ") + jsLiteral(expected.name)
        + QStringLiteral(", ") + jsLiteral(expected.id) + QStringLiteral(", ") + jsLiteral(value) + QStringLiteral(")");
    const std::optional<ScriptAnswer> answer = runScript(script, m_waitMs);
    return answer && answer->value.toBool();
}
