// What the web page's server reads of a request before anything else looks at it: the
// router, query strings and forms, JSON bodies and their fields. Whatever arrives, a page
// file is one of the page's own files, a plan's name is decoded text without a slash in
// its path, a field read is within its bounds, and nothing crashes or runs unbounded.

#include "fuzz_support.h"
#include "headless/web_request.h"

#include <QJsonDocument>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char* const methods[] = { "GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "get", "" };
    const QByteArray method = methods[in.ConsumeIntegralInRange(0, 7)];
    const QByteArray path = FuzzBytes(in, 256);
    const RoutedRequest routed = RouteRequest(method, path);
    static const QStringList files = { QStringLiteral("index.html"), QStringLiteral("app.js"),
        QStringLiteral("app.css"), QStringLiteral("icon.svg") };
    if (routed.route == WebRoute::PageFile)
        FuzzCheck(files.contains(routed.argument), "a page file is one of the page's", routed.argument);
    if (routed.route == WebRoute::Plan) {
        FuzzCheck(!routed.argument.isEmpty(), "a plan's name is not empty");
        FuzzCheck(path.indexOf('/', 11) < 0, "a plan's path holds no further slash");
        FuzzCheck(!routed.argument.contains(QChar::ReplacementCharacter) || path.toUpper().contains("%EF%BF%BD")
                || path.contains("\xEF\xBF\xBD"),
            "a plan's name is valid UTF-8", routed.argument);
    }
    if (routed.changes)
        FuzzCheck(method == "POST", "only a POST changes anything");

    QHash<QString, QString> fields;
    const QByteArray form = FuzzBytes(in, 512);
    // Text that is not UTF-8 is refused, never passed on with replacement characters.
    const bool replacementTyped = form.contains("\xEF\xBF\xBD") || form.toUpper().contains("%EF%BF%BD");
    if (ParseFormFields(form, &fields) && !replacementTyped) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            FuzzCheck(
                !it.value().contains(QChar::ReplacementCharacter) && !it.key().contains(QChar::ReplacementCharacter),
                "form fields are valid UTF-8", it.value());
    }

    const QByteArray body = FuzzRest(in);
    QJsonObject object;
    QString why;
    const bool parsed = ParseJsonObject(body, &object, &why, 4096);
    FuzzCheck(parsed == why.isEmpty(), "a refused body says why", why);
    if (body.size() > 4096)
        FuzzCheck(!parsed, "a body over the limit is refused");
    if (!parsed)
        return 0;
    const QStringList keys = object.keys();
    for (const QString& key : keys) {
        QString text;
        if (TextField(object, key, 16, &text, &why))
            FuzzCheck(text.size() <= 16, "a text field keeps its bound", text);
        qint64 number = 0;
        if (IntegerField(object, key, -5, 5, &number, &why))
            FuzzCheck(number >= -5 && number <= 5, "a number field keeps its range");
        bool flag = false;
        BoolField(object, key, &flag, &why);
    }
    return 0;
}
