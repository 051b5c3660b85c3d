#include "core/unattended/kept_log.h"

#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/store/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringTokenizer>

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

QList<LoggedListing> LoggedListings(const QString& logText)
{
    // The plan name may hold blanks; the listing number is the first run of digits after
    // it that the two blanks before the result follow.
    static const QRegularExpression listingLine(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (.+?) (\\d{1,%1})  (.+)$").arg(MaxListingIdLength));
    QList<LoggedListing> listings;
    for (QStringView line : QStringTokenizer(logText, u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString text = line.toString();
        const QRegularExpressionMatch match = listingLine.match(text);
        if (match.hasMatch())
            listings.append({ match.captured(1), match.captured(3), text });
    }
    return listings;
}

QList<LoggedOutcome> CountLoggedOutcomes(const QString& logText)
{
    QList<LoggedOutcome> outcomes;
    QHash<QString, qsizetype> index;
    const QList<LoggedListing> listings = LoggedListings(logText);
    for (const LoggedListing& listing : listings) {
        qsizetype at = index.value(listing.nick, -1);
        if (at < 0) {
            at = outcomes.size();
            index.insert(listing.nick, at);
            outcomes.append({ listing.nick, 0, 0 });
        }
        if (listing.succeeded())
            ++outcomes[at].succeeded;
        else
            ++outcomes[at].failed;
    }
    return outcomes;
}

KeptLog::KeptLog(const QString& logsDir, const Clock& clock, FileIo* io)
    : m_dir(logsDir)
    , m_clock(clock)
    , m_io(io ? *io : FileIo::platform())
{
    m_syncLater.setSingleShot(true);
    QObject::connect(&m_syncLater, &QTimer::timeout, &m_syncLater, [this] { sync(); });
}

KeptLog::~KeptLog()
{
    if (m_syncLater.isActive())
        sync();
}

void KeptLog::sync()
{
    m_syncLater.stop();
    m_sinceSync.start();
    if (m_file.isOpen())
        m_io.syncToDisk(m_file);
}

QString KeptLog::dayFilePath(const QDate& day) const
{
    return m_dir + u'/' + day.toString(kDayFormat) + QStringLiteral(".log");
}

bool KeptLog::openFor(const QDate& day)
{
    // Opened again when the file was moved or deleted meanwhile: lines written to a file
    // that is gone would be lost without a word.
    if (m_file.isOpen() && m_fileDay == day && QFileInfo::exists(m_file.fileName()))
        return true;
    // The day's last lines reach the disk before its file is let go.
    if (m_file.isOpen())
        sync();
    m_file.close();
    m_fileDay = QDate();
    if (!QDir().mkpath(m_dir))
        return false;
    m_file.setFileName(dayFilePath(day));
    // Only a regular file: a FIFO or device in its place would block or swallow the log.
    const QFileInfo info(m_file.fileName());
    if (info.exists() && !info.isFile())
        return false;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    m_fileDay = day;
    return true;
}

bool KeptLog::append(const QString& text)
{
    if (!openFor(m_clock.now().date()))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        // Opened again at the next line: the disk may have room by then.
        m_file.close();
        m_fileDay = QDate();
        return false;
    }
    // A sync costs a disk round trip: while lines come, at most one a second.
    if (!m_sinceSync.isValid() || m_sinceSync.elapsed() >= SyncIntervalMs)
        sync();
    else if (!m_syncLater.isActive())
        m_syncLater.start(int(SyncIntervalMs - m_sinceSync.elapsed()));
    return true;
}

void KeptLog::removeOldFiles()
{
    static const QRegularExpression dayName(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QDate oldestKept = m_clock.now().date().addDays(-KeptDays);
    const QDir dir(m_dir);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = dayName.match(name);
        if (!match.hasMatch())
            continue;
        const QDate day = QDate::fromString(match.captured(1), kDayFormat);
        if (day.isValid() && day < oldestKept)
            QFile::remove(dir.filePath(name));
    }
}

QString KeptLog::readDay(const QDate& day) const
{
    QFile file(dayFilePath(day));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

KeptLogView::KeptLogView(EngineView& target, KeptLog& log, const Clock& clock)
    : m_target(target)
    , m_log(log)
    , m_clock(clock)
{ }

void KeptLogView::appendLogText(const QString& text)
{
    m_target.appendLogText(text);
    if (m_log.append(text)) {
        m_failureTold = false;
        return;
    }
    if (m_failureTold)
        return;
    m_failureTold = true;
    m_target.appendLogText(m_clock.now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  日志文件无法写入：")
        + LogSafeText(QDir::toNativeSeparators(m_log.dir()), 1000) + QStringLiteral("\r\n"));
}

void KeptLogView::setStatusPanel(int panel, const QString& text)
{
    m_target.setStatusPanel(panel, text);
}

void KeptLogView::ShowPlanToday(const QString& nick, int count)
{
    m_target.ShowPlanToday(nick, count);
}

void KeptLogView::setStartEnabled(bool enabled)
{
    m_target.setStartEnabled(enabled);
}
