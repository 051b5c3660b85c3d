// Time of one "提取勾选" on a list page of 20, 1,000 and 100,000 ticked boxes (every box
// ticked, so each one is collected), from the click until the status bar shows the
// count, and the longest stall of the window meanwhile (gaps between the ticks of a 5 ms
// timer). Targets: 1,000 boxes in 1 s or less, 100,000 in 10 s or less, the window
// answering throughout.
#include "core/base/portal_hosts.h"
#include "core/http/http_client.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/store/settings_file.h"
#include "browser/browser_session.h"
#include "browser/login_extract_window.h"
#include "portal_simulator.h"
#include "support/fake_message_presenter.h"
#include "support/temp_data_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

namespace {

struct Figures
{
    qint64 pageLoadMs = -1;
    qint64 extractMs = -1;
    qint64 longestStallMs = 0;
    QString status;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

Figures measure(int boxes)
{
    Figures figures;
    TempDataDir dir(false);
    PortalSimulator sim;
    if (!sim.start())
        return figures;
    const PortalHosts hosts { sim.hostPort(), sim.hostPort(), sim.hostPort() };
    QList<SimulatedCheckBox> page;
    page.reserve(boxes);
    for (int i = 0; i < boxes; ++i)
        page.append({ QString::number(10000000 + i), true });
    sim.setListPageBoxes(page);

    PortalSession state;
    FakeMessagePresenter messages;
    SettingsFile settings(dir.dataDir() + QStringLiteral("/pz.ini"));
    HttpClient http(dir.dataDir() + QStringLiteral("/cookies.txt"));
    const QString cookie = sim.signInCookie(QStringLiteral("demo"));
    QNetworkCookie c(cookie.section(u'=', 0, 0).toLatin1(), cookie.section(u'=', 1).toLatin1());
    c.setDomain(QStringLiteral("127.0.0.1"));
    c.setPath(QStringLiteral("/"));
    http.cookieJar().insertCookie(c);
    PortalAccess portal(state, http, messages, settings, hosts, dir.dataDir(), &CreateBrowserSession);
    auto* session = static_cast<BrowserSessionImpl*>(portal.browserSession());

    LoginExtractWindow window(
        LoginWindowServices { portal, session->automation(), session->profile(), AgentSaleListUrl(hosts) });
    window.show();
    QElapsedTimer clock;
    clock.start();
    const bool loaded = waitFor(
        [&] {
            return window.startPageChosen() && window.browser()->url().toString() == AgentSaleListUrl(hosts)
                && !window.browser()->page()->isLoading();
        },
        120000);
    if (!loaded)
        return figures;
    figures.pageLoadMs = clock.elapsed();

    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
        [&] { figures.longestStallMs = std::max(figures.longestStallMs, sinceTick.restart()); });
    auto* extract = window.findChild<QPushButton*>(QStringLiteral("按钮提取勾选"));
    const QString done = QStringLiteral("本次累积选择 %1 条").arg(boxes);
    // The click is handled inside the event loop that the waits below run, as a user's
    // click would be, so the ticker goes on while the page is read.
    QTimer::singleShot(0, extract, [&] {
        clock.restart();
        sinceTick.start();
        ticker.start();
        extract->click();
    });
    waitFor([&] { return window.statusPanel(1)->text() == done; }, 120000);
    figures.extractMs = clock.elapsed();
    ticker.stop();
    figures.status = window.statusPanel(1)->text();
    window.findChild<QPushButton*>(QStringLiteral("按钮取消提取"))->click();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::printf("boxes     page load ms  extraction ms  longest stall ms  status\n");
    for (const int boxes : { 20, 1000, 100000 }) {
        const Figures f = measure(boxes);
        std::printf("%-9d %12lld  %13lld  %16lld  %s\n", boxes, static_cast<long long>(f.pageLoadMs),
            static_cast<long long>(f.extractMs), static_cast<long long>(f.longestStallMs), qPrintable(f.status));
    }
    return 0;
}
