/*
 * Windows versions of the FileIo calls, with each Handle holding a Win32 HANDLE cast to an
 * integer. Paths are turned into wide strings with backslashes for the W functions.
 * readRegularFile rejects folders by their attributes and non-disk handles by GetFileType before
 * it reads to the end. createTemporary tries random names until CREATE_NEW succeeds, and replace
 * moves that file over the target with write-through. The QFile overloads reach the HANDLE from
 * the descriptor in QFile::handle through _get_osfhandle.
 */
#include "core/store/file_io.h"

#include <QRandomGenerator>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

std::wstring wide(const QString& path)
{
    // The copy is needed because replace changes the string in place and path is const.
    return QString(path).replace(u'/', u'\\').toStdWString();
}

} // namespace

FileIo::ReadResult FileIo::readRegularFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Not found, either for the file or for a parent folder, means missing. Any other error,
        // such as access denied, counts as refused.
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadResult::Missing
                                                                                : ReadResult::Refused;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ReadResult::Refused;
    // FILE_SHARE_WRITE lets this open succeed while another program has the file open for writing.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ReadResult::Refused;
    // A named pipe or device under that name would not end like a file.
    ReadResult result = GetFileType(file) == FILE_TYPE_DISK ? ReadResult::Read : ReadResult::Refused;
    char buffer[16384];
    while (result == ReadResult::Read) {
        DWORD n = 0;
        // ReadFile reports end of file as success with n of 0. A failure marks Refused, and the
        // loop condition then ends the loop.
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            result = ReadResult::Refused;
        else if (n == 0)
            break;
        else
            bytes.append(buffer, qsizetype(n));
    }
    CloseHandle(file);
    if (result != ReadResult::Read)
        bytes.clear();
    return result;
}

FileIo::Handle FileIo::createTemporary(const QString& target, QString& tempPath)
{
    // At most 16 names are tried. A clash with an existing file tries again, and any other error
    // stops at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The 32-bit random number becomes eight hex digits padded with zeros: 0x1a2b gives
        // ".00001a2b.tmp" after the target name.
        const QString name
            = target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const HANDLE file
            = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            tempPath = name;
            return reinterpret_cast<Handle>(file);
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return NoHandle;
}

qint64 FileIo::write(Handle file, const char* data, qint64 size)
{
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so at most 1 << 30 bytes (1 GiB) go per call and the
    // caller's loop writes the rest. For example, 3 GiB takes three calls.
    const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(file), data, chunk, &n, nullptr))
        return -1;
    return qint64(n);
}

bool FileIo::syncToDisk(Handle file)
{
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file));
}

bool FileIo::syncToDisk(QFile& file)
{
    // _get_osfhandle turns the C runtime descriptor from QFile::handle into the Win32 HANDLE that
    // FlushFileBuffers needs.
    return file.isOpen() && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
}

bool FileIo::reserve(QFile& file, qint64 size)
{
    FILE_ALLOCATION_INFO info {};
    // Setting AllocationSize reserves space without moving the end of the file.
    info.AllocationSize.QuadPart = size;
    return file.isOpen()
        && SetFileInformationByHandle(
            reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())), FileAllocationInfo, &info, sizeof(info));
}

bool FileIo::close(Handle file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool FileIo::replace(const QString& from, const QString& to)
{
    // REPLACE_EXISTING lets the move overwrite the target. WRITE_THROUGH makes the call return
    // only after the move has been flushed to the disk.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void FileIo::remove(const QString& path)
{
    DeleteFileW(wide(path).c_str());
}
