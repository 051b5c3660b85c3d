/*
 * Tests SettingsFile, which reads and writes an INI-style settings file stored as GBK with CR LF
 * line ends. Each test slot gets a fresh temporary folder from init(). Most tests write raw bytes
 * with writeBytes, then check what ReadSetting returns or what bytes WriteSetting leaves on disk.
 * Failure cases pass a FailingFileIo to the SettingsFile constructor so that exactly one kind of
 * file call fails. A handler set with setWriteFailureHandler counts how often a failed write is
 * reported.
 */
#include "core/base/gbk.h"
#include "core/store/file_io.h"
#include "core/store/settings_file.h"
#include "support/fifo_watch.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <array>
#include <memory>

namespace {

// Replaces the whole file with the given bytes and closes it when the QFile goes out of scope. Any
// failure is reported through QVERIFY, so the calling test slot keeps running.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// contents.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The platform's file calls with one of them failing, as on a full disk.
class FailingFileIo final : public FileIo
{
public:
    // Selects which single file call misbehaves. None passes every call straight through to
    // FileIo.
    enum class Fault {
        None,
        NoRoom, // every write fails (ENOSPC)
        ShortThenNoRoom, // part of the data goes, then the disk is full
        Sync, // the data fails to reach the disk when flushed
        Close,
        Rename,
        Create,
    };

    qint64 write(Handle file, const char* data, qint64 size) override
    {
        if (fault == Fault::NoRoom)
            return -1;
        // m_wrote counts calls only under this fault and is never reset. So over the object's
        // whole life, only the first such call writes its first five bytes, and every later call
        // fails.
        if (fault == Fault::ShortThenNoRoom)
            return m_wrote++ == 0 ? FileIo::write(file, data, qMin<qint64>(size, 5)) : -1;
        return FileIo::write(file, data, size);
    }
    // The real sync runs first and only the reported result is forced to fail, so the data does
    // reach the file.
    bool syncToDisk(Handle file) override
    {
        return FileIo::syncToDisk(file) && fault != Fault::Sync;
    }
    // The handle is really closed before failure is reported, so no open handle is left behind by
    // the fault.
    bool close(Handle file) override
    {
        return FileIo::close(file) && fault != Fault::Close;
    }
    // The fault is checked before the base call, so under Rename the target file is never touched.
    bool replace(const QString& from, const QString& to) override
    {
        return fault != Fault::Rename && FileIo::replace(from, to);
    }
    // Under Create, no temporary file is made and NoHandle is returned, leaving nothing in the
    // folder.
    Handle createTemporary(const QString& target, QString& tempPath) override
    {
        return fault == Fault::Create ? NoHandle : FileIo::createTemporary(target, tempPath);
    }

    // Public so a test can switch faults between writes on the same SettingsFile.
    Fault fault = Fault::None;

private:
    // Call counter used only by ShortThenNoRoom.
    int m_wrote = 0;
};

// A hand-edited pz.ini: a comment, blank lines, blanks around "=", quotes, a section the
// program does not know.
QString settingsAsWritten()
{
    // Serves as both input and, after re-encoding, the expected output, so a rewrite must keep the
    // comment, the blank lines, the blanks around "=", the quotes and the unknown section.
    return QStringLiteral("; 手改的设置\r\n[界面]\r\n编辑框时1=8\r\n编辑框时2 = 17\r\n编辑框个数=5\r\n\r\n"
                          "[Domora网]\r\nuser=经纪人七号\r\npass=\"密码\"ab\r\n\r\n[其他]\r\n备注=手改 过\r\n");
}

// Every group and other permission bit. ANDing this mask with a file's permissions must give zero
// for an owner-only file.
QFileDevice::Permissions othersAndGroup()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

} // namespace

// Needed so QTest::addColumn and QFETCH can carry the Fault enum.
Q_DECLARE_METATYPE(FailingFileIo::Fault)

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function, so each test starts with an empty folder and no
    // pz.ini.
    void init()
    {
        // Reassigning the pointer destroys the previous QTemporaryDir, which removes the folder
        // and whatever the last test left in it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("pz.ini"));
    }

    // Files as another program (or a person with an editor) left them; the text is
    // stored in GBK.
    void readsFilesWrittenElsewhere_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // The two sections differ only in case from the names asked for, and USER appears in both,
        // so these rows check that matching ignores case and stays inside one section.
        const QString twoSections
            = QStringLiteral("[Other]\r\nuser=someone\r\n\r\n[domora网]\r\nUSER=agent7\r\nPass=密码ab\r\n");
        QTest::newRow("odd case of section and key")
            << twoSections << QStringLiteral("Domora网") << QStringLiteral("user") << QStringLiteral("agent7");
        QTest::newRow("GBK password") << twoSections << QStringLiteral("Domora网") << QStringLiteral("pass")
                                      << QStringLiteral("密码ab");
        QTest::newRow("same key in another section")
            << twoSections << QStringLiteral("Other") << QStringLiteral("USER") << QStringLiteral("someone");
        QTest::newRow("missing key") << twoSections << QStringLiteral("Domora网") << QStringLiteral("nick")
                                     << QString();
        QTest::newRow("missing section") << twoSections << QStringLiteral("界面") << QStringLiteral("user")
                                         << QString();
        QTest::newRow("blanks around key and value")
            << QStringLiteral("[界面]\r\n  编辑框时1 =  8 \t\r\n") << QStringLiteral("界面")
            << QStringLiteral("编辑框时1") << QStringLiteral("8");
        QTest::newRow("blanks inside the brackets")
            << QStringLiteral("[ 界面 ]\r\n编辑框时1=8\r\n") << QStringLiteral("界面") << QStringLiteral("编辑框时1")
            << QStringLiteral("8");
        QTest::newRow("inner blanks stay") << QStringLiteral("[a]\r\nk= x  y \r\n") << QStringLiteral("a")
                                           << QStringLiteral("k") << QStringLiteral("x  y");
        QTest::newRow("LF lines, no trailing line break") << QStringLiteral("[a]\nk=1\n[b]\nk=2") << QStringLiteral("b")
                                                          << QStringLiteral("k") << QStringLiteral("2");
        // A lone CR ends a line, so k reads as 1 and not as "1\rj=2".
        QTest::newRow("CR alone ends a line")
            << QStringLiteral("[a]\rk=1\rj=2\r") << QStringLiteral("a") << QStringLiteral("k") << QStringLiteral("1");
        QTest::newRow("CR alone before the next section")
            << QStringLiteral("[a]\r\nk=1\r[b]\nk=2") << QStringLiteral("b") << QStringLiteral("k")
            << QStringLiteral("2");
        QTest::newRow("empty value") << QStringLiteral("[a]\r\nk=\r\n") << QStringLiteral("a") << QStringLiteral("k")
                                     << QString();
        QTest::newRow("equals sign inside the value") << QStringLiteral("[a]\r\nk=x=y\r\n") << QStringLiteral("a")
                                                      << QStringLiteral("k") << QStringLiteral("x=y");
        QTest::newRow("quotes kept") << QStringLiteral("[a]\r\nk=\"q\"\r\n") << QStringLiteral("a")
                                     << QStringLiteral("k") << QStringLiteral("\"q\"");
        // k sits above any header, so it belongs to no section and is not found under [a].
        QTest::newRow("lines before the first section belong to none")
            << QStringLiteral("k=0\r\n[a]\r\nj=1\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        QTest::newRow("key of the next section not taken")
            << QStringLiteral("[a]\r\n[b]\r\nk=2\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        // K matches k regardless of case. The earlier line wins, so the result is 1.
        QTest::newRow("first of repeated keys") << QStringLiteral("[a]\r\nk=1\r\nK=2\r\n") << QStringLiteral("a")
                                                << QStringLiteral("k") << QStringLiteral("1");
    }

    void readsFilesWrittenElsewhere()
    {
        QFETCH(QString, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Every row is stored as GBK, the program's own encoding.
        writeBytes(m_path, ToGbk(file));
        QCOMPARE(SettingsFile(m_path).ReadSetting(section, key), expected);
    }

    // The same settings as the program writes them, as a Linux editor or Notepad saves
    // them, and with other line ends: every one reads the same, and the first write puts
    // back the program's own file, GBK with CR LF, every other line as it was.
    void sameSettingsInEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row below holds the same text under a different encoding or line-end style.
        const QString text = settingsAsWritten();
        const QByteArray utf8 = text.toUtf8();
        QTest::newRow("GBK, CR LF") << ToGbk(text);
        QTest::newRow("GBK, LF") << ToGbk(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QTest::newRow("GBK, CR alone") << ToGbk(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\r")));
        QTest::newRow("UTF-8, LF") << QByteArray(utf8).replace("\r\n", "\n");
        QTest::newRow("UTF-8 with byte-order mark, CR LF") << QByteArray("\xEF\xBB\xBF" + utf8);
        QTest::newRow("UTF-8 with byte-order mark, CR alone")
            << QByteArray("\xEF\xBB\xBF" + QByteArray(utf8).replace("\r\n", "\r"));
        // Notepad's "Unicode" and "Unicode big endian".
        QStringEncoder le(QStringConverter::Utf16LE);
        QStringEncoder be(QStringConverter::Utf16BE);
        QTest::newRow("UTF-16 LE with byte-order mark") << QByteArray("\xFF\xFE" + QByteArray(le.encode(text)));
        QTest::newRow("UTF-16 BE with byte-order mark") << QByteArray("\xFE\xFF" + QByteArray(be.encode(text)));
        // One trailing byte cannot form a UTF-16 unit. The checks in the test slot still expect
        // every setting, so that byte is dropped.
        QTest::newRow("UTF-16 LE, odd last byte") << QByteArray("\xFF\xFE" + QByteArray(le.encode(text)) + "\x41");
        // The bytes after the mark are not valid UTF-8, yet the settings still read correctly, so
        // the file falls back to GBK.
        QTest::newRow("GBK behind a UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF" + ToGbk(text));
    }

    void sameSettingsInEveryEncoding()
    {
        QFETCH(QByteArray, file);
        writeBytes(m_path, file);
        SettingsFile settings(m_path);
        const QList<std::array<QString, 3>> expected = {
            { QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("8") },
            { QStringLiteral("界面"), QStringLiteral("编辑框时2"), QStringLiteral("17") },
            { QStringLiteral("界面"), QStringLiteral("编辑框个数"), QStringLiteral("5") },
            { QStringLiteral("Domora网"), QStringLiteral("user"), QStringLiteral("经纪人七号") },
            { QStringLiteral("Domora网"), QStringLiteral("pass"), QStringLiteral("\"密码\"ab") },
            { QStringLiteral("其他"), QStringLiteral("备注"), QStringLiteral("手改 过") },
        };
        for (const auto& [section, key, value] : expected)
            QCOMPARE(settings.ReadSetting(section, key), value);

        // The first write converts the whole file to GBK with CR LF, whatever encoding it had
        // before.
        QVERIFY(settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), QStringLiteral("新密码9")));
        // Only the pass line changes. All other lines, the comment and the unknown section come
        // back as they were, now in GBK.
        QCOMPARE(readBytes(m_path),
            ToGbk(settingsAsWritten().replace(QStringLiteral("pass=\"密码\"ab"), QStringLiteral("pass=新密码9"))));
        // The first four expected entries are read again to show the rewrite kept them. The pass
        // entry now holds the new value.
        for (const auto& [section, key, value] : expected.first(4))
            QCOMPARE(settings.ReadSetting(section, key), value);

        // From now on the file is the program's own: a write changes its one line.
        const QByteArray rewritten = readBytes(m_path);
        QVERIFY(settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("9")));
        // Worked example: the "=8\r\n" of the first 界面 key becomes "=9\r\n", and every other byte
        // stays the same.
        QCOMPARE(readBytes(m_path), QByteArray(rewritten).replace("=8\r\n", "=9\r\n"));
    }

    // Which files count as UTF-8: a GBK file must never be taken for one.
    void encodingOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        // C1 AA CD A8 looks like two UTF-8 sequences but C1 would be an overlong form.
        QTest::newRow("GBK text close to UTF-8")
            << ToGbk(QStringLiteral("[a]\r\nk=联通\r\n")) << QStringLiteral("联通");
        QTest::newRow("UTF-8 without byte-order mark")
            << QStringLiteral("[a]\nk=联通\n").toUtf8() << QStringLiteral("联通");
        // The emoji has no GBK form, so it reads as "?". That is the same text a later GBK rewrite
        // would store.
        QTest::newRow("UTF-8 text GBK cannot hold reads as its rewrite will store it")
            << QStringLiteral("[a]\nk=中\U0001F600\n").toUtf8() << QStringLiteral("中?");
        QTest::newRow("byte-order mark before ASCII")
            << QByteArray("\xEF\xBB\xBF[a]\r\nk=1\r\n") << QStringLiteral("1");
        // A mark followed by bytes that are not valid UTF-8 makes the whole file read as GBK, so
        // the lone byte comes back as FromGbk decodes it.
        QTest::newRow("UTF-8 mark, then a single GBK byte")
            << QByteArray("\xEF\xBB\xBF[a]\r\nk=1\xB0\r\n") << QStringLiteral("1") + FromGbk("\xB0");
        // A mark with no content, or with one odd byte after it, reads as an empty file, so any
        // key is missing.
        QTest::newRow("UTF-16 LE mark alone") << QByteArray("\xFF\xFE") << QString();
        QTest::newRow("UTF-16 BE, one odd byte") << QByteArray("\xFE\xFF\x00") << QString();
    }

    void encodingOfTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        writeBytes(m_path, file);
        QCOMPARE(SettingsFile(m_path).ReadSetting(QStringLiteral("a"), QStringLiteral("k")), expected);
    }

    void missingFileOrFolderReadsEmpty()
    {
        // A missing file reads as empty, and so does a file whose folder does not exist.
        QCOMPARE(SettingsFile(m_path).ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1")), QString());
        const QString noFolder = m_dir->filePath(QStringLiteral("data/pz.ini"));
        QCOMPARE(SettingsFile(noFolder).ReadSetting(QStringLiteral("a"), QStringLiteral("k")), QString());
    }

    // At most 10,239 GBK bytes come back, and a double-byte character is never split.
    void longValueIsCut_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // ASCII takes one GBK byte per character, so 20000 characters cut to 10239.
        const QString ascii(20000, u'a');
        QTest::newRow("ASCII") << ascii << ascii.left(10239);
        const QString han(6000, QChar(0x6C49));
        // Each Han character takes two GBK bytes. Worked example: 1 + 2×5119 = 10239, exactly the
        // limit.
        QTest::newRow("fits exactly") << (QStringLiteral("a") + han) << (QStringLiteral("a") + han.left(5119));
        // Worked example: 2 + 2×5118 = 10238. One more character would need 10240 bytes, so it is
        // dropped whole rather than split.
        QTest::newRow("would split a character")
            << (QStringLiteral("aa") + han) << (QStringLiteral("aa") + han.left(5118));
        QTest::newRow("exactly the limit") << ascii.left(10239) << ascii.left(10239);
    }

    void longValueIsCut()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The value is the last thing on its line, so only the length limit can shorten it.
        writeBytes(m_path, ToGbk(QStringLiteral("[a]\r\nk=") + value + QStringLiteral("\r\n")));
        QCOMPARE(SettingsFile(m_path).ReadSetting(QStringLiteral("a"), QStringLiteral("k")), expected);
    }

    // Everything apart from the written line stays byte for byte.
    void writeChangesOneLine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");

        // A null "before" tells the test slot to write no file, so the write must create one
        // holding only the new section and key.
        QTest::newRow("new file") << QString() << QStringLiteral("界面") << QStringLiteral("编辑框时1")
                                  << QStringLiteral("8") << QStringLiteral("[界面]\r\n编辑框时1=8\r\n");
        const QString mixed = QStringLiteral(
            "; kept\r\n[Other]\r\na = 1\r\n\r\n[界面]\r\n编辑框时1=3\r\n编辑框时2=5\r\n\r\n[Domora网]\r\nuser=x\r\n");
        QTest::newRow("replace in place")
            << mixed << QStringLiteral("界面") << QStringLiteral("编辑框时1") << QStringLiteral("8")
            << QString(mixed).replace(QStringLiteral("编辑框时1=3"), QStringLiteral("编辑框时1=8"));
        // The new key goes right after the section's last key line and before the blank line that
        // ends the section.
        QTest::newRow("key added to an existing section")
            << mixed << QStringLiteral("界面") << QStringLiteral("编辑框分1") << QStringLiteral("0")
            << QString(mixed).replace(
                   QStringLiteral("编辑框时2=5\r\n"), QStringLiteral("编辑框时2=5\r\n编辑框分1=0\r\n"));
        QTest::newRow("new section appended") << mixed << QStringLiteral("新") << QStringLiteral("k")
                                              << QStringLiteral("v") << mixed + QStringLiteral("[新]\r\nk=v\r\n");
        // The section and key are found regardless of case, but the line keeps its stored spelling
        // USER. The blanks around "=" are dropped only on the rewritten line.
        QTest::newRow("odd case keeps the stored spelling, LF becomes CR LF")
            << QStringLiteral("[domora网]\nUSER = old\npass=p\n") << QStringLiteral("Domora网")
            << QStringLiteral("user") << QStringLiteral("new")
            << QStringLiteral("[domora网]\r\nUSER=new\r\npass=p\r\n");
        // CR alone ends "k=1", the following CR LF is an empty line that is kept, and the LF-ended
        // j line is rewritten. Every line ends with CR LF afterwards.
        QTest::newRow("mixed line ends become CR LF")
            << QStringLiteral("[a]\rk=1\r\r\nj=2\n") << QStringLiteral("a") << QStringLiteral("j")
            << QStringLiteral("3") << QStringLiteral("[a]\r\nk=1\r\n\r\nj=3\r\n");
        QTest::newRow("no trailing line break, new section")
            << QStringLiteral("[a]\r\nk=1") << QStringLiteral("b") << QStringLiteral("k") << QStringLiteral("2")
            << QStringLiteral("[a]\r\nk=1\r\n[b]\r\nk=2\r\n");
        // "A" finds [a] regardless of case. The missing final line break is added before the new
        // key is appended.
        QTest::newRow("no trailing line break, same section")
            << QStringLiteral("[a]\nk=1") << QStringLiteral("A") << QStringLiteral("j") << QStringLiteral("2")
            << QStringLiteral("[a]\r\nk=1\r\nj=2\r\n");
        QTest::newRow("empty section header last")
            << QStringLiteral("[a]") << QStringLiteral("a") << QStringLiteral("k") << QStringLiteral("v")
            << QStringLiteral("[a]\r\nk=v\r\n");
        QTest::newRow("empty value keeps the key")
            << QStringLiteral("[a]\r\nk=5\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString()
            << QStringLiteral("[a]\r\nk=\r\n");
        QTest::newRow("GBK password") << QStringLiteral("[Domora网]\r\nuser=u\r\npass=old\r\n")
                                      << QStringLiteral("Domora网") << QStringLiteral("pass")
                                      << QStringLiteral("密码１２")
                                      << QStringLiteral("[Domora网]\r\nuser=u\r\npass=密码１２\r\n");
        // Only the text before the first line break is stored, so the value cannot add a section
        // or key.
        QTest::newRow("a line break cannot forge lines")
            << QStringLiteral("[a]\r\nk=1\r\n") << QStringLiteral("a") << QStringLiteral("k")
            << QStringLiteral("x\r\n[b]\r\nevil=1") << QStringLiteral("[a]\r\nk=x\r\n");
    }

    void writeChangesOneLine()
    {
        QFETCH(QString, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, after);
        // Null means the file does not exist yet. An empty string would instead write an empty
        // file.
        if (!before.isNull())
            writeBytes(m_path, ToGbk(before));
        SettingsFile settings(m_path);
        settings.WriteSetting(section, key, value);
        QCOMPARE(readBytes(m_path), ToGbk(after));
        // A value is expected to read back only up to its first CR or LF, which matches the
        // forged-lines row.
        QCOMPARE(settings.ReadSetting(section, key), value.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("pz.ini") });
    }

    void writeWithoutDataFolderIsIgnored()
    {
        const QString noFolder = m_dir->filePath(QStringLiteral("data/pz.ini"));
        SettingsFile settings(noFolder);
        settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("8"));
        // Neither the file nor its missing folder is created, and the failed write leaves nothing
        // to read back.
        QVERIFY(!QFile::exists(noFolder));
        QCOMPARE(settings.ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1")), QString());
    }

    // The watcher and the editor write the same file from two threads: no write may
    // be lost to the other's read-change-write.
    void concurrentWritesKeepEveryKey()
    {
        // Each thread uses its own SettingsFile on the same path. Both writers must be serialized
        // across instances, or one thread's rewrite would erase the other's key.
        constexpr int Rounds = 200;
        const auto writer = [this](const QString& key) {
            return QThread::create([this, key] {
                SettingsFile settings(m_path);
                // Values rise to Rounds, so the last value each thread writes is 200.
                for (int i = 1; i <= Rounds; ++i)
                    settings.WriteSetting(QStringLiteral("Domora网"), key, QString::number(i));
            });
        };
        std::unique_ptr<QThread> first(writer(QStringLiteral("user")));
        std::unique_ptr<QThread> second(writer(QStringLiteral("pass")));
        first->start();
        second->start();
        QVERIFY(first->wait(60000));
        QVERIFY(second->wait(60000));
        // A fresh instance reads only what reached the disk.
        SettingsFile settings(m_path);
        QCOMPARE(settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("user")), QString::number(Rounds));
        QCOMPARE(settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("pass")), QString::number(Rounds));
    }

    // The remembered account and the lock password must survive a write that cannot
    // reach the disk; the failure is told once until a write succeeds again.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<FailingFileIo::Fault>("fault");
        QTest::addColumn<QByteArray>("old");
        const QString text = QStringLiteral("[Domora网]\r\nuser=agent7\r\npass=secret\r\n[界面]\r\n编辑框时1=8\r\n");
        const QByteArray gbk = ToGbk(text);
        QTest::newRow("disk full at the first byte") << FailingFileIo::Fault::NoRoom << gbk;
        QTest::newRow("disk full after a few bytes") << FailingFileIo::Fault::ShortThenNoRoom << gbk;
        QTest::newRow("flush to disk fails") << FailingFileIo::Fault::Sync << gbk;
        QTest::newRow("close fails") << FailingFileIo::Fault::Close << gbk;
        QTest::newRow("rename fails") << FailingFileIo::Fault::Rename << gbk;
        QTest::newRow("no temporary file") << FailingFileIo::Fault::Create << gbk;
        // The rewrite in GBK fails as a whole: the editor's file stays.
        QTest::newRow("disk full, UTF-8 file from an editor")
            << FailingFileIo::Fault::ShortThenNoRoom << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    }

    void failedWriteKeepsOldFile()
    {
        QFETCH(FailingFileIo::Fault, fault);
        QFETCH(QByteArray, old);
        // The fault is set before the SettingsFile is built, so every write below meets it.
        writeBytes(m_path, old);
        FailingFileIo io;
        io.fault = fault;
        SettingsFile settings(m_path, &io);
        int told = 0;
        // Counts failure reports, which tells apart a report for each failed write from one report
        // for a run of failures.
        settings.setWriteFailureHandler([&told] { ++told; });

        // Both failing writes return false. The second touches another key, so the report is held
        // back after the first failure whatever key is written.
        QVERIFY(!settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("9")));
        QVERIFY(!settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时2"), QStringLiteral("10")));
        // A failed write leaves the old bytes exactly, including the UTF-8 file in the last row,
        // which is not half converted to GBK.
        QCOMPARE(readBytes(m_path), old);
        // Hidden files are listed too, so a leftover temporary file would show up here.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("pz.ini") });
        // Two failures in a row are reported once.
        QCOMPARE(told, 1);

        // A successful write resets the reporting, so the next failure is reported again.
        io.fault = FailingFileIo::Fault::None;
        QVERIFY(settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("9")));
        QCOMPARE(settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("pass")), QStringLiteral("secret"));
        // With ShortThenNoRoom the counter is already past its first call, so from here every
        // write call fails.
        io.fault = fault;
        QVERIFY(!settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("7")));
        QCOMPARE(told, 2);
        // The failed write of 7 leaves the 9 stored by the successful write before it.
        QCOMPARE(settings.ReadSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1")), QStringLiteral("9"));
    }

    // The file holds the portal password in clear.
    void fileIsReadableByItsOwnerOnly()
    {
        SettingsFile settings(m_path);
        QVERIFY(settings.WriteSetting(QStringLiteral("Domora网"), QStringLiteral("pass"), QStringLiteral("secret")));
        // No group or other bit may be set once the program has written the file.
        QCOMPARE(QFile::permissions(m_path) & othersAndGroup(), QFileDevice::Permissions());
        QVERIFY(QFile::permissions(m_path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // A file an older version left readable by all is narrowed at its next rewrite.
        QVERIFY(QFile::setPermissions(
            m_path, QFile::permissions(m_path) | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // The rewrite removes the read bits added above and keeps the stored password.
        QVERIFY(settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("8")));
        QCOMPARE(QFile::permissions(m_path) & othersAndGroup(), QFileDevice::Permissions());
        QCOMPARE(settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("pass")), QStringLiteral("secret"));
    }

    // A FIFO (or a device) under the file's name is neither waited on nor replaced.
    void specialFileIsNeitherReadNorReplaced()
    {
        // Puts a FIFO where the settings file would be, and can later tell whether anything opened
        // it for reading.
        FifoWatch fifo(m_path);
        QVERIFY(fifo.created());
        SettingsFile settings(m_path);
        int told = 0;
        settings.setWriteFailureHandler([&told] { ++told; });
        // The read returns empty without blocking on the FIFO.
        QCOMPARE(settings.ReadSetting(QStringLiteral("Domora网"), QStringLiteral("user")), QString());
        QVERIFY(!settings.WriteSetting(QStringLiteral("界面"), QStringLiteral("编辑框时1"), QStringLiteral("8")));
        QVERIFY2(!fifo.readerSeen(), "the FIFO was opened");
        QVERIFY(fifo.stillFifo());
        // The refused write counts as a write failure and is reported once.
        QCOMPARE(told, 1);
    }

private:
    // Held by pointer so init() can replace the folder before each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Builds main without a GUI application object. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
