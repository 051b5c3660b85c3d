#pragma once

#include "core/portal/input_element.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

class QEventLoop;
class QWebEnginePage;
class QWebEngineView;

// Reads and drives the document shown in an embedded browser view. The program holds
// one instance; the login window's watcher and its "提取勾选" button share it.
//
// Every read runs one script in the application world (page scripts cannot tamper with
// the DOM functions it uses) and waits for its answer for at most waitMs on a local
// event loop. A document is read from the moment its DOM is ready (whatever its frames,
// images and scripts are still doing) and while it is still the one that was attached:
// each answer carries the document's own mark and its ready state. Once a main-frame
// navigation has begun, the document being left is no longer read or written, until a
// new document answers or the navigation ends without one. Reads that find no document
// give empty text, 0 or false; writes then do nothing.
class DocumentAutomation
{
public:
    explicit DocumentAutomation(int waitMs = 1000);
    virtual ~DocumentAutomation() = default;
    // A copy refers to the same view and document.
    DocumentAutomation(const DocumentAutomation&) = default;
    DocumentAutomation& operator=(const DocumentAutomation&) = default;

    // Binds to the view and takes its current document once its DOM is ready.
    // False for no view; otherwise true when a document is held afterwards (an earlier
    // one stays held while the view has none ready).
    virtual bool AttachToBrowserWindow(QWebEngineView* view);
    // Starts following the page's navigations; to be called when the page is made, so that
    // a navigation begun before the first attach is known too. Attaching does it as well.
    static void WatchNavigations(QWebEnginePage* page);
    virtual void ReleaseDocument();
    virtual QString DocumentTitle();
    virtual QString InputBoxValue(const QString& identifier, int skipCount = 0);
    // The sign-in form's boxes on the document on show and their values, in one read
    // (FindSignInBoxes); nothing found when the document cannot be read.
    virtual SignInBoxes ReadSignInBoxes();
    virtual bool SetInputBoxValue(const QString& identifier, const QString& value, int skipCount = 0);
    virtual bool IsCheckBoxChecked(const QString& identifier, int skipCount = 0);
    // With mark, every counted box gets its running number "[复n]" shown beside it.
    virtual int CheckBoxCount(bool mark = false);
    // The position-th check box (found as IsCheckBoxChecked finds the identifier with
    // that number). Each non-null output is written, with empty values when none is found.
    virtual bool CheckBoxInfo(
        int position, QString* title, QString* name, QString* id, QString* type, InputElement* element);

    // Every check box of the held document, as CheckBoxCount counts them, in one read:
    // a list page may hold thousands. The wait is BulkWaitMs, window events handled;
    // nothing when no document is held, the page changed or the read was cancelled. A
    // name, id, title or value longer than MaxCheckBoxAttributeLength comes back empty:
    // no listing number, box name or running number is that long, and a page's huge
    // values need not cross over.
    virtual std::optional<QList<InputElement>> ReadCheckBoxes();
    static constexpr int MaxCheckBoxAttributeLength = 64;
    static constexpr int BulkWaitMs = 30000;
    // Ends the waits of the reads under way at once, as if the page had not answered
    // (their window is closing).
    void cancelPendingRead();

    bool hasDocument() const
    {
        return m_document.has_value();
    }
    QWebEngineView* browserView() const;

private:
    struct PageRead
    {
        QString title;
        InputSnapshot elements;
    };

    struct ScriptAnswer
    {
        QVariant value;
        quint64 serial = 0; // the order in which the script was sent to its page
        QWebEnginePage* page = nullptr;
    };

    std::optional<ScriptAnswer> runScript(const QString& source, int waitMs) const;
    // Whether a read's answer comes from a document that may be read: DOM ready, and not
    // one that a navigation under way is leaving.
    bool isCurrentDocument(const ScriptAnswer& answer) const;
    bool mayWrite() const;
    // The held document's title and elements; nothing when the held document is gone.
    std::optional<PageRead> readDocument(bool withElements) const;
    // The same with its own wait; attributes over maxAttributeLength (when above 0) empty.
    std::optional<PageRead> readDocument(bool withElements, int waitMs, int maxAttributeLength) const;
    bool writeValue(const ElementRef& ref, const InputElement& expected, const QString& value) const;

    int m_waitMs;
    QPointer<QWebEngineView> m_view;
    // The local loops of the reads under way, innermost last (a read can start in a
    // handler that runs inside the wait of another).
    mutable QList<QPointer<QEventLoop>> m_waiting;
    // Mark of the document taken by the last attach.
    std::optional<QString> m_document;
};
