#include "browser/document_automation.h"
#include "support/browser_test_main.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace {

const QUrl PageUrl(QStringLiteral("http://127.0.0.1/page.html"));

const char* const LoginPage = R"(<html><head><title>登录页</title></head><body><form>
<input type="hidden" name="state" value="h">
<input type="text" name="user" value="alice">
<input type="checkbox" name="remember" checked>
<input type="password" name="pw" value="secret">
</form></body></html>)";

const char* const NamedTwoPage = R"(<html><body>
<input type="text" name="2" value="named-two">
<input type="text" name="other" value="second">
</body></html>)";

const char* const ListPage = R"(<html><head><title>房源</title></head><body><table>
<tr><td><input type="checkbox" name="all" title="全选"></td></tr>
<tr><td><input type="checkbox" name="selectitem" value="101" checked></td></tr>
<tr><td><input type="text" name="q" value="x"></td></tr>
<tr><td><input type="checkbox" name="selectitem" id="row102" value="102"></td></tr>
<tr><td><input type="checkbox" name="selectitem" value="103" checked></td></tr>
</table></body></html>)";

// Page scripts that replace the DOM functions must not blind the reader.
const char* const HostilePage = R"(<html><head><title>改写</title><script>
document.getElementsByTagName = function () { return []; };
Element.prototype.getElementsByTagName = function () { return []; };
Object.defineProperty(document, 'title', { get: function () { return 'fake'; } });
</script></head><body><input type="text" name="user" value="kept"></body></html>)";

} // namespace

class DocumentAutomationTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWebEngineView> m_view;

    void show(const char* html, const QUrl& url = PageUrl)
    {
        QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
        m_view->setHtml(QString::fromUtf8(html), url);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QVERIFY(loaded.first().first().toBool());
    }

    QVariant mainWorld(const QString& script)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        m_view->page()->runJavaScript(
            script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000); }();
        return result->value_or(QVariant());
    }

private slots:
    void init()
    {
        m_view = std::make_unique<QWebEngineView>();
        DocumentAutomation::WatchNavigations(m_view->page());
        m_view->resize(640, 480);
        m_view->show();
    }

    void cleanup()
    {
        m_view.reset();
    }

    void withoutDocumentEverythingIsEmpty()
    {
        DocumentAutomation automation;
        QVERIFY(!automation.AttachToBrowserWindow(nullptr));
        QVERIFY(!automation.hasDocument());
        QCOMPARE(automation.DocumentTitle(), QString());
        QCOMPARE(automation.InputBoxValue(QStringLiteral("1")), QString());
        QVERIFY(!automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("x")));
        QVERIFY(!automation.IsCheckBoxChecked(QStringLiteral("1")));
        QCOMPARE(automation.CheckBoxCount(), 0);
        QString title = QStringLiteral("old"), name = title, id = title, type = title;
        InputElement element { QStringLiteral("t"), {}, {}, {}, QStringLiteral("v"), true };
        QVERIFY(!automation.CheckBoxInfo(1, &title, &name, &id, &type, &element));
        QCOMPARE(title + name + id + type, QString());
        QCOMPARE(element, InputElement());
    }

    void readsAndFillsInputBoxes()
    {
        show(LoginPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("登录页"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("1")), QStringLiteral("alice"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("2")), QStringLiteral("secret"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("3")), QString());
        QCOMPARE(automation.CheckBoxCount(), 1);

        QVERIFY(automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("张三 \"quoted\" \\ '")));
        QVERIFY(automation.SetInputBoxValue(QStringLiteral("pw"), QString()));
        QVERIFY(!automation.SetInputBoxValue(QStringLiteral("3"), QStringLiteral("nowhere")));
        QCOMPARE(mainWorld(QStringLiteral("document.getElementsByName('user')[0].value")).toString(),
            QStringLiteral("张三 \"quoted\" \\ '"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("2")), QString());
        QCOMPARE(
            mainWorld(QStringLiteral("document.getElementsByName('state')[0].value")).toString(), QStringLiteral("h"));
    }

    void inputNamedTwoIsFoundFirst()
    {
        show(NamedTwoPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("2")), QStringLiteral("named-two"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("2"), 1), QStringLiteral("second"));
    }

    void walksCheckBoxes()
    {
        show(ListPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        const int count = automation.CheckBoxCount();
        QCOMPARE(count, 4);
        QStringList seen;
        for (int i = 1; i <= count; ++i) {
            QString title, name, id, type;
            InputElement element;
            QVERIFY(automation.CheckBoxInfo(i, &title, &name, &id, &type, &element));
            QCOMPARE(type, QStringLiteral("checkbox"));
            QCOMPARE(element.name, name);
            seen << name + u':' + element.value + u':' + id + u':' + title + u':'
                    + (automation.IsCheckBoxChecked(QString::number(i)) ? u'1' : u'0');
        }
        QCOMPARE(seen,
            QStringList({ QStringLiteral("all:on::全选:0"), QStringLiteral("selectitem:101:::1"),
                QStringLiteral("selectitem:102:row102::0"), QStringLiteral("selectitem:103:::1") }));

        QString title = QStringLiteral("old"), name = title, id = title, type = title;
        InputElement element { QStringLiteral("t"), {}, {}, {}, QStringLiteral("v"), true };
        QVERIFY(!automation.CheckBoxInfo(count + 1, &title, &name, &id, &type, &element));
        QCOMPARE(title + name + id + type, QString());
        QCOMPARE(element, InputElement());
        QVERIFY(automation.IsCheckBoxChecked(QStringLiteral("row102")) == false);
        mainWorld(QStringLiteral("document.getElementById('row102').checked = true"));
        QVERIFY(automation.IsCheckBoxChecked(QStringLiteral("row102")));
    }

    // The one-read list gives what the box-by-box walk gives, in document order.
    void readsAllCheckBoxesInOneGo()
    {
        show(ListPage);
        DocumentAutomation automation;
        QVERIFY(!automation.ReadCheckBoxes());
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        mainWorld(QStringLiteral("document.getElementsByName('all')[0].value = 'x'.repeat(65); true"));
        const std::optional<QList<InputElement>> boxes = automation.ReadCheckBoxes();
        QVERIFY(boxes);
        QStringList seen;
        for (const InputElement& e : *boxes)
            seen << e.type + u':' + e.name + u':' + e.value + u':' + e.id + u':' + e.title + u':'
                    + (e.checked ? u'1' : u'0');
        // An attribute too long to be anything the extraction looks for comes back empty.
        QCOMPARE(seen,
            QStringList({ QStringLiteral("checkbox:all:::全选:0"), QStringLiteral("checkbox:selectitem:101:::1"),
                QStringLiteral("checkbox:selectitem:102:row102::0"), QStringLiteral("checkbox:selectitem:103:::1") }));
    }

    // A read whose wait is cut short, by the window closing or by a handler letting go of
    // the document meanwhile, gives nothing instead of a stale or broken answer.
    void readGivenUpDuringItsWait_data()
    {
        QTest::addColumn<bool>("release");
        QTest::newRow("cancelled") << false;
        QTest::newRow("document released") << true;
    }

    void readGivenUpDuringItsWait()
    {
        QFETCH(bool, release);
        show(ListPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        // The page is busy for a moment, so the read has to wait for its answer: the busy
        // script is sent without waiting for it, and the page runs the scripts it is sent
        // in order, so the read comes after it whatever the machine's load.
        m_view->page()->runJavaScript(QStringLiteral("var t = Date.now(); while (Date.now() - t < 300) {} true"));
        QTimer::singleShot(0, m_view.get(), [&] {
            if (release)
                automation.ReleaseDocument();
            else
                automation.cancelPendingRead();
        });
        QVERIFY(!automation.ReadCheckBoxes());
        QCOMPARE(automation.hasDocument(), !release);
    }

    void markingShowsRunningNumbers()
    {
        show(ListPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.CheckBoxCount(true), 4);
        const QString text = mainWorld(QStringLiteral("document.body.innerText")).toString();
        for (int i = 1; i <= 4; ++i)
            QVERIFY2(text.contains(QStringLiteral("[复%1]").arg(i)), qPrintable(text));
        QCOMPARE(automation.CheckBoxCount(), 4);
    }

    void pageScriptsCannotHideTheDocument()
    {
        show(HostilePage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("改写"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("user")), QStringLiteral("kept"));
    }

    void heldDocumentEndsWithItsPage()
    {
        show(LoginPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        DocumentAutomation copy = automation;
        QCOMPARE(copy.DocumentTitle(), QStringLiteral("登录页"));

        show(ListPage, QUrl(QStringLiteral("http://127.0.0.1/list.html")));
        // The attached page is gone: nothing of the new page is read through it.
        QCOMPARE(automation.DocumentTitle(), QString());
        QCOMPARE(automation.CheckBoxCount(), 0);
        QVERIFY(!automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("x")));
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("房源"));

        automation.ReleaseDocument();
        QVERIFY(!automation.hasDocument());
        QCOMPARE(automation.DocumentTitle(), QString());
    }

    void pageStillLoadingIsNotTaken()
    {
        show(LoginPage);
        DocumentAutomation automation;
        QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
        m_view->setHtml(QString::fromUtf8(ListPage), QUrl(QStringLiteral("http://127.0.0.1/list.html")));
        // Until the new page has loaded, the view offers no document to take, not even
        // the old one that is still on show.
        QVERIFY(!automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("房源"));
    }

    // An image that never arrives keeps the page loading for good; its DOM is ready all
    // the same, and the page is read and filled as any other.
    void pageThatNeverFinishesLoadingIsRead()
    {
        // Takes the image request and never answers it.
        QTcpServer hanging;
        QVERIFY(hanging.listen(QHostAddress::LocalHost));
        const QString html = QStringLiteral("<html><head><title>挂起</title></head><body>"
                                            "<input type=\"text\" name=\"user\" value=\"alice\">"
                                            "<input type=\"checkbox\" name=\"selectitem\" value=\"7\" checked>"
                                            "<img src=\"http://127.0.0.1:%1/never.png\"></body></html>")
                                 .arg(hanging.serverPort());
        m_view->setHtml(html, PageUrl);
        DocumentAutomation automation;
        QTRY_VERIFY_WITH_TIMEOUT(automation.AttachToBrowserWindow(m_view.get()), 20000);
        QVERIFY(m_view->page()->isLoading());
        QCOMPARE(mainWorld(QStringLiteral("document.readyState")).toString(), QStringLiteral("interactive"));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("挂起"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("1")), QStringLiteral("alice"));
        QVERIFY(automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("bob")));
        QCOMPARE(
            mainWorld(QStringLiteral("document.getElementsByName('user')[0].value")).toString(), QStringLiteral("bob"));
        QCOMPARE(automation.CheckBoxCount(), 1);
        QVERIFY(automation.IsCheckBoxChecked(QStringLiteral("1")));

        // A navigation away from it to a page that loads: the hanging page is no longer read.
        m_view->setHtml(QString::fromUtf8(ListPage), QUrl(QStringLiteral("http://127.0.0.1/list.html")));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->url(), QUrl(QStringLiteral("http://127.0.0.1/list.html")), 20000);
        QCOMPARE(automation.DocumentTitle(), QString());
    }

    // Real portals add advertisement and statistics frames in their load handler, from
    // hosts that may never answer: the page then stays loading for good, complete as it
    // is. It is read and filled at once, HTML5 boxes counting as input boxes; a
    // navigation away from it stops the reading until the new document is there, a
    // reload included (same address, new document).
    void pageThatKeepsLoadingAfterItsLoadHandler()
    {
        QTcpServer hanging;
        QVERIFY(hanging.listen(QHostAddress::LocalHost));
        const QString never = QStringLiteral("http://127.0.0.1:%1").arg(hanging.serverPort());
        const QString html = QStringLiteral("<html><head><title>手机登录</title></head><body>"
                                            "<input type=\"hidden\" name=\"vs\" value=\"h\">"
                                            "<input type=\"tel\" name=\"phone\" value=\"13800000000\">"
                                            "<input type=\"checkbox\" name=\"keep\">"
                                            "<input type=\"password\" name=\"pw\" value=\"pw1\">"
                                            "<input type=\"email\" name=\"mail\" value=\"a@b.cn\">"
                                            "<script>window.onload = function () {"
                                            "  var f = document.createElement('iframe'); f.src = '%1/stat.html';"
                                            "  document.body.appendChild(f); window.loaded = true; };</script>"
                                            "</body></html>")
                                 .arg(never);
        QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
        m_view->setHtml(html, PageUrl);
        QTRY_VERIFY_WITH_TIMEOUT(mainWorld(QStringLiteral("window.loaded === true")).toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(hanging.hasPendingConnections(), 20000);
        QTest::qWait(200);
        QVERIFY(m_view->page()->isLoading());
        QVERIFY(loaded.isEmpty());
        QCOMPARE(mainWorld(QStringLiteral("document.readyState")).toString(), QStringLiteral("complete"));

        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("手机登录"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("1")), QStringLiteral("13800000000"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("2")), QStringLiteral("pw1"));
        QCOMPARE(automation.InputBoxValue(QStringLiteral("3")), QStringLiteral("a@b.cn"));
        QVERIFY(automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("13900000000")));
        QCOMPARE(mainWorld(QStringLiteral("document.getElementsByName('phone')[0].value")).toString(),
            QStringLiteral("13900000000"));
        QCOMPARE(automation.CheckBoxCount(), 1);

        // A reload: the same address, a new document. The old one is never read again, the
        // new one as soon as its DOM is there.
        mainWorld(QStringLiteral("document.title = '旧的'; true"));
        m_view->reload();
        QCOMPARE(automation.DocumentTitle(), QString());
        automation.ReleaseDocument();
        QTRY_VERIFY_WITH_TIMEOUT(automation.AttachToBrowserWindow(m_view.get()), 20000);
        QCOMPARE(automation.DocumentTitle(), QStringLiteral("手机登录"));

        // A link to a host that never answers: the page stays on show, but it is being
        // left, so it is neither read nor written any more.
        mainWorld(QStringLiteral("location.href = '%1/next.html'; true").arg(never));
        QVERIFY(!automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("x")));
        QCOMPARE(automation.DocumentTitle(), QString());
        QTest::qWait(300);
        QCOMPARE(mainWorld(QStringLiteral("document.title")).toString(), QStringLiteral("手机登录"));
        automation.ReleaseDocument();
        QVERIFY(!automation.AttachToBrowserWindow(m_view.get()));
        QVERIFY(mainWorld(QStringLiteral("document.getElementsByName('phone')[0].value")).toString() != u"x");
    }

    void lateAnswerIsIgnored()
    {
        show(LoginPage);
        DocumentAutomation impatient(0);
        // With no time to wait, every read gives up before the page can answer.
        QVERIFY(!impatient.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(impatient.DocumentTitle(), QString());
        // Scripts answer in order: once this one is back, the late answers have arrived too.
        DocumentAutomation patient;
        QVERIFY(patient.AttachToBrowserWindow(m_view.get()));
        QCOMPARE(patient.DocumentTitle(), QStringLiteral("登录页"));
        QVERIFY(!impatient.hasDocument());
    }

    void viewDestroyedWhileAttached()
    {
        show(LoginPage);
        DocumentAutomation automation;
        QVERIFY(automation.AttachToBrowserWindow(m_view.get()));
        m_view.reset();
        QCOMPARE(automation.DocumentTitle(), QString());
        QCOMPARE(automation.CheckBoxCount(), 0);
        QVERIFY(!automation.SetInputBoxValue(QStringLiteral("1"), QStringLiteral("x")));
    }
};

TAVREL_BROWSER_TEST_MAIN(DocumentAutomationTest)
#include "test_document_automation.moc"
