// The header helpers of src/http over any response header block (GBK bytes, as the
// transfer hands them over) and any request inputs. A line added to a block adds exactly
// its own header, cookie or value; the request block keeps the caller's lines and gets
// every default it lacked.

#include "core/base/gbk.h"
#include "core/base/text_helpers.h"
#include "fuzz_support.h"
#include "core/http/header_block.h"

namespace {

// True for a carriage return or a line feed anywhere, since either one would split a header line
// in two.
bool hasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Checks each line HeaderLines parses from the block: its name is a non-empty word without blanks,
// colons or line feeds, and its value is one line. It then appends "name: value" after a line feed
// and expects exactly one more header at the end.
void checkHeaderLines(const QString& block, const QString& name, const QString& value)
{
    const QList<QPair<QByteArray, QByteArray>> lines = HeaderLines(block);
    for (const auto& [lineName, lineValue] : lines) {
        FuzzCheck(!lineName.isEmpty() && !lineName.contains(' ') && !lineName.contains(':') && !lineName.contains('\n'),
            "HeaderLines names are words without a colon", QString::fromLatin1(lineName));
        FuzzCheck(!lineValue.contains('\n'), "HeaderLines values are one line", FromGbk(lineValue));
    }
    // A header of a plain name, appended as a line of its own, comes out last and alone.
    const bool plainName = !name.isEmpty() && name == name.trimmed() && !name.contains(u' ') && !name.contains(u':')
        && !hasLineBreak(name) && QString::fromLatin1(name.toLatin1()) == name;
    // A value with a line feed would start a further line of its own, so no single added header
    // could be expected.
    if (!plainName || value.contains(u'\n'))
        return;
    const QList<QPair<QByteArray, QByteArray>> more = HeaderLines(block + u'\n' + name + u": " + value);
    // The earlier headers must come out unchanged and in place; the added line may not merge into
    // the last of them.
    FuzzCheck(more.size() == lines.size() + 1 && more.first(lines.size()) == lines, "an appended line adds one header");
    // HeaderLines gives raw bytes, so the expected value is the trimmed value encoded as GBK.
    FuzzCheck(more.last().first == name.toLatin1() && more.last().second == ToGbk(value.trimmed()),
        "an appended line gives its own name and value", FromGbk(more.last().second));
}

void checkCookies(const QString& block, const QString& cookie)
{
    // The search ignores case, so a "set-cookie: " line counts too.
    const QString collected = CollectResponseCookies(block);
    FuzzCheck(collected.isEmpty() == !block.contains(QStringLiteral("Set-Cookie: "), Qt::CaseInsensitive),
        "cookies are collected exactly when a Set-Cookie line is there", collected);
    FuzzCheck(collected.isEmpty() || collected.endsWith(u';'), "collected cookies end with \";\"", collected);
    // A cookie holding CRLF would break the added Set-Cookie line into two lines.
    if (cookie.contains(QStringLiteral("\r\n")))
        return;
    const QString more = CollectResponseCookies(block + QStringLiteral("\r\nSet-Cookie: ") + cookie);
    const qsizetype semicolon = cookie.indexOf(u';');
    // Only the part before the first ";" is collected: "sid=abc; Path=/" adds "sid=abc;", and a
    // cookie without ";" adds itself and a ";".
    const QString pair = semicolon < 0 ? cookie : cookie.left(semicolon);
    FuzzCheck(more == collected + pair + u';', "a Set-Cookie line adds its name=value pair", more);
}

void checkValues(const QString& block, const QString& name, const QString& value)
{
    // ResponseHeaderValues takes a Latin-1 view, so the name is cut down to its Latin-1 bytes, and
    // the appended line below uses that very name.
    const QByteArray latin1 = name.toLatin1();
    const QLatin1StringView nameView(latin1);
    const QStringList values = ResponseHeaderValues(block, nameView);
    for (const QString& v : values)
        FuzzCheck(v == v.trimmed() && !v.contains(QStringLiteral("\r\n")), "header values are trimmed single lines", v);
    const QString plainName = QString::fromLatin1(latin1);
    if (plainName.isEmpty() || plainName != plainName.trimmed() || plainName.contains(u':') || hasLineBreak(plainName)
        || value.contains(QStringLiteral("\r\n")))
        return;
    // Here there is no blank after the colon, unlike in checkHeaderLines; the value is still
    // expected back trimmed.
    const QStringList more = ResponseHeaderValues(block + QStringLiteral("\r\n") + plainName + u':' + value, nameView);
    FuzzCheck(
        more == values + QStringList { value.trimmed() }, "an appended header line adds its value", more.join(u'|'));
}

void checkRequestBlock(
    const QString& extra, const QString& url, bool post, const QByteArray& body, const QString& cookies)
{
    const QString block = BuildHeaderBlock(extra, url, post, body, cookies);
    QString kept = extra;
    // When the caller's headers hold "RefererNo" written exactly so, those nine characters are
    // dropped before the comparison, so the block must begin with the rest of the caller's text.
    if (extra.contains(QStringLiteral("RefererNo"), Qt::CaseInsensitive)) {
        const qsizetype at = kept.indexOf(QStringLiteral("RefererNo"));
        if (at >= 0)
            kept.remove(at, 9);
    }
    FuzzCheck(block.startsWith(kept), "the caller's headers come first, as given", block);
    for (const QString& word : { QStringLiteral("Accept"), QStringLiteral("Accept-Language") })
        FuzzCheck(block.contains(word, Qt::CaseInsensitive), "every request block names its Accept headers", block);
    // With no Referer given by the caller, the request's own URL is written as the referrer.
    if (!extra.contains(QStringLiteral("Referer"), Qt::CaseInsensitive))
        FuzzCheck(block.contains(QStringLiteral("Referer: ") + url + QStringLiteral("\r\n")),
            "without a Referer of the caller the URL is the referrer", block);
    if (post && !body.isEmpty()) {
        for (const QString& word : { QStringLiteral("Content-Type"), QStringLiteral("Content-Length") })
            FuzzCheck(block.contains(word, Qt::CaseInsensitive), "a POST with a body describes it", block);
    }
    // Given cookies make up the last line, right before the blank line that ends the block.
    if (!cookies.isEmpty())
        FuzzCheck(block.endsWith(QStringLiteral("Cookie: ") + cookies + QStringLiteral("\r\n\r\n")),
            "explicit cookies close the block", block);
    // A finished block lacks nothing: built again it stays as it is.
    if (block.contains(QStringLiteral("Referer"), Qt::CaseInsensitive)
        && !block.contains(QStringLiteral("RefererNo"), Qt::CaseInsensitive))
        FuzzCheck(
            BuildHeaderBlock(block, url, post, body, QString()) == block, "a finished block gets nothing more", block);

    // The value after "User-Agent: " is read up to the line end, so it must equal the caller's
    // text with its blanks trimmed.
    if (!extra.contains(QStringLiteral("\r\n")))
        FuzzCheck(RequestUserAgent(QStringLiteral("User-Agent: ") + extra + QStringLiteral("\r\nAccept: */*\r\n"))
                == TrimSpaces(extra),
            "the caller's User-Agent line names the agent", RequestUserAgent(extra));
    if (!extra.contains(QStringLiteral("User-Agent:"), Qt::CaseInsensitive))
        FuzzCheck(RequestUserAgent(extra) == DefaultUserAgent(), "without a User-Agent line the default one is used");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs are taken in a fixed order, and the response block is whatever bytes remain. The
    // fuzzed value also serves as the cookie line.
    FuzzedDataProvider in(data, size);
    const QString name = FuzzText(in, 24);
    const QString value = FuzzText(in, 64);
    const QString extra = FuzzText(in, 160);
    const QString url = FuzzText(in, 64);
    const QByteArray body = FuzzBytes(in, 32);
    const QString cookies = FuzzText(in, 64);
    const bool post = in.ConsumeBool();
    // The block is decoded from GBK, as the transfer hands it over.
    const QString block = FromGbk(FuzzRest(in));

    checkHeaderLines(block, name, value);
    checkCookies(block, value);
    checkValues(block, name, value);
    checkRequestBlock(extra, url, post, body, cookies);
    return 0;
}
