/*
 * Drives a web page shown in a QWebEngineView by running scripts in the application world and
 * waiting on the calling thread for their answers. AttachToBrowserWindow records the page's
 * address once its DOM is ready, and every later read or write first checks that the page still
 * has that address and is not loading, so a navigation makes calls fail instead of touching
 * another page. Reads turn the body's inputs and buttons into InputElement lists, FindInputElement
 * picks one as an ElementRef (collection plus index), and writeValue uses that index with the
 * element's type, name and id to find it again in the live page. runScript waits in a nested event
 * loop up to a time limit, and cancelPendingRead quits every such loop.
 */
#include "pageauto/document_automation.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace {

// Reads the document in one go. Elements are listed as [type, name, id, title, value,
// checked] arrays; only those inside body count, as the page's form controls. With max
// above 0, a name, id, title or value longer than max comes back empty.
const char* const ReadScript = R"JS((function (withElements, max) {
  var r = { url: String(location.href), ready: String(document.readyState), title: String(document.title),
            inputs: [], buttons: [] };
  if (!withElements || !document.body) return r;
  function cut(x) { x = x == null ? '' : String(x); return max > 0 && x.length > max ? '' : x; }
  function pick(list, out) {
    for (var i = 0; i < list.length; ++i) {
      var e = list[i];
      out.push([String(e.type || ''), cut(e.getAttribute('name')), cut(e.id), cut(e.title), cut(e.value),
                !!e.checked]);
    }
  }
  pick(document.body.getElementsByTagName('input'), r.inputs);
  pick(document.body.getElementsByTagName('button'), r.buttons);
  return r;
}))JS";

// Keeps the script's order, so a position here is the element's index in the page's collection; a
// row with fewer than six fields is dropped.
QList<InputElement> elementsFrom(const QVariant& list)
{
    QList<InputElement> out;
    const QVariantList rows = list.toList();
    out.reserve(rows.size());
    for (const QVariant& row : rows) {
        const QVariantList f = row.toList();
        if (f.size() < 6)
            continue;
        out.append({f.at(0).toString(), f.at(1).toString(), f.at(2).toString(), f.at(3).toString(),
                    f.at(4).toString(), f.at(5).toBool()});
    }
    return out;
}

// Wrapping the value in a one-element JSON array lets strings, numbers and lists all be written as
// JSON, and "[0]" takes the value out again; the text a"b becomes ["a\"b"][0], so quotes in page
// data cannot break the script.
QString jsLiteral(const QVariant& value)
{
    const QByteArray json = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json) + QStringLiteral("[0]");
}

} // namespace

DocumentAutomation::DocumentAutomation(int waitMs)
    : m_waitMs(waitMs)
{
}

// The view is kept even when no document is recorded, so browserView returns it either way.
bool DocumentAutomation::AttachToBrowserWindow(QWebEngineView* view)
{
    if (!view)
        return false;
    m_view = view;
    // The call "(false, 0)" asks only for url, readyState and title, which is all the readiness
    // check needs.
    const std::optional<QVariant> answer = runScript(QString::fromLatin1(ReadScript) + QStringLiteral("(false, 0)"));
    if (answer && isCurrentDocument(answer->toMap()))
        m_document = answer->toMap().value(QStringLiteral("url")).toString();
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
    // Read without elements, so only the title crosses over; a failed or stale read gives an empty
    // title.
    const std::optional<PageRead> page = readDocument(false);
    return page ? page->title : QString();
}

QString DocumentAutomation::InputBoxValue(const QString& identifier, int skipCount)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return {};
    // skipCount goes straight to FindInputElement; the returned collection says which list
    // ref.index counts in.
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
    // A match here can still fail to write, because writeValue checks the element again inside the
    // page.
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

// Only inputs whose type is in CheckBoxTypes are counted, never buttons. With mark, each counted
// box gets a red numbered label after it, numbered from 1 in counting order.
int DocumentAutomation::CheckBoxCount(bool mark)
{
    const std::optional<PageRead> page = readDocument(true);
    if (!page)
        return 0;
    QVariantList counted;
    // i is the index among the body's inputs, the same index the marking script uses; inputs text,
    // checkbox, text, checkbox give counted [1, 3] and labels 1 and 2 after the second and fourth.
    for (int i = 0; i < page->elements.inputs.size(); ++i) {
        if (CheckBoxTypes.contains(page->elements.inputs.at(i).type))
            counted.append(i);
    }
    if (mark && !counted.isEmpty() && m_view) {
        // Same guard as a write: only the document that was counted gets the numbers.
        const QString script
            = QStringLiteral("(function (url, indexes) {"
                             "  if (String(location.href) !== url || document.readyState === 'loading' ||"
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
        // The script's answer is not used: the count is returned whether or not the labels went
        // in.
        runScript(script);
    }
    return int(counted.size());
}

bool DocumentAutomation::CheckBoxInfo(int position, QString* title, QString* name, QString* id, QString* type,
                                      InputElement* element)
{
    // Every output pointer is written even on failure, then with the empty fields of a default
    // InputElement.
    InputElement found;
    bool ok = false;
    if (const std::optional<PageRead> page = readDocument(true)) {
        const ElementRef ref = FindInputElement(page->elements, CheckBoxTypes, QString::number(position), 0);
        if (ref.found()) {
            const auto& list =
                ref.collection == ElementRef::Collection::Input ? page->elements.inputs : page->elements.buttons;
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
    // The longer bulk wait is used, and any name, id, title or value longer than
    // MaxCheckBoxAttributeLength comes back empty, as the read script's cut does.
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
    // Each quit loop returns control to its runScript, which then returns whatever answer has
    // arrived, usually none; loops already gone are skipped through the QPointer.
    for (const QPointer<QEventLoop>& loop : std::as_const(m_waiting)) {
        if (loop)
            loop->quit();
    }
}

std::optional<QVariant> DocumentAutomation::runScript(const QString& source) const
{
    return runScript(source, m_waitMs);
}

std::optional<QVariant> DocumentAutomation::runScript(const QString& source, int waitMs) const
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
    // Pending is shared with the callback, so a late answer writes into memory that outlives this
    // frame.
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_view->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [pending](const QVariant& value) {
        pending->result = value;
        if (pending->loop)
            pending->loop->quit();
    });
    // The answer is checked before waiting in case the callback has already run; with waitMs at 0
    // or below there is no wait and only an answer already present is returned.
    if (!pending->result && waitMs > 0) {
        timeout.start(waitMs);
        // m_waiting works as a stack: a handler that runs a nested script during exec adds and
        // removes its own loop before this one resumes, so removeLast takes this call's entry.
        m_waiting.append(&loop);
        loop.exec(QEventLoop::AllEvents);
        m_waiting.removeLast();
    }
    // From here a late callback only stores its value and never quits the destroyed loop.
    pending->loop = nullptr;
    return pending->result;
}

bool DocumentAutomation::isCurrentDocument(const QVariantMap& page) const
{
    if (!m_view)
        return false;
    // The DOM is there from "interactive" on; a page whose images or long polls never
    // finish stays at that stage and is still read. A "complete" document while the view
    // is loading is the old one, still on show after a navigation has begun (a new one
    // starts at "loading"), and so is one whose address is no longer the view's.
    const QString ready = page.value(QStringLiteral("ready")).toString();
    const bool domReady = ready == u"interactive" || (ready == u"complete" && !m_view->page()->isLoading());
    return domReady && QUrl(page.value(QStringLiteral("url")).toString()) == m_view->url();
}

std::optional<DocumentAutomation::PageRead> DocumentAutomation::readDocument(bool withElements) const
{
    return readDocument(withElements, m_waitMs, 0);
}

std::optional<DocumentAutomation::PageRead> DocumentAutomation::readDocument(
    bool withElements, int waitMs, int maxAttributeLength) const
{
    // A document that was never recorded or has been released makes every read fail.
    if (!m_document || !m_view)
        return std::nullopt;
    // The call reads, for example, ReadScript followed by "(true, 0)": elements wanted, no length
    // cut.
    const std::optional<QVariant> answer = runScript(QString::fromLatin1(ReadScript) + u'('
            + (withElements ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", ")
            + QString::number(maxAttributeLength) + u')',
        waitMs);
    if (!answer)
        return std::nullopt;
    const QVariantMap page = answer->toMap();
    // A handler that ran during the wait may have let go of the document.
    if (!m_document || page.value(QStringLiteral("url")).toString() != *m_document || !isCurrentDocument(page))
        return std::nullopt;
    PageRead read;
    read.title = page.value(QStringLiteral("title")).toString();
    read.elements.inputs = elementsFrom(page.value(QStringLiteral("inputs")));
    read.elements.buttons = elementsFrom(page.value(QStringLiteral("buttons")));
    return read;
}

bool DocumentAutomation::writeValue(const ElementRef& ref, const InputElement& expected, const QString& value) const
{
    // Without a recorded document there is no address to check the page against, so nothing is
    // written.
    if (!m_document)
        return false;
    // The page may have changed since it was read: write only into the same element of
    // the same loaded document.
    const QString script
        = QStringLiteral("(function (url, tag, index, type, name, id, value) {"
                         "  if (String(location.href) !== url || document.readyState === 'loading' || !document.body)"
                         "    return false;"
                         "  var e = document.body.getElementsByTagName(tag)[index];"
                         "  if (!e || String(e.type || '') !== type || String(e.getAttribute('name') || '') !== name ||"
                         "      String(e.id || '') !== id) return false;"
                         "  e.value = value;"
                         "  return true;"
                         "})(")
        + jsLiteral(*m_document) + QStringLiteral(", ")
        + jsLiteral(
            ref.collection == ElementRef::Collection::Input ? QStringLiteral("input") : QStringLiteral("button"))
        + QStringLiteral(", ") + QString::number(ref.index) + QStringLiteral(", ") + jsLiteral(expected.type)
        + QStringLiteral(", ") + jsLiteral(expected.name) + QStringLiteral(", ") + jsLiteral(expected.id)
        + QStringLiteral(", ") + jsLiteral(value) + QStringLiteral(")");
    // The element is found again by tag and index and written only if its type, name and id still
    // match what was read, and only in the document with the recorded address.
    const std::optional<QVariant> answer = runScript(script);
    // A missing or non-boolean answer counts as not written.
    return answer && answer->toBool();
}
