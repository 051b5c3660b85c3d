/*
 * POSIX versions of the FileIo calls, with each Handle holding a file descriptor. readRegularFile
 * checks the path with stat before opening it and again with fstat on the open descriptor, so that
 * only a regular file is read to its end and a partial read is never returned. ReplaceFileContents
 * uses createTemporary, write, syncToDisk, close and replace in that order; the temporary file
 * sits beside the target so that the final rename stays within one directory.
 */
#include "core/store/file_io.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileIo::ReadResult FileIo::readRegularFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Refused;
    if (!S_ISREG(info.st_mode))
        return ReadResult::Refused;
    // O_NONBLOCK: should a FIFO take the file's place after the check, open() must
    // still not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Refused;
    ReadResult result = ReadResult::Read;
    // The path may have changed between stat and open, so fstat checks the file that was actually
    // opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        result = ReadResult::Refused;
    char buffer[16384];
    while (result == ReadResult::Read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried. A real error marks the result Refused, and both that and
        // n of 0 (end of file) leave the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = ReadResult::Refused;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    // On Refused the caller gets empty bytes, never the part read before the error.
    if (result != ReadResult::Read)
        bytes.clear();
    return result;
}

FileIo::Handle FileIo::createTemporary(const QString& target, QString& tempPath)
{
    QByteArray name = QFile::encodeName(target) + ".XXXXXX";
    // mkostemp replaces the six X's in name itself with a unique suffix and creates the file
    // exclusively. O_CLOEXEC keeps the descriptor from child processes.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return NoHandle;
    // The file holds the portal password: owner only, whatever the umask or the old mode.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        ::unlink(name.constData());
        return NoHandle;
    }
    // tempPath is set only on success.
    tempPath = QFile::decodeName(name);
    return fd;
}

qint64 FileIo::write(Handle file, const char* data, qint64 size)
{
    for (;;) {
        // Only EINTR is retried. A short count is returned as it is, and the loop in
        // ReplaceFileContents writes the rest.
        const ssize_t n = ::write(int(file), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool FileIo::syncToDisk(Handle file)
{
    return ::fsync(int(file)) == 0;
}

bool FileIo::syncToDisk(QFile& file)
{
    return file.isOpen() && ::fdatasync(file.handle()) == 0;
}

bool FileIo::reserve(QFile& file, qint64 size)
{
    // KEEP_SIZE: the room is taken without the file's length changing.
    return file.isOpen() && ::fallocate(file.handle(), FALLOC_FL_KEEP_SIZE, 0, size) == 0;
}

bool FileIo::close(Handle file)
{
    return ::close(int(file)) == 0;
}

bool FileIo::replace(const QString& from, const QString& to)
{
    // rename replaces to in one step only within one file system, which the temporary file beside
    // the target provides.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void FileIo::remove(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}
