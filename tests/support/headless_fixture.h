#pragma once

// tavrel-headless in the test's own process: a data folder of its own, an injected clock,
// the web page on a free port of 127.0.0.1, the run not started at start. Change setup
// before start() for anything else (listen address, TLS, the steady clock).
#include "core/base/portal_hosts.h"
#include "headless/headless_program.h"
#include "headless/web_server.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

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
