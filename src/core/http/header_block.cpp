/*
 * Builds and parses the text header blocks the HTTP layer uses: a request's user agent and its
 * header block filled with browser-like defaults, that block split into pairs with GBK values, and
 * a received block's cookies and header values. Presence checks are case-insensitive substring
 * searches anywhere in the block.
 */
#include "core/http/header_block.h"

#include "core/base/gbk.h"
#include "core/base/text_helpers.h"
#include "core/http/url_helpers.h"

namespace {

bool has(const QString& block, QLatin1StringView word)
{
    return block.contains(word, Qt::CaseInsensitive);
}

} // namespace

QString DefaultUserAgent()
{
    return QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR "
                          "2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)");
}

QString RequestUserAgent(const QString& extraHeaders)
{
    // Without a User-Agent line the fixed browser string is used; with one, the value runs from
    // after the colon to the next CR LF, trimmed of spaces.
    if (!has(extraHeaders, QLatin1StringView("User-Agent:")))
        return DefaultUserAgent();
    return TrimSpaces(TextBetween(extraHeaders, QStringLiteral("User-Agent:"), QStringLiteral("\r\n")));
}

QString BuildHeaderBlock(
    const QString& extraHeaders, const QString& url, bool post, const QByteArray& body, const QString& cookies)
{
    QString block = extraHeaders;
    // "Accept-Language" alone counts as having "Accept": the search is a plain substring.
    if (!has(block, QLatin1StringView("Accept")))
        block += QStringLiteral("Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, "
                                "image/pjpeg, application/x-shockwave-flash, "
                                "application/vnd.ms-excel, application/vnd.ms-powerpoint, "
                                "application/msword, */*\r\n");
    // A "RefererNo" marker asks for no Referer: the marker is taken out and none is added;
    // otherwise the request's own URL is sent as Referer unless one is given.
    if (has(block, QLatin1StringView("RefererNo"))) {
        const qsizetype at = block.indexOf(QStringLiteral("RefererNo"));
        if (at >= 0)
            block.remove(at, 9);
    } else if (!has(block, QLatin1StringView("Referer"))) {
        block += QStringLiteral("Referer: ") + url + QStringLiteral("\r\n");
    }
    if (!has(block, QLatin1StringView("Accept-Language")))
        block += QStringLiteral("Accept-Language: zh-cn\r\n");
    // Form headers are added only for a POST with a body; Content-Length counts bytes, so a
    // 12-byte body gives "Content-Length: 12".
    if (post && !body.isEmpty()) {
        if (!has(block, QLatin1StringView("Content-Type")))
            block += QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
        if (!has(block, QLatin1StringView("Content-Length")))
            block += QStringLiteral("Content-Length: ") + QString::number(body.size()) + QStringLiteral("\r\n");
    }
    if (!cookies.isEmpty())
        block += QStringLiteral("Cookie: ") + cookies + QStringLiteral("\r\n\r\n");
    return block;
}

QList<QPair<QByteArray, QByteArray>> HeaderLines(const QString& block)
{
    QList<QPair<QByteArray, QByteArray>> lines;
    const QStringList rawLines = block.split(u'\n');
    for (const QString& raw : rawLines) {
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        const qsizetype colon = line.indexOf(u':');
        // Lines with no colon or a leading one are skipped, as are names holding a space, so "Note
        // this: x" yields no pair.
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed();
        if (name.isEmpty() || name.contains(u' '))
            continue;
        lines.append({ name.toLatin1(), ToGbk(line.mid(colon + 1).trimmed()) });
    }
    return lines;
}

QString CollectResponseCookies(const QString& headerBlock)
{
    QString collected;
    if (!has(headerBlock, QLatin1StringView("Set-Cookie: ")))
        return collected;
    const QStringList lines = headerBlock.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (!has(line, QLatin1StringView("Set-Cookie: ")))
            continue;
        // 12 is the length of "Set-Cookie: ", so "Set-Cookie: a=1; Path=/" gives "a=1;" and two
        // such lines give "a=1;b=2;".
        const QString cookie = line.mid(12);
        // A cookie without attributes has no ";": it is still a cookie.
        collected += (cookie.contains(u';') ? TextBeforeFirst(cookie, QStringLiteral(";")) : cookie) + u';';
    }
    return collected;
}

QStringList ResponseHeaderValues(const QString& headerBlock, QLatin1StringView name)
{
    QStringList values;
    const QStringList lines = headerBlock.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        // Each line whose name before the first colon matches in any case is kept, in order, so a
        // repeated header gives several values.
        if (colon <= 0 || QStringView(line).left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}
