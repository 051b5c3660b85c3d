/*
 * Drives the login-and-extract window against a simulated portal through PortalFixture. Each test
 * builds a fresh fixture, signs the demo account in with a cookie, opens a list page, ticks
 * listing boxes in the page's main world as a click would, presses "提取勾选", and checks the
 * collected ID text and the running count in the status panel. The collection builds up across
 * pages and lists. The closing buttons decide what survives, and only well-formed listing numbers
 * are kept. Boxes are touched only after polling until the wanted page is showing.
 */
#include "portal_fixture.h"
#include "support/browser_test_main.h"

#include <QLabel>
#include <QTimer>

namespace {

// Each page-load wait uses this, except the 100,000-box page, which gets 60000 ms.
constexpr int PageLoadMs = 20000;

} // namespace

class ExtractionWindowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PortalFixture> f;
    // Tests index up to sale[25] and rent[3], so the demo account needs at least 26 sale IDs and 4
    // rent IDs.
    QStringList sale = PortalSimulator::demoAccount().saleIds;
    QStringList rent = PortalSimulator::demoAccount().rentIds;

    void signIn()
    {
        const QString cookie = f->sim.signInCookie(QStringLiteral("demo"));
        // Splits at the first '=' only: "sid=a=b" gives the name "sid" and the value "a=b".
        QNetworkCookie c(cookie.section(u'=', 0, 0).toLatin1(), cookie.section(u'=', 1).toLatin1());
        // Domain and path are set so the cookie goes with every request to the loopback host,
        // whatever the port or path.
        c.setDomain(QStringLiteral("127.0.0.1"));
        c.setPath(QStringLiteral("/"));
        QVERIFY(f->http->cookieJar().insertCookie(c));
    }

    void showList(const QString& url)
    {
        f->window->navigate(url);
        // Both lists show "房源管理", so the URL is checked as well; otherwise the wait could pass
        // before the navigation lands.
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")) && f->pageUrl() == url, PageLoadMs);
    }

    // Sets the ticks of the listing boxes with the given values (main world, as a click would).
    void tick(const QStringList& values, bool checked)
    {
        for (const QString& v : values) {
            // Returns false when no box carries that value, so a wrong ID fails with the value in
            // the message instead of silently ticking nothing.
            const QVariant found = f->pageScript(
                QStringLiteral("(function(){var e=document.querySelector('input[name=selectitem][value=\"%1\"]');"
                               "if(!e)return false;e.checked=%2;return true;})()")
                    .arg(v, checked ? QStringLiteral("true") : QStringLiteral("false")));
            QVERIFY2(found.toBool(), qPrintable(v));
        }
    }

    void extract()
    {
        // The checks right after each call assume the click returns only once the page has been
        // read and the collection updated.
        QTest::mouseClick(f->button("按钮提取勾选"), Qt::LeftButton);
    }

    QString status() const
    {
        // Panel 1 holds the running count, shown as "本次累积选择 N 条".
        return f->window->statusPanel(1)->text();
    }

private slots:
    void init()
    {
        // A fresh fixture per test keeps collections and simulated box lists from carrying over.
        f = std::make_unique<PortalFixture>();
        QVERIFY(f->simulatorStarted);
        signIn();
    }

    void cleanup()
    {
        f.reset();
    }

    void collectsAcrossPagesAndLists()
    {
        const QString salePage1 = AgentSaleListUrl(f->hosts);
        f->open(salePage1);
        // A new opening starts from nothing.
        QCOMPARE(f->window->collectedIdText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);
        // The header box "checkall" is ticked too: it is no listing.
        f->pageScript(QStringLiteral("document.getElementById('checkall').checked = true; true"));
        tick({ sale[0], sale[2] }, true);
        extract();
        // Each ID is followed by a comma, the last one included.
        QCOMPARE(f->window->collectedIdText(), sale[0] + u',' + sale[2] + u',');
        QCOMPARE(status(), QStringLiteral("本次累积选择 2 条"));

        tick({ sale[2] }, false);
        tick({ sale[1] }, true);
        extract();
        // The ticks on the page now shown replace that page's earlier pick, so sale[2] drops out
        // and sale[1] comes in.
        QCOMPARE(f->window->collectedIdText(), sale[0] + u',' + sale[1] + u',');

        // Page 2 of the sale list: the first page's IDs stay, they are not on this page.
        showList(salePage1 + QStringLiteral("&page=2"));
        tick({ sale[20], sale[25] }, true);
        extract();
        // The empty last element makes join end with a comma: { a, b, {} } gives "a,b,".
        QCOMPARE(f->window->collectedIdText(), QStringList({ sale[0], sale[1], sale[20], sale[25], {} }).join(u','));
        // 2 from page 1 plus 2 from page 2.
        QCOMPARE(status(), QStringLiteral("本次累积选择 4 条"));
        tick({ sale[20] }, false);
        extract();
        QCOMPARE(f->window->collectedIdText(), QStringList({ sale[0], sale[1], sale[25], {} }).join(u','));

        // The rent list, opened with its button.
        QTest::mouseClick(f->button("按钮打开出租"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            f->showing(QStringLiteral("房源管理")) && f->pageUrl() == LegacyRentListUrl(f->hosts), PageLoadMs);
        tick({ rent[3] }, true);
        extract();
        QCOMPARE(f->window->collectedIdText(), QStringList({ sale[0], sale[1], sale[25], rent[3], {} }).join(u','));
        // Still 4: sale[20] was dropped (3 left), then rent[3] added one.
        QCOMPARE(status(), QStringLiteral("本次累积选择 4 条"));

        QTest::mouseClick(f->button("按钮打开出售"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            f->showing(QStringLiteral("房源管理")) && f->pageUrl() == LegacySaleListUrl(f->hosts), PageLoadMs);

        QTest::mouseClick(f->button("按钮保存提取到"), Qt::LeftButton);
        QVERIFY(!f->window->isVisible());
        // The list was switched without extracting again, so saving keeps the collection as it was
        // and hides the window.
        QCOMPARE(f->window->collectedIdText(), QStringList({ sale[0], sale[1], sale[25], rent[3], {} }).join(u','));
    }

    void pageWithoutBoxesOnlyShowsTheCount()
    {
        f->open(PublicStartUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->window->startPageChosen(), PageLoadMs);
        // Waits for loading to end so the extraction reads the finished start page, which has no
        // listing boxes.
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->browser()->page()->isLoading(), PageLoadMs);
        extract();
        QCOMPARE(f->window->collectedIdText(), QString());
        QCOMPARE(status(), QStringLiteral("本次累积选择 0 条"));
    }

    void cancelEmptiesTheCollection()
    {
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);
        tick({ sale[5] }, true);
        extract();
        QCOMPARE(f->window->collectedIdText(), sale[5] + u',');
        QTest::mouseClick(f->button("按钮取消提取"), Qt::LeftButton);
        QVERIFY(!f->window->isVisible());
        // Cancel hides the window and empties the collection.
        QCOMPARE(f->window->collectedIdText(), QString());
    }

    // "取消" or "保存提取" pressed while "提取勾选" is still reading the page: the closing
    // button has the last word.
    void closingDuringExtractionWins_data()
    {
        QTest::addColumn<QByteArray>("closingButton");
        QTest::addColumn<bool>("keepsEarlierPick");
        QTest::newRow("取消") << QByteArray("按钮取消提取") << false;
        QTest::newRow("保存提取") << QByteArray("按钮保存提取到") << true;
    }

    void closingDuringExtractionWins()
    {
        QFETCH(QByteArray, closingButton);
        QFETCH(bool, keepsEarlierPick);
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);
        tick({ sale[5] }, true);
        extract();
        QCOMPARE(f->window->collectedIdText(), sale[5] + u',');
        tick({ sale[5] }, false);
        tick({ sale[6] }, true);
        // The page is busy for a moment, so the reading waits; the button is pressed then.
        f->pageScript(
            QStringLiteral("setTimeout(function () { var t = Date.now(); while (Date.now() - t < 300) {} }, 0);"
                           " true"));
        // A zero timer fires inside the wait of extract(), so the closing button is pressed
        // mid-read.
        QTimer::singleShot(
            0, f->window.get(), [&] { QTest::mouseClick(f->button(closingButton.constData()), Qt::LeftButton); });
        extract();
        QVERIFY(!f->window->isVisible());
        // The sale[6] pick being read never lands. Cancel leaves nothing, and save keeps sale[5]
        // from the earlier extraction.
        QCOMPARE(f->window->collectedIdText(), keepsEarlierPick ? sale[5] + u',' : QString());
        // The count still shows 1, from the first extraction.
        QCOMPARE(status(), QStringLiteral("本次累积选择 1 条"));
    }

    // A list page whose boxes carry anything at all: only the portal's listing numbers
    // are collected and counted.
    void hostilePageCollectsOnlyListingNumbers()
    {
        // The 100,000-character value is all digits, so its length alone has to keep it out.
        const QStringList hostile = { QStringLiteral("90007&agentid=1&action=delhouse"),
            QStringLiteral("'; DROP TABLE data; --"), QStringLiteral("<b onclick=\"x\">90008</b>"),
            QStringLiteral("90009#top"), QStringLiteral("90010\r\n08:00:00  forged"), QStringLiteral("９００１１"),
            QString(), QString(100000, u'7') };
        QList<SimulatedCheckBox> boxes = { { QStringLiteral("90001"), true } };
        for (const QString& value : hostile)
            boxes.append({ value, true });
        boxes.append({ QStringLiteral("90002"), true });
        f->sim.setListPageBoxes(boxes);
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), PageLoadMs);
        // The page holds the very texts given.
        QCOMPARE(
            f->pageScript(QStringLiteral("document.getElementsByName('selectitem')[5].value")).toString(), hostile[4]);
        extract();
        // Every box is ticked, yet only the two plain listing numbers are collected.
        QCOMPARE(f->window->collectedIdText(), QStringLiteral("90001,90002,"));
        QCOMPARE(status(), QStringLiteral("本次累积选择 2 条"));
    }

    // 100,000 boxes are read in one go: every other one ticked gives 50,000 IDs.
    void pageOfHundredThousandBoxes()
    {
        QList<SimulatedCheckBox> boxes;
        for (int i = 0; i < 100000; ++i)
            boxes.append({ QString::number(5000000 + i), i % 2 == 0 });
        f->sim.setListPageBoxes(boxes);
        f->open(AgentSaleListUrl(f->hosts));
        QTRY_VERIFY_WITH_TIMEOUT(f->showing(QStringLiteral("房源管理")), 60000);
        extract();
        QCOMPARE(status(), QStringLiteral("本次累积选择 50000 条"));
        QVERIFY(f->window->collectedIdText().startsWith(QStringLiteral("5000000,5000002,")));
        QVERIFY(f->window->collectedIdText().endsWith(QStringLiteral(",5099998,")));
    }

    void openedModallyThroughPortalAccess()
    {
        // What the plan editor does: open at a list page, wait for the window to close.
        bool saw = false;
        QObject::connect(f->portal.get(), &PortalAccess::loginWindowOpened, f->portal.get(), [&](QObject* dialog) {
            auto* w = qobject_cast<LoginExtractWindow*>(dialog);
            QVERIFY(w);
            // Deferred with a zero timer so the checks run once the dialog is showing; it is then
            // saved as soon as its start page is chosen.
            QTimer::singleShot(0, w, [&, w] {
                saw = w->isModal() && w->isVisible();
                QTRY_VERIFY_WITH_TIMEOUT(w->startPageChosen(), PageLoadMs);
                w->findChild<QPushButton*>(QStringLiteral("按钮保存提取到"))->click();
            });
        });
        // Blocks until the window closes and returns what was collected.
        const QString collected = f->portal->OpenLoginExtractWindow(AgentRentListUrl(f->hosts));
        QVERIFY(saw);
        // Saved right after opening: the opener receives an empty text.
        QCOMPARE(collected, QString());
        // No window stays open once it has closed.
        QVERIFY(!f->portal->openWindow());
    }
};

TAVREL_BROWSER_TEST_MAIN(ExtractionWindowTest)
#include "test_extraction_window.moc"
