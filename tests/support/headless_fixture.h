#pragma once

// tavrel-headless in the test's own process: a data folder of its own, an injected clock,
// the web page on a free port of 127.0.0.1, the run not started at start. Change setup
// before start() for anything else (listen address, TLS, the steady clock).
#include "core/base/portal_hosts.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/program/program_core.h"
#include "headless/headless_program.h"
#include "headless/web_password.h"
#include "headless/web_server.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

#include <atomic>
#include <memory>

struct HeadlessFixture
{
    // Hosts where no portal answers (port 9 of loopback).
    static PortalHosts NoPortal()
    {
        return { QStringLiteral("127.0.0.1:9"), QStringLiteral("127.0.0.1:9"), QStringLiteral("127.0.0.1:9") };
    }

    explicit HeadlessFixture(
        const PortalHosts& hosts = NoPortal(), const QDateTime& start = QDateTime(QDate(2026, 3, 5), QTime(8, 0)))
        : clock(start)
    {
        setup.dataDir = dir.dataDir();
        setup.hosts = hosts;
        setup.clock = &clock;
        setup.port = 0;
        setup.logToStandardError = false;
        setup.startRun = false;
    }
    // Makes and starts the program; false with why otherwise.
    bool start()
    {
        program = std::make_unique<HeadlessProgram>(setup);
        return program->start(&why);
    }
    quint16 port() const
    {
        return program->server()->port();
    }
    ProgramCore& core()
    {
        return program->core();
    }

    TempDataDir dir;
    FakeClock clock;
    HeadlessProgram::Setup setup;
    std::unique_ptr<HeadlessProgram> program;
    QString why;
};

// The program as its guards' tests want it: with or without the web password below, on a
// listen address of the test's choice, its guard's steady clock in the test's hand.
struct GuardedHeadless : HeadlessFixture
{
    static inline const QString WebPasswordText = QStringLiteral("正确的网页密码-42");

    explicit GuardedHeadless(bool withPassword, const QString& listen = QStringLiteral("127.0.0.1"))
    {
        if (withPassword) {
            SettingsFile settings(dir.settingsPath());
            WebPassword::write(settings, WebPassword::hash(WebPasswordText));
        }
        setup.listenHost = listen;
        setup.steadyNow = [this] { return steady.load(); };
    }
    int planCount()
    {
        return int(core().store().ListPlans().size());
    }

    std::atomic<qint64> steady { 0 };
};
