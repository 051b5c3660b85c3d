// Portal answers are read in the charset they declare, as a browser reads them.
#include "core/base/gbk.h"
#include "core/http/answer_text.h"

#include <QStringEncoder>
#include <QTest>

class TestAnswerText : public QObject
{
    Q_OBJECT

private slots:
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
        const QString gbkMeta
            = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">");
        const auto header = [](const char* type) -> QString {
            return QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: ") + QString::fromLatin1(type)
                + QStringLiteral("\r\n\r\n");
        };

        QTest::newRow("nothing declared: GBK") << ToGbk(confirmed) << header("text/html") << confirmed;
        QTest::newRow("no header block at all: GBK") << ToGbk(signedOut) << QString() << signedOut;
        QTest::newRow("header utf-8") << confirmed.toUtf8() << header("text/html; charset=utf-8") << confirmed;
        QTest::newRow("header quoted, upper case")
            << confirmed.toUtf8() << header("text/html; Charset=\"UTF-8\"") << confirmed;
        QTest::newRow("header gbk") << ToGbk(signedOut) << header("text/html;charset=GBK") << signedOut;
        QTest::newRow("meta charset utf-8")
            << (QStringLiteral("<html><head><meta charset=\"utf-8\"></head>") + signedOut).toUtf8()
            << header("text/html") << QStringLiteral("<html><head><meta charset=\"utf-8\"></head>") + signedOut;
        QTest::newRow("meta http-equiv gb2312") << ToGbk(gbkMeta + confirmed) << QString() << gbkMeta + confirmed;
        QTest::newRow("header before meta")
            << (QStringLiteral("<meta charset=gbk>") + confirmed).toUtf8() << header("text/html; charset=utf-8")
            << QStringLiteral("<meta charset=gbk>") + confirmed;
        QTest::newRow("unknown header label: meta decides")
            << (QStringLiteral("<meta charset='utf-8'>") + confirmed).toUtf8() << header("text/html; charset=x-unknown")
            << QStringLiteral("<meta charset='utf-8'>") + confirmed;
        QTest::newRow("unknown label everywhere: GBK")
            << ToGbk(confirmed) << header("text/html; charset=x-unknown") << confirmed;
        QTest::newRow("utf-8 mark against a gbk header")
            << QByteArray("\xEF\xBB\xBF") + confirmed.toUtf8() << header("text/html; charset=gbk") << confirmed;
        QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFE")
                + QByteArray(reinterpret_cast<const char*>(signedOut.utf16()), signedOut.size() * 2)
                                       << header("text/html; charset=gbk") << signedOut;
        // GBK bytes that say they are UTF-8 are nothing this program may recognise.
        QTest::newRow("utf-8 declared, GBK bytes")
            << ToGbk(confirmed) << header("text/html; charset=utf-8") << QString();
        QTest::newRow("utf-8 meta, GBK bytes")
            << ToGbk(QStringLiteral("<meta charset=\"utf-8\">") + signedOut) << QString() << QString();
        QTest::newRow("meta past the first 1,024 bytes is not looked at")
            << ToGbk(QString(1100, u' ') + QStringLiteral("<meta charset=\"utf-8\">") + signedOut) << QString()
            << QString(1100, u' ') + QStringLiteral("<meta charset=\"utf-8\">") + signedOut;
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

    // A GB18030 declaration reads characters that GBK lacks; invalid GB bytes are refused.
    void gb18030()
    {
        const QString rare = QStringLiteral("刷新成功！€𠀀");
        QStringEncoder encoder("GB18030");
        const QByteArray bytes = encoder.encode(rare);
        const QString header = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb18030\r\n\r\n");
        QCOMPARE(AnswerText(bytes, header), rare);
        QCOMPARE(AnswerText(QByteArray("\x81\x20ok"), header), QString());
    }
};

QTEST_GUILESS_MAIN(TestAnswerText)
#include "test_answer_text.moc"
