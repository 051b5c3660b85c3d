// Portal answers are read in the charset they declare, as a browser reads them.
#include "core/base/gbk.h"
#include "core/http/answer_text.h"

#include <QStringEncoder>
#include <QTest>

class TestAnswerText : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a raw charset label with the canonical name CharsetForLabel must return.
    // Every GB family label (gb2312, x-gbk, GBK, GB18030) collapses to GB18030, and an unknown or
    // empty label yields an empty QByteArray.
    void labels_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("UTF-8");
        QTest::newRow("utf8, any case") << QByteArray("UTF8") << QByteArray("UTF-8");
        QTest::newRow("blanks around") << QByteArray("  utf-8 ") << QByteArray("UTF-8");
        QTest::newRow("gb2312") << QByteArray("gb2312") << QByteArray("GB18030");
        QTest::newRow("x-gbk") << QByteArray("x-gbk") << QByteArray("GB18030");
        QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("GB18030");
        QTest::newRow("GB18030") << QByteArray("GB18030") << QByteArray("GB18030");
        QTest::newRow("big5") << QByteArray("Big5") << QByteArray("Big5");
        QTest::newRow("unknown") << QByteArray("klingon-1") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    // Compares the canonical name exactly, so letter case, dashes and the trimming of blanks all
    // count.
    void labels()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, charset);
        QCOMPARE(CharsetForLabel(label), charset);
    }

    // Which declaration counts, and what the text comes out as.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("text");

        const QString confirmed = QStringLiteral("<script>alert('刷新成功！');</script>");
        const QString signedOut = QStringLiteral("<p>请先登录！</p>");
        const QString utf8Meta
            = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
        // Builds a full raw header block, with status line, one Content-Type line and the blank
        // line that ends it, because AnswerText takes the headers as text rather than as parsed
        // fields.
        const auto header = [](const char* type) -> QString {
            return QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: ") + QString::fromLatin1(type)
                + QStringLiteral("\r\n\r\n");
        };

        // With no usable declaration, the expected text is the same whether the body is GBK bytes
        // or UTF-8 bytes, as the next rows show. An empty headers string stands for a response
        // with no header block at all.
        QTest::newRow("nothing declared: GBK") << ToGbk(confirmed) << header("text/html") << confirmed;
        QTest::newRow("no header block at all: GBK") << ToGbk(signedOut) << QString() << signedOut;
        QTest::newRow("nothing declared, UTF-8 bytes") << confirmed.toUtf8() << header("text/html") << confirmed;
        QTest::newRow("unknown label, UTF-8 bytes")
            << signedOut.toUtf8() << header("text/html; charset=klingon-1") << signedOut;
        QTest::newRow("header utf-8") << confirmed.toUtf8() << header("text/html; charset=utf-8") << confirmed;
        QTest::newRow("header quoted, upper case")
            << confirmed.toUtf8() << header("text/html; Charset=\"UTF-8\"") << confirmed;
        // A GBK header is heard over the page's own UTF-8 label.
        QTest::newRow("header gbk over a utf-8 meta")
            << ToGbk(QStringLiteral("<meta charset=utf-8>") + signedOut) << header("text/html;charset=GBK")
            << QStringLiteral("<meta charset=utf-8>") + signedOut;
        QTest::newRow("meta charset utf-8")
            << (QStringLiteral("<html><head><meta charset=\"utf-8\"></head>") + signedOut).toUtf8()
            << header("text/html") << QStringLiteral("<html><head><meta charset=\"utf-8\"></head>") + signedOut;
        QTest::newRow("meta http-equiv utf-8") << (utf8Meta + confirmed).toUtf8() << QString() << utf8Meta + confirmed;
        QTest::newRow("header before meta")
            << (QStringLiteral("<meta charset=gbk>") + confirmed).toUtf8() << header("text/html; charset=utf-8")
            << QStringLiteral("<meta charset=gbk>") + confirmed;
        // An unknown header label counts as no declaration, so the search goes on to the meta tag.
        // If that also fails, as in the next row, GBK is used.
        QTest::newRow("unknown header label: meta decides")
            << (QStringLiteral("<meta charset='utf-8'>") + confirmed).toUtf8() << header("text/html; charset=x-unknown")
            << QStringLiteral("<meta charset='utf-8'>") + confirmed;
        QTest::newRow("unknown label everywhere: GBK")
            << ToGbk(confirmed) << header("text/html; charset=x-unknown") << confirmed;
        // A byte-order mark outranks even an explicit header, so a UTF-8 mark under a gbk header
        // still reads as UTF-8. The expected text has no leading mark, so the mark is dropped from
        // the result.
        QTest::newRow("utf-8 mark against a gbk header")
            << QByteArray("\xEF\xBB\xBF") + confirmed.toUtf8() << header("text/html; charset=gbk") << confirmed;
        // The UTF-16 body is the FF FE mark followed by the in-memory UTF-16 code units of
        // signedOut, and it must beat the gbk header just as the UTF-8 mark does.
        QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFE")
                + QByteArray(reinterpret_cast<const char*>(signedOut.utf16()), signedOut.size() * 2)
                                       << header("text/html; charset=gbk") << signedOut;
        // ASCII spaces are one byte each in GBK, so 1100 of them push the meta tag past byte 1024
        // and it is never seen. The body is then read as GBK, and because the body really is GBK
        // the text still comes out intact.
        QTest::newRow("meta past the first 1,024 bytes is not looked at")
            << ToGbk(QString(1100, u' ') + QStringLiteral("<meta charset=\"utf-8\">") + signedOut) << QString()
            << QString(1100, u' ') + QStringLiteral("<meta charset=\"utf-8\">") + signedOut;
        // Two Content-Type lines are given, gbk first and utf-8 second. The body is UTF-8, so it
        // decodes correctly only if the later line wins.
        QTest::newRow("last Content-Type counts")
            << confirmed.toUtf8()
            << QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Type: text/html; "
                              "charset=utf-8\r\n\r\n")
            << confirmed;
    }
    void decoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, headers);
        QFETCH(QString, text);
        QCOMPARE(AnswerText(body, headers), text);
    }

    // Bytes of another charset than the one declared read as a browser reads them: the
    // ASCII as it stands, never the Chinese words the bytes would be in their own charset.
    void mislabelledPages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("ascii");
        QTest::addColumn<QString>("words");
        const QString utf8Header = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
        // Each row sets ascii to a prefix that any ASCII-compatible decoding keeps, and words to
        // Chinese that would appear only if the decoder ignored the declaration and guessed the
        // bytes' real charset.
        QTest::newRow("GBK success under a UTF-8 header")
            << ToGbk(QStringLiteral("<script>alert('刷新成功！');</script>")) << utf8Header
            << QStringLiteral("<script>alert('") << QStringLiteral("刷新成功");
        QTest::newRow("GBK sign-in page under a UTF-8 meta")
            << ToGbk(QStringLiteral("<meta charset=\"utf-8\"><p>请先登录！</p>")) << QString()
            << QStringLiteral("<meta charset=\"utf-8\"><p>") << QStringLiteral("请先登录");
        QTest::newRow("UTF-8 success under a GBK header")
            << QStringLiteral("<script>alert('刷新成功！');</script>").toUtf8()
            << QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n\r\n")
            << QStringLiteral("<script>alert('") << QStringLiteral("刷新成功");
    }
    void mislabelledPages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, headers);
        QFETCH(QString, ascii);
        QFETCH(QString, words);
        const QString text = AnswerText(body, headers);
        // The ASCII prefix must survive, which rules out a decoder that throws the whole page away
        // on bad bytes.
        QVERIFY2(text.startsWith(ascii), qPrintable(text));
        // The Chinese words must not appear, which shows the declared charset was used as stated
        // instead of being replaced by a detected one.
        QVERIFY2(!text.contains(words), qPrintable(text));
    }

    // A page whose last character is cut in half (names cut by bytes): everything before
    // it is read, whatever the charset and however it was declared.
    void cutCharacters_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("headers");
        // The page ends in 王, a two-byte character in GBK and a three-byte one in UTF-8. Chopping
        // bytes off the end of the encoded page leaves that character incomplete.
        const QString page = QStringLiteral("<p>请先登录！</p>王");
        const auto header = [](const char* charset) -> QString {
            return QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=") + QString::fromLatin1(charset)
                + QStringLiteral("\r\n\r\n");
        };
        QTest::newRow("GBK declared") << ToGbk(page).chopped(1) << header("gbk");
        QTest::newRow("UTF-8 declared") << page.toUtf8().chopped(1) << header("utf-8");
        // chopped(2) leaves only the first of 王's three UTF-8 bytes, so the lone lead byte must
        // also be dropped without harming the text before it.
        QTest::newRow("UTF-8, two bytes of three") << page.toUtf8().chopped(2) << header("utf-8");
        QTest::newRow("nothing declared") << ToGbk(page).chopped(1) << QString();
    }
    void cutCharacters()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, headers);
        const QString text = AnswerText(body, headers);
        QVERIFY2(text.startsWith(QStringLiteral("<p>请先登录！</p>")), qPrintable(text));
        // Only the prefix and the absence of 王 are checked, so any replacement character left for
        // the cut bytes does not matter here.
        QVERIFY2(!text.contains(u'王'), qPrintable(text));
    }

    // A GB18030 declaration reads characters that GBK lacks; invalid GB bytes become U+FFFD.
    void gb18030()
    {
        // The euro sign and U+20000 are included so that a correct result needs full GB18030
        // decoding. QStringEncoder produces the reference bytes, so the test does not rely on
        // ToGbk.
        const QString rare = QStringLiteral("刷新成功！€𠀀");
        QStringEncoder encoder("GB18030");
        const QByteArray bytes = encoder.encode(rare);
        const QString header = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb18030\r\n\r\n");
        QCOMPARE(AnswerText(bytes, header), rare);
        // The byte 0x81 followed by a space is an invalid pair here. The check requires only that
        // the output starts with U+FFFD and still ends with the following ASCII, and it does not
        // fix what comes between them.
        const QString invalid = AnswerText(QByteArray("\x81\x20ok"), header);
        QVERIFY2(invalid.startsWith(QChar::ReplacementCharacter) && invalid.endsWith(QStringLiteral("ok")),
            qPrintable(invalid));
    }
};

// The tests use no widgets, so a GUI-less Qt application is enough to run them.
QTEST_GUILESS_MAIN(TestAnswerText)
#include "test_answer_text.moc"
