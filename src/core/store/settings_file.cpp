#include "core/store/settings_file.h"

#include "core/base/gbk.h"
#include "core/store/file_io.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <vector>

// Reading and writing follow the private-profile rules, so files written by earlier
// installations (and by hand) read the same:
// - a line "[name]" opens a section; lines before the first section belong to none;
// - a line "key=value" holds a value; blanks (spaces, tabs) around section names, keys
//   and values are not part of them, so a hand-edited "pass = abc " reads "abc";
// - quotes are kept as stored (the value is exactly what was written);
// - the first section and the first key of a name win when a name repeats;
// - CR LF, LF and CR alone each end a line.
// A write changes one line or adds one and ends every line with CR LF; in a GBK file with
// CR LF lines every other byte stays as it was. A file a text editor saved in UTF-8 (with
// or without a byte-order mark) or in UTF-16 (with its mark, as Notepad's "Unicode") reads
// as such, and its first write puts the whole file back in GBK, every other line kept.

namespace {

// One lock for every settings file of the process: the login window's watcher and the
// plan editor write the same file, and each read-change-write must be whole.
QMutex& settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

// GetPrivateProfileString fills a buffer of 10,240 bytes, one of them the terminator.
constexpr qsizetype MaxValueBytes = 10239;

struct Line
{
    QByteArray gbk; // without its line break
    bool ended = true; // false only for a last line without a line break
};

// GBK text with Chinese in it is practically never valid UTF-8: a GBK character is a lead
// byte 0x81-0xFE and a trail byte 0x40-0xFE, while UTF-8 wants each lead byte followed by
// exactly the right number of 0x80-0xBF bytes, without overlong forms (so the well-known
// GBK "联通", C1 AA CD A8, fails). Every file this program writes holds "[界面]" or
// "[Domora网]", whose GBK bytes (BD E7, CD F8) can never be UTF-8 at all. A file without
// bytes above 127 reads the same either way and stays GBK.
bool isUtf8WithNonAscii(QByteArrayView bytes)
{
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    return nonAscii && bytes.isValidUtf8();
}

// Lines of text split at CR LF, LF or CR, each as the rewrite will store it in GBK: what
// GBK cannot hold becomes "?", as in any value the program writes, so reads before and
// after agree.
std::vector<Line> splitTextLines(const QString& text)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines.push_back({ ToGbk(text.sliced(start, end - start)), end < text.size() });
        if (end + 1 < text.size() && text.at(end) == u'\r' && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// Windows Notepad's "Unicode" and "Unicode big endian": UTF-16 after its byte-order mark.
// A last odd byte is half a character and is dropped.
QString fromUtf16(QByteArrayView body, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(body.first(body.size() - body.size() % 2));
}

std::vector<Line> splitLines(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return splitTextLines(fromUtf16(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16LE));
    if (bytes.startsWith("\xFE\xFF"))
        return splitTextLines(fromUtf16(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16BE));
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    const bool bom = bytes.startsWith(Bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? 3 : 0);
    // A UTF-8 mark before bytes that are not UTF-8 (a GBK file some tool put one in front
    // of) is passed over, and the rest read as GBK.
    if (bom ? body.isValidUtf8() : isUtf8WithNonAscii(body))
        return splitTextLines(QString::fromUtf8(body));

    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = start;
        while (end < body.size() && body.at(end) != '\r' && body.at(end) != '\n')
            ++end;
        lines.push_back({ body.sliced(start, end - start).toByteArray(), end < body.size() });
        if (end + 1 < body.size() && body.at(end) == '\r' && body.at(end + 1) == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The section name of a header line, or nothing when the line is not one.
std::optional<QString> sectionName(const QString& line)
{
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.lastIndexOf(u']');
    if (close <= 0)
        return std::nullopt;
    return trimBlanks(trimmed.mid(1, close - 1));
}

struct KeyLine
{
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine { trimBlanks(line.left(eq)), trimBlanks(line.mid(eq + 1)) };
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a section and a key sit among the lines.
struct Location
{
    std::optional<size_t> header; // the section's header line
    size_t lastEntry = 0; // last non-empty line of the section (or the header)
    std::optional<size_t> keyIndex; // the key's line
    QString storedKey; // the key as spelled in the file
    QString value;
};

Location locate(const std::vector<Line>& lines, const QString& section, const QString& key)
{
    Location found;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString text = FromGbk(lines[i].gbk);
        if (const auto name = sectionName(text)) {
            if (inSection)
                break;
            if (!found.header && sameName(*name, section)) {
                found.header = i;
                found.lastEntry = i;
                inSection = true;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trimBlanks(text).isEmpty())
            found.lastEntry = i;
        if (found.keyIndex)
            continue;
        if (const auto entry = keyLine(text); entry && sameName(entry->key, key)) {
            found.keyIndex = i;
            found.storedKey = entry->key;
            found.value = entry->value;
        }
    }
    return found;
}

// Empty for a missing file; nothing for a file that is there but cannot be read (or is no
// regular file at all), which a write must then leave alone rather than replace with its
// one key.
std::optional<QByteArray> readAllBytes(FileIo& io, const QString& path)
{
    QByteArray bytes;
    switch (io.readRegularFile(path, bytes)) {
    case FileIo::ReadResult::Read:
        return bytes;
    case FileIo::ReadResult::Missing:
        return QByteArray();
    case FileIo::ReadResult::Refused:
        break;
    }
    return std::nullopt;
}

// The first maxBytes bytes of GBK text, never ending inside a double-byte character.
QByteArray cutGbk(const QByteArray& bytes, qsizetype maxBytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        const qsizetype width = (byte >= 0x81 && byte <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return bytes.left(i);
}

// A value is one line: anything from the first line break on would become lines of
// its own and could forge other keys.
QString firstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\r' || text.at(i) == u'\n')
            return text.left(i);
    }
    return text;
}

bool isUsableName(const QString& name, bool isKey)
{
    if (trimBlanks(name).isEmpty() || name.contains(u'\r') || name.contains(u'\n'))
        return false;
    return isKey ? !name.contains(u'=') && !name.startsWith(u'[') : !name.contains(u']');
}

} // namespace

SettingsFile::SettingsFile(const QString& path, FileIo* io)
    : m_path(path)
    , m_io(io ? *io : FileIo::platform())
{ }

void SettingsFile::setWriteFailureHandler(std::function<void()> handler)
{
    m_onWriteFailure = std::move(handler);
}

QString SettingsFile::ReadSetting(const QString& section, const QString& key) const
{
    return TryReadSetting(section, key).value_or(QString());
}

std::optional<QString> SettingsFile::TryReadSetting(const QString& section, const QString& key) const
{
    QMutexLocker lock(&settingsMutex());
    const std::optional<QByteArray> bytes = readAllBytes(m_io, m_path);
    if (!bytes)
        return std::nullopt;
    const std::vector<Line> lines = splitLines(*bytes);
    const Location found = locate(lines, trimBlanks(section), trimBlanks(key));
    if (!found.keyIndex)
        return QString();
    return FromGbk(cutGbk(ToGbk(found.value), MaxValueBytes));
}

bool SettingsFile::WriteSetting(const QString& section, const QString& key, const QString& value)
{
    const QString sectionText = trimBlanks(section);
    const QString keyText = trimBlanks(key);
    if (!isUsableName(sectionText, false) || !isUsableName(keyText, true))
        return false;
    const QByteArray valueBytes = ToGbk(firstLine(value));

    QMutexLocker lock(&settingsMutex());
    const bool written = writeLocked(sectionText, keyText, valueBytes);
    lock.unlock();
    if (written) {
        m_failing = false;
    } else if (!m_failing.exchange(true) && m_onWriteFailure) {
        m_onWriteFailure();
    }
    return written;
}

bool SettingsFile::writeLocked(const QString& sectionText, const QString& keyText, const QByteArray& valueBytes)
{
    // A link to the file is kept: the file it points to is the one rewritten.
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : m_path;
    const std::optional<QByteArray> old = readAllBytes(m_io, target);
    if (!old)
        return false;
    std::vector<Line> lines = splitLines(*old);
    const Location found = locate(lines, sectionText, keyText);

    if (found.keyIndex) {
        lines[*found.keyIndex].gbk = ToGbk(found.storedKey) + '=' + valueBytes;
    } else {
        // The line that will precede the new ones needs a line break of its own.
        const size_t before = found.header ? found.lastEntry : lines.size() - 1;
        if (!lines.empty())
            lines[before].ended = true;
        const Line entry { ToGbk(keyText) + '=' + valueBytes };
        if (found.header) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.lastEntry) + 1, entry);
        } else {
            lines.push_back({ '[' + ToGbk(sectionText) + ']' });
            lines.push_back(entry);
        }
    }

    QByteArray bytes;
    for (const Line& line : lines) {
        bytes += line.gbk;
        if (line.ended)
            bytes += "\r\n";
    }

    // A crash or a full disk leaves either the old file or the new one, never half of
    // one. A missing data folder fails the write.
    return ReplaceFileContents(m_io, target, bytes);
}
