#include "core/store/file_io.h"

FileIo& FileIo::platform()
{
    static FileIo io;
    return io;
}

bool ReplaceFileContents(FileIo& io, const QString& path, const QByteArray& bytes)
{
    QString tempPath;
    const FileIo::Handle file = io.createTemporary(path, tempPath);
    if (file == FileIo::NoHandle)
        return false;
    // A full disk shows as a short or failed write, or only when the data is flushed or
    // the file closed: the rename may happen only after all of them went well.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = io.write(file, bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    bool ok = done == bytes.size();
    ok = ok && io.syncToDisk(file);
    ok = io.close(file) && ok;
    ok = ok && io.replace(tempPath, path);
    if (!ok)
        io.remove(tempPath);
    return ok;
}
