#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The file calls behind the settings file. The methods are the platform's own; a test
// overrides one of them to fail the way a full disk or a broken medium does.
class FileIo
{
public:
    enum class ReadResult {
        Read,
        Missing,
        // There but not a readable regular file: a FIFO or device (which could block or
        // never end), a folder, or a read error.
        Refused,
    };
    using Handle = qintptr;
    static constexpr Handle NoHandle = -1;

    virtual ~FileIo() = default;
    // Never blocks on a special file: it is refused before it is opened.
    virtual ReadResult readRegularFile(const QString& path, QByteArray& bytes);
    // A new empty file beside target, readable and writable by its owner only; its name
    // goes into tempPath. NoHandle on failure.
    virtual Handle createTemporary(const QString& target, QString& tempPath);
    // Bytes written (possibly fewer than size), or -1.
    virtual qint64 write(Handle file, const char* data, qint64 size);
    virtual bool syncToDisk(Handle file);
    // The same for a file opened through Qt (its data, not necessarily its metadata).
    virtual bool syncToDisk(QFile& file);
    // Takes room on the disk for the file to grow to size bytes (its content unchanged), so
    // that writes within it succeed on a disk that has filled up meanwhile.
    virtual bool reserve(QFile& file, qint64 size);
    virtual bool close(Handle file);
    // Renames from over to in one step.
    virtual bool replace(const QString& from, const QString& to);
    virtual void remove(const QString& path);

    static FileIo& platform();
};

// Puts bytes in place of the file at path: written to a temporary file beside it, flushed
// to the disk, then renamed over it. False when any step failed; the old file is then
// left exactly as it was and the temporary file is gone.
bool ReplaceFileContents(FileIo& io, const QString& path, const QByteArray& bytes);
