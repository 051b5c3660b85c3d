#pragma once

#include <QFile>
#include <QList>
#include <QString>

// Counts, progress and the like that data.mdb refused (locked by another program, a full
// disk) and that live only in memory until it takes them: each is also appended to a small
// file in the data folder and synced, so a program killed meanwhile loses none. The next
// start replays them. Every entry has a number that only grows; the store notes in the
// file's own header (user_version) the highest number it has taken, in the transaction
// that takes it, so an entry is never counted twice, however often it is replayed.
//
// The journal's room is taken when the program starts, so a disk that fills up during the
// day still takes the entries of a day; past that room it grows as files do.
class CountJournal
{
public:
    struct Entry
    {
        qint64 number = 0;
        int kind = 0; // the store's own kinds of kept writes
        QString nick;
        QString value;
    };

    static constexpr qint64 ReservedBytes = 4 << 20;

    explicit CountJournal(const QString& path);
    ~CountJournal();

    // Opens the file (made when missing), takes its room and reads what it holds after
    // `taken` (the highest number the store has taken). False when it cannot be opened;
    // the program then runs without it, as before.
    bool open(qint64 taken);
    // The entries not yet taken, in order.
    QList<Entry> entries() const
    {
        return m_entries;
    }
    // Writes an entry, numbered after every number seen, and syncs it; false when the file
    // refused it (the entry then lives in memory only, as before).
    bool append(Entry& entry);
    // Everything up to and including `number` is in the store: the file is emptied once
    // nothing is left, its room kept.
    void taken(qint64 number);

    QString path() const
    {
        return m_path;
    }

private:
    bool writeAt(qint64 offset, const QByteArray& bytes);

    QString m_path;
    QFile m_file;
    QList<Entry> m_entries;
    qint64 m_end = 0; // where the next entry goes
    qint64 m_lastNumber = 0;
};
