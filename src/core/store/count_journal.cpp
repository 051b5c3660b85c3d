#include "core/store/count_journal.h"

#include "core/store/file_io.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// One entry a line, JSON; a NUL byte ends what is written (the rest is room or the tail
// of older entries).
QByteArray line(const CountJournal::Entry& entry)
{
    QJsonObject json;
    json.insert(QStringLiteral("n"), double(entry.number));
    json.insert(QStringLiteral("k"), entry.kind);
    json.insert(QStringLiteral("p"), entry.nick);
    json.insert(QStringLiteral("v"), entry.value);
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

CountJournal::CountJournal(const QString& path)
    : m_path(path)
    , m_file(path)
{ }

CountJournal::~CountJournal() = default;

bool CountJournal::open(qint64 taken)
{
    m_entries.clear();
    m_lastNumber = taken;
    if (!m_file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = m_file.readAll();
    qsizetype at = 0;
    m_end = 0;
    while (at < bytes.size() && bytes.at(at) != '\0') {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            break; // a line cut short by a kill: it was never synced as written
        const QJsonObject json = QJsonDocument::fromJson(bytes.mid(at, end - at)).object();
        at = end + 1;
        m_end = at;
        // A garbled line is passed over, not the end: the entries after it still count.
        if (!json.value(QStringLiteral("n")).isDouble())
            continue;
        Entry entry { qint64(json.value(QStringLiteral("n")).toDouble()), json.value(QStringLiteral("k")).toInt(),
            json.value(QStringLiteral("p")).toString(), json.value(QStringLiteral("v")).toString() };
        m_lastNumber = qMax(m_lastNumber, entry.number);
        // A line written twice is one entry.
        const bool seen = std::any_of(
            m_entries.cbegin(), m_entries.cend(), [&entry](const Entry& e) { return e.number == entry.number; });
        if (entry.number > taken && !seen)
            m_entries.append(entry);
    }
    if (m_entries.isEmpty())
        m_end = 0;
    FileIo::platform().reserve(m_file, ReservedBytes);
    return true;
}

bool CountJournal::writeAt(qint64 offset, const QByteArray& bytes)
{
    return m_file.isOpen() && m_file.seek(offset) && m_file.write(bytes) == bytes.size() && m_file.flush()
        && FileIo::platform().syncToDisk(m_file);
}

bool CountJournal::append(Entry& entry)
{
    entry.number = ++m_lastNumber;
    const QByteArray bytes = line(entry) + '\0';
    if (!writeAt(m_end, bytes))
        return false;
    m_end += bytes.size() - 1;
    m_entries.append(entry);
    return true;
}

void CountJournal::taken(qint64 number)
{
    m_entries.removeIf([number](const Entry& entry) { return entry.number <= number; });
    // Emptied, room kept: a NUL at the start ends what the file holds.
    if (m_entries.isEmpty() && m_end > 0 && writeAt(0, QByteArray(1, '\0')))
        m_end = 0;
}
