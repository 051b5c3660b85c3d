#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;

// What a program run from a terminal or a service manager needs of its console, behind
// one interface: POSIX here (console_posix.cpp); a Windows build brings its own file
// (SetConsoleCtrlHandler, SetConsoleMode, a pipe reader thread).

// Reads the local time zone once for the whole run, before anything reads the time: a
// box's time zone is set once, and a change takes a restart.
void KeepTimeZoneLoaded();

// Calls stop from the event loop of context when the program is told to end (SIGTERM,
// SIGINT), never inside whatever the signal interrupted. False when it cannot listen.
bool OnStopSignal(QObject* context, std::function<void()> stop);

// A line typed without echo at the terminal after prompt, or read from standard input as
// it is when that is no terminal (a script, a pipe).
QString ReadSecretLine(const QString& prompt);
bool StandardInputIsTerminal();

// Standard input, line by line, from context's event loop; closed is called once when it
// ends (the other side closed it, or is gone).
void ReadStandardInputLines(
    QObject* context, std::function<void(const QByteArray& line)> line, std::function<void()> closed);
