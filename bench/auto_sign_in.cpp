// The time from the portal's "请先登录" to the node's next confirmed refresh with
// "掉线自动登录" on: the whole program and its unseen browser on the real-site simulator
// (UTF-8, pages that never finish, a sign-in through another host name, every answer after
// 3 s unless --delay says otherwise). Prints each run, the median and the worst.
//
//   bench_auto_sign_in [--runs N] [--delay MS]
#include "core/portal/auto_sign_in.h"

#include "core/engine/run_loop.h"
#include "core/http/http_client.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/main_window.h"
#include "portal_simulator.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

// One run: a plan of two listings at 08:00 and 08:01, the sign-in ended between them.
qint64 measureOnce(int delayMs)
{
    // The simulator is started before the fixture because its host port is passed to AppFixture as
    // all three portal hosts. Each answer then waits delayMs, 3000 by default.
    PortalSimulator sim;
    sim.start();
    sim.setRealSite(true);
    sim.setResponseDelay(delayMs);
    PortalAccount account = PortalSimulator::phoneDemoAccount();
    // The two sale ids are joined into "1020301,1020302" as the plan's id, so the one plan covers
    // both listings of this account.
    account.saleIds = { QStringLiteral("1020301"), QStringLiteral("1020302") };
    sim.setAccounts({ account });
    AppFixture f(true, { sim.hostPort(), sim.hostPort(), sim.hostPort() });
    {
        PlanStore store(f.clock);
        store.OpenPlanStore(f.dir.databasePath());
        RefreshPlan p;
        p.nick = QStringLiteral("P");
        p.id = account.saleIds.join(u',');
        p.times = QStringLiteral("08:00,08:01");
        p.sort = QStringLiteral("1");
        p.sort1 = QStringLiteral("1");
        store.InsertPlan(p);
    }
    // The fake clock starts at 08:00, the plan's first time. The sign-out at 08:00:30 in the wait
    // hook therefore falls between the 08:00 and 08:01 nodes.
    f.clock.set(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    f.app = std::make_unique<Application>(f.env);
    f.app->settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("user"), account.user);
    f.app->settings().WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), account.password);
    f.app->autoSignIn()->setOn(true);
    // The simulator's sign-in cookie is given an expiry 30 days ahead, which makes it a persistent
    // cookie rather than a session one. It is set for the simulator's base URL, so the run begins
    // with a valid sign-in.
    QNetworkCookie cookie = QNetworkCookie::parseCookies(sim.signInCookie(account.user).toUtf8()).value(0);
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    f.app->http().cookieJar().setCookiesFromUrl({ cookie }, QUrl(sim.baseUrl() + u'/'));
    f.app->session().AgentId = account.agentId;
    // -1 is the same value main treats as a failed run.
    if (!f.app->start())
        return -1;

    auto* log = f.app->mainWindow()->findChild<QPlainTextEdit*>(QStringLiteral("编辑框记录"));
    QElapsedTimer lostAt;
    qint64 took = -1;
    // Every change rescans the whole log. The first "网站登录已失效" starts lostAt, and later changes
    // leave it running. took is set once, on the first change where "  成功" appears anywhere after
    // that first marker. For example, with the marker at character 500 and a success line at 620,
    // took is the milliseconds since the marker was first seen.
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
        const QString text = log->toPlainText();
        const qsizetype lost = text.indexOf(QStringLiteral("网站登录已失效"));
        if (lost >= 0 && !lostAt.isValid())
            lostAt.start();
        if (lost >= 0 && took < 0 && text.mid(lost).contains(QStringLiteral("  成功")))
            took = lostAt.elapsed();
    });
    bool signedOut = false;
    // On each call, this hook signs out every account once the fake time reaches 08:00:30, and
    // signedOut keeps that to a single time. At 08:02, after the 08:01 node, it stops the run
    // loop.
    f.clock.setOnWait([&] {
        const QTime t = f.clock.now().time();
        if (!signedOut && t >= QTime(8, 0, 30)) {
            signedOut = true;
            sim.signOutAll();
        }
        if (t >= QTime(8, 2))
            f.app->runLoop()->Stop();
    });
    // took stays -1 if no "  成功" followed the sign-in loss by the time the click returns.
    QTest::mouseClick(f.app->mainWindow()->startButton(), Qt::LeftButton);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    int delayMs = 3000;
    // Arguments are read in pairs, so a trailing flag with no value is ignored. A non-numeric
    // value gives atoi 0, which the clamps turn into 1 run or a delay of 0 ms.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--delay") == 0)
            delayMs = std::max(0, atoi(argv[i + 1]));
    }
    // Both variables and the shared OpenGL attribute only take effect if set before QApplication
    // is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
        "--no-sandbox --disable-gpu --disable-background-networking --disable-component-update");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt is handed only the program name, so it never sees the bench's own flags.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QList<qint64> times;
    for (int run = 1; run <= runs; ++run) {
        const qint64 ms = measureOnce(delayMs);
        std::printf("run %2d: %lld ms\n", run, static_cast<long long>(ms));
        std::fflush(stdout);
        times.append(ms);
    }
    // After sorting, any -1 failures come first. The median takes the middle value for an odd
    // count, or the mean of the two middle values for an even one. For example, with 4 runs it is
    // (times[1] + times[2]) / 2. The worst run is last.
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? double(times.at(times.size() / 2))
                                           : (times.at(times.size() / 2 - 1) + times.at(times.size() / 2)) / 2.0;
    std::printf(
        "from \"请先登录\" to the node's next refresh, %d runs, answers after %d ms: median %.0f ms, worst %lld ms\n",
        runs, delayMs, median, static_cast<long long>(times.last()));
    // Because the list is sorted, one failed run is enough to make the exit code 1.
    return times.first() < 0 ? 1 : 0;
}
