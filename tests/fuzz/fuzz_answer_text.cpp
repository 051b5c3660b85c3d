// AnswerText over any header block and body: never a crash, whatever the bytes and the
// labels; bytes that are all ASCII read as themselves unless a UTF-16 mark or label says
// otherwise; and GBK bytes of "刷新成功" under a UTF-8 label never read as those words.

#include "core/base/gbk.h"
#include "core/http/answer_text.h"
#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString headers = FuzzText(in, 300);
    const QByteArray body = FuzzRest(in);
    const QString text = AnswerText(body, headers);

    const QByteArray charset = DeclaredCharset(body, headers);
    const bool ascii = std::all_of(body.cbegin(), body.cend(), [](char c) { return uchar(c) < 0x80; });
    if (ascii && !charset.startsWith("UTF-16"))
        FuzzCheck(text == QString::fromLatin1(body), "ASCII reads as itself", text);

    // The same bytes with a GBK "刷新成功" put in, labelled UTF-8.
    static const QByteArray words = ToGbk(QStringLiteral("刷新成功"));
    const QString mislabelled = AnswerText(body + words,
        QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"));
    FuzzCheck(!mislabelled.endsWith(QStringLiteral("刷新成功")), "GBK words under a UTF-8 label", mislabelled);
    return 0;
}
