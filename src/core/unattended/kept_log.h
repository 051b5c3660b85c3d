#pragma once

#include "core/engine/engine_view.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>

class Clock;
class FileIo;

// The refresh outcomes of one plan as a day's log tells them.
struct LoggedOutcome
{
    QString nick;
    int succeeded = 0;
    int failed = 0;
};

// One listing line of a log text: "HH:MM:SS  plan id  成功" or another result.
struct LoggedListing
{
    QString nick;
    QString result;
    QString line; // the whole line, without its line end
    bool succeeded() const
    {
        return result == u"成功";
    }
};
// The listing lines of a log text in order; other lines are passed over.
QList<LoggedListing> LoggedListings(const QString& logText);

// Counts the listing lines of a log text per plan, in the order the plans first appear.
QList<LoggedOutcome> CountLoggedOutcomes(const QString& logText);

// The operation log kept on disk: every line of the log box also goes to
// logs/YYYY-MM-DD.log (UTF-8, one file per day), appended and flushed line by line, so
// a killed program loses at most the line it was writing. The lines reach the disk itself
// at most a second after they were written: the file is synced at once when the last sync
// is a second old, else a second after it.
class KeptLog
{
public:
    static constexpr int KeptDays = 90;

    // io: the file calls (a test counts the syncs); null for the platform's.
    KeptLog(const QString& logsDir, const Clock& clock, FileIo* io = nullptr);
    ~KeptLog();
    static constexpr int SyncIntervalMs = 1000;

    // Appends text as it went into the box to the file of the clock's day. False when the
    // file cannot be written (folder missing and not makeable, read-only, disk full).
    bool append(const QString& text);
    // Removes day files older than KeptDays; other files in the folder stay.
    void removeOldFiles();

    QString dir() const
    {
        return m_dir;
    }
    QString dayFilePath(const QDate& day) const;
    // The day's file as text; empty when there is none.
    QString readDay(const QDate& day) const;

private:
    bool openFor(const QDate& day);

    QString m_dir;
    const Clock& m_clock;
    void sync();

    QFile m_file;
    QDate m_fileDay;
    FileIo& m_io;
    QElapsedTimer m_sinceSync;
    QTimer m_syncLater;
};

// Passes everything on to the window and tees each log line into the kept log. A file
// that cannot be written is told once in the log box (again only after a write has
// succeeded in between) and never stops the run.
class KeptLogView final : public EngineView
{
public:
    KeptLogView(EngineView& target, KeptLog& log, const Clock& clock);

    void appendLogText(const QString& text) override;
    void setStatusPanel(int panel, const QString& text) override;
    void ShowPlanToday(const QString& nick, int count) override;
    void setStartEnabled(bool enabled) override;

private:
    EngineView& m_target;
    KeptLog& m_log;
    const Clock& m_clock;
    bool m_failureTold = false;
};
