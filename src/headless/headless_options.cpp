/*
 * Turns tavrel-headless's arguments into HeadlessOptions, stopping at the first problem with its
 * text in error, and supplies the usage text. --listen goes through parseListen; the other value
 * options take the next argument as given, and the certificate and key are checked as a pair at
 * the end.
 */
#include "headless/headless_options.h"

#include <QHostAddress>

namespace {

// "ADDRESS:PORT", "[IPv6]:PORT"; false when it is neither.
bool parseListen(const QString& text, QString* host, quint16* port)
{
    // The last colon splits off the port, leaving IPv6 colons to the address: "[::1]:8370" gives
    // "::1" and 8370, while "::1:8370" is refused because an unbracketed address may not hold a
    // colon.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString address = text.left(colon);
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    else if (address.contains(u':'))
        return false;
    bool ok = false;
    // toUInt fails on empty or non-digit text, so "host:" is refused; a port of 0 is refused too.
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return false;
    // Any text that is not an IP literal is refused, except localhost, which becomes 127.0.0.1.
    if (address != u"localhost" && QHostAddress(address).isNull())
        return false;
    *host = address == u"localhost" ? QStringLiteral("127.0.0.1") : address;
    *port = quint16(number);
    return true;
}

} // namespace

HeadlessOptions ParseHeadlessOptions(const QStringList& arguments)
{
    HeadlessOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // Takes the next argument and moves i past it; a next argument starting with "--" counts
        // as missing, so "--listen --help" is an error.
        const auto value = [&](QString* out) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QStringLiteral("--"))) {
                options.error = arg + QStringLiteral(" 后面缺少值");
                return false;
            }
            *out = arguments.at(++i);
            return true;
        };
        QString text;
        if (arg == u"--listen") {
            if (!value(&text))
                return options;
            if (!parseListen(text, &options.listenHost, &options.port)) {
                options.error = QStringLiteral("--listen 需要“地址:端口”，例如 0.0.0.0:8370：") + text;
                return options;
            }
        } else if (arg == u"--server-name") {
            if (!value(&text))
                return options;
            // Repeated --server-name options add up in order.
            options.serverNames.append(text);
        } else if (arg == u"--tls-cert") {
            if (!value(&options.certFile))
                return options;
        } else if (arg == u"--tls-key") {
            if (!value(&options.keyFile))
                return options;
        } else if (arg == u"--set-web-password") {
            options.setWebPassword = true;
        } else if (arg == u"--help" || arg == u"-h") {
            options.help = true;
        } else {
            options.error = QStringLiteral("不认识的选项：") + arg;
            return options;
        }
    }
    // Reached only when no earlier error was found; one of the pair given alone is refused.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty())
        options.error = QStringLiteral("--tls-cert 和 --tls-key 需要一起给出");
    return options;
}

QString HeadlessUsage()
{
    return QStringLiteral("用法：tavrel-headless [选项]\n"
                          "无界面运行 Tavrel，在网页上查看和操作。\n\n"
                          "  --listen 地址:端口     网页监听的地址，默认 127.0.0.1:8370\n"
                          "  --server-name 名称     反向代理使用的主机名（可多次给出）\n"
                          "  --tls-cert 文件        TLS 证书（PEM），与 --tls-key 一起使用\n"
                          "  --tls-key 文件         TLS 私钥（PEM）\n"
                          "  --set-web-password     设置网页密码后退出（在 127.0.0.1 以外监听时必需）\n"
                          "  --help                 显示本说明\n");
}
