#include "core/http/answer_text.h"

#include "core/base/gbk.h"
#include "core/http/header_block.h"

#include <QStringDecoder>

namespace {

// Only what can stand between "charset=" and the end of the label.
bool isLabelByte(char c)
{
    return c != '"' && c != '\'' && c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/'
        && c != ',';
}

// The label after the first "charset" (any case) followed by "=" in text; empty when none.
QByteArray charsetParameter(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf("charset", at)) >= 0) {
        qsizetype i = at + 7;
        while (i < lower.size() && (lower.at(i) == ' ' || lower.at(i) == '\t'))
            ++i;
        if (i >= lower.size() || lower.at(i) != '=') {
            at += 7;
            continue;
        }
        ++i;
        while (i < lower.size()
            && (lower.at(i) == ' ' || lower.at(i) == '\t' || lower.at(i) == '"' || lower.at(i) == '\''))
            ++i;
        qsizetype end = i;
        while (end < lower.size() && isLabelByte(lower.at(end)))
            ++end;
        return lower.mid(i, end - i);
    }
    return {};
}

// A byte-order mark's charset and length; empty name without one.
QByteArray byteOrderMark(const QByteArray& body, qsizetype* length)
{
    if (body.startsWith("\xEF\xBB\xBF")) {
        *length = 3;
        return "UTF-8";
    }
    if (body.startsWith("\xFE\xFF")) {
        *length = 2;
        return "UTF-16BE";
    }
    if (body.startsWith("\xFF\xFE")) {
        *length = 2;
        return "UTF-16LE";
    }
    *length = 0;
    return {};
}

// The charset of the first <meta> tag in the first 1,024 bytes that declares a known
// one, as <meta charset="..."> or <meta http-equiv="Content-Type" content="...; charset=...">.
QByteArray metaCharset(const QByteArray& body)
{
    const QByteArray head = body.left(1024).toLower();
    qsizetype at = 0;
    while ((at = head.indexOf("<meta", at)) >= 0) {
        const qsizetype end = head.indexOf('>', at);
        const QByteArrayView tag = QByteArrayView(head).sliced(at, (end < 0 ? head.size() : end) - at);
        const QByteArray charset = CharsetForLabel(charsetParameter(tag));
        if (!charset.isEmpty())
            return charset;
        if (end < 0)
            break;
        at = end;
    }
    return {};
}

} // namespace

QByteArray CharsetForLabel(QByteArrayView label)
{
    const QByteArray name = label.trimmed().toByteArray().toLower();
    if (name.isEmpty())
        return {};
    static const char* const utf8[]
        = { "utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8" };
    static const char* const chinese[] = { "gbk", "x-gbk", "gb2312", "gb_2312", "gb_2312-80", "gb18030", "chinese",
        "csgb2312", "csiso58gb231280", "iso-ir-58" };
    static const char* const big5[] = { "big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5" };
    static const char* const utf16le[]
        = { "utf-16", "utf-16le", "unicode", "ucs-2", "csunicode", "iso-10646-ucs-2", "unicodefeff" };
    static const char* const latin[] = { "iso-8859-1", "latin1", "l1", "ascii", "us-ascii", "windows-1252", "cp1252",
        "x-cp1252", "iso8859-1", "iso_8859-1", "cp819", "ibm819" };
    const auto among = [&name](const auto& labels) {
        for (const char* known : labels) {
            if (name == known)
                return true;
        }
        return false;
    };
    if (among(utf8))
        return "UTF-8";
    if (among(chinese))
        return "GB18030";
    if (among(big5))
        return "Big5";
    if (among(utf16le))
        return "UTF-16LE";
    if (name == "utf-16be" || name == "unicodefffe")
        return "UTF-16BE";
    if (among(latin))
        return "windows-1252";
    return {};
}

QByteArray DeclaredCharset(const QByteArray& body, const QString& headerBlock)
{
    qsizetype markLength = 0;
    QByteArray charset = byteOrderMark(body, &markLength);
    if (!charset.isEmpty())
        return charset;
    // The last Content-Type line counts, as a browser takes the last of repeated ones.
    const QStringList types = ResponseHeaderValues(headerBlock, QLatin1StringView("Content-Type"));
    if (!types.isEmpty())
        charset = CharsetForLabel(charsetParameter(types.last().toLatin1()));
    if (!charset.isEmpty())
        return charset;
    return metaCharset(body);
}

QString UndeclaredText(const QByteArray& bytes)
{
    // Chinese text in GBK is almost never valid UTF-8 as a whole, so bytes that are read
    // as UTF-8 without a fault are UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromGbk(bytes) : text;
}

QString AnswerText(const QByteArray& body, const QString& headerBlock)
{
    const QByteArray charset = DeclaredCharset(body, headerBlock);
    if (charset.isEmpty())
        return UndeclaredText(body);
    qsizetype markLength = 0;
    byteOrderMark(body, &markLength);
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return UndeclaredText(body);
    // As browsers do: a byte that does not fit (a character cut in half, a page that lies
    // about its charset) becomes U+FFFD and the rest is read on. Markers in ASCII survive;
    // Chinese text in another charset never reads as the words it would be.
    return decoder.decode(QByteArrayView(body).sliced(markLength));
}
