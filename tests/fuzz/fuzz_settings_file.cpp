// SettingsFile over any pz.ini content: the fuzz bytes are the file, held in memory.
// A written value reads back, a write leaves every other key's value as it was and the
// file in GBK with CR LF line ends, and writing the same value again changes no byte.

#include "core/base/gbk.h"
#include "fuzz_support.h"
#include "core/store/file_io.h"
#include "core/store/settings_file.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <optional>

namespace {

// The file calls on a map of paths to contents; no disk is touched.
class MemoryFileIo final : public FileIo
{
public:
    ReadResult readRegularFile(const QString& path, QByteArray& bytes) override
    {
        bytes.clear();
        const auto it = files.constFind(path);
        if (it == files.cend())
            return ReadResult::Missing;
        bytes = *it;
        return ReadResult::Read;
    }
    Handle createTemporary(const QString& target, QString& tempPath) override
    {
        const Handle handle = m_nextHandle++;
        tempPath = target + QStringLiteral(".tmp") + QString::number(handle);
        files.insert(tempPath, QByteArray());
        m_open.insert(handle, tempPath);
        return handle;
    }
    qint64 write(Handle file, const char* data, qint64 size) override
    {
        if (!m_open.contains(file))
            return -1;
        files[m_open.value(file)].append(data, size);
        return size;
    }
    bool syncToDisk(Handle file) override
    {
        return m_open.contains(file);
    }
    bool close(Handle file) override
    {
        return m_open.remove(file) == 1;
    }
    bool replace(const QString& from, const QString& to) override
    {
        if (!files.contains(from))
            return false;
        files.insert(to, files.take(from));
        return true;
    }
    void remove(const QString& path) override
    {
        files.remove(path);
    }

    QHash<QString, QByteArray> files;

private:
    QHash<Handle, QString> m_open;
    Handle m_nextHandle = 1;
};

// Names that GBK cannot hold are stored as something else, so what they read back is
// not theirs to check.
bool survivesGbk(const QString& text)
{
    return FromGbk(ToGbk(text)) == text;
}

bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// What a read gives back after writing value: its first line without the blanks around
// it, when GBK holds it whole and within the 10,239 bytes of a value; nothing to compare
// otherwise.
std::optional<QString> expectedReadBack(const QString& value)
{
    QString line = value;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\r' || line.at(i) == u'\n') {
            line.truncate(i);
            break;
        }
    }
    while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
        line.remove(0, 1);
    while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
        line.chop(1);
    if (!survivesGbk(line) || ToGbk(line).size() > 10239)
        return std::nullopt;
    return line;
}

const QByteArray Bom("\xEF\xBB\xBF");

// A file read as UTF-8: one with a byte-order mark, or valid UTF-8 with a byte above 127.
bool readsAsUtf8(const QByteArray& content)
{
    if (content.startsWith(Bom))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(content);
    return !utf8.hasError() && text.size() != content.size();
}

QString decodeFile(const QByteArray& content)
{
    if (!readsAsUtf8(content))
        return FromGbk(content);
    return QString::fromUtf8(content.startsWith(Bom) ? content.mid(Bom.size()) : content);
}

// Every line break is CR LF.
bool onlyCrLf(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\n' && (i == 0 || bytes.at(i - 1) != '\r'))
            return false;
        if (bytes.at(i) == '\r' && (i + 1 == bytes.size() || bytes.at(i + 1) != '\n'))
            return false;
    }
    return true;
}

// Section and key names found in the file, so that the keys a write must leave alone
// are the file's own too.
QList<QPair<QString, QString>> namesInFile(const QByteArray& content)
{
    QList<QPair<QString, QString>> names;
    QString section;
    const QString text = decodeFile(content).replace(u'\r', u'\n');
    for (const QStringView rawLine : QStringView(text).tokenize(u'\n')) {
        if (names.size() >= 8)
            break;
        const QString line = rawLine.trimmed().toString();
        if (line.startsWith(u'[') && line.contains(u']')) {
            section = line.mid(1, line.lastIndexOf(u']') - 1);
        } else if (const qsizetype eq = line.indexOf(u'='); eq > 0) {
            names.append({ section, line.left(eq) });
        }
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool fileThere = in.ConsumeBool();
    const QString section = FuzzText(in, 24);
    const QString key = FuzzText(in, 24);
    const QString value = FuzzText(in, 96);
    const QString otherSection = FuzzText(in, 24);
    const QString otherKey = FuzzText(in, 24);
    const QByteArray content = FuzzRest(in);

    // The path is only a name in the map.
    const QString path = QStringLiteral("/nonexistent/tavrel-fuzz/pz.ini");
    MemoryFileIo io;
    if (fileThere)
        io.files.insert(path, content);
    SettingsFile settings(path, &io);

    QList<QPair<QString, QString>> others
        = { { section, otherKey }, { otherSection, key }, { otherSection, otherKey } };
    others += namesInFile(content);
    QList<QString> before;
    for (const auto& [s, k] : others)
        before.append(settings.ReadSetting(s, k));
    settings.ReadSetting(section, key);

    const QHash<QString, QByteArray> filesBefore = io.files;
    const bool written = settings.WriteSetting(section, key, value);
    if (!written) {
        FuzzCheck(io.files == filesBefore, "a refused write leaves the file as it was");
        return 0;
    }
    FuzzCheck(io.files.size() == 1 && io.files.contains(path), "a write leaves pz.ini and no temporary file");
    const QByteArray stored = io.files.value(path);
    FuzzCheck(onlyCrLf(stored), "a write leaves CR LF line ends only");
    FuzzCheck(!stored.startsWith(Bom), "a write leaves no byte-order mark");

    // Names GBK cannot hold are stored as other names and may meet other keys.
    if (!survivesGbk(section) || !survivesGbk(key))
        return 0;
    // GBK bytes that happen to be valid UTF-8 (without the program's own sections, whose
    // names never are) read as UTF-8: nothing to compare.
    if (readsAsUtf8(stored))
        return 0;
    if (const std::optional<QString> expected = expectedReadBack(value)) {
        const QString readBack = settings.ReadSetting(section, key);
        FuzzCheck(readBack == *expected, "a written value reads back", QString(readBack + u" / " + *expected));
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        const auto& [s, k] = others.at(i);
        if (sameName(s, section) && sameName(k, key))
            continue;
        const QString after = settings.ReadSetting(s, k);
        FuzzCheck(after == before.at(i), "a write leaves the other keys' values alone",
            QString(u'[' + s + u"] " + k + u": " + before.at(i) + u" -> " + after));
    }

    FuzzCheck(settings.WriteSetting(section, key, value), "the same write succeeds again");
    FuzzCheck(io.files.value(path) == stored, "writing the same value again changes no byte");
    return 0;
}
