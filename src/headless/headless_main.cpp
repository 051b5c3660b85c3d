// tavrel-headless: the refresh program with no window, watched and steered from a web page.
#include "core/base/clock.h"
#include "core/store/settings_file.h"
#include "core/program/data_location.h"
#include "core/program/single_instance.h"
#include "headless/headless_options.h"
#include "headless/headless_program.h"
#include "headless/platform/console.h"
#include "headless/web_password.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Writes text and a newline to standard error as UTF-8, where a service's journal collects it;
// only the help text goes to standard output.
void say(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Reads a new web password, refuses one outside WebPassword's length bounds, and stores only its
// hash in pz.ini in the data folder; returns the exit code, 0 when saved and 1 on any refusal.
int setWebPassword(const QString& dataDir)
{
    const QString password = ReadSecretLine(QStringLiteral("新的网页密码："));
    if (password.size() < WebPassword::MinLength || password.size() > WebPassword::MaxLength) {
        say(QStringLiteral("网页密码需要 %1 到 %2 个字符").arg(WebPassword::MinLength).arg(WebPassword::MaxLength));
        return 1;
    }
    // The second entry is asked only at a terminal, so a password piped in on one line is taken as
    // it is.
    if (StandardInputIsTerminal() && ReadSecretLine(QStringLiteral("再输入一次：")) != password) {
        say(QStringLiteral("两次输入的密码不一致"));
        return 1;
    }
    const QByteArray hash = WebPassword::hash(password);
    SettingsFile settings(dataDir + QStringLiteral("/pz.ini"));
    // An empty hash is treated as a failed save.
    if (hash.isEmpty() || !WebPassword::write(settings, hash)) {
        say(QStringLiteral("网页密码无法保存到 ") + dataDir + QStringLiteral("/pz.ini"));
        return 1;
    }
    say(QStringLiteral("网页密码已设置（只保存散列值）。"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    KeepTimeZoneLoaded();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(HeadlessProgramName());
    const HeadlessOptions options = ParseHeadlessOptions(QCoreApplication::arguments());
    // Help is checked before the error: with "--help --bogus" the parser sets help and then stops
    // at --bogus, so usage is still printed with exit 0; any other bad line exits 2.
    if (options.help) {
        std::fputs(HeadlessUsage().toUtf8().constData(), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        say(options.error);
        say(HeadlessUsage());
        return 2;
    }
    // The desktop program's folder: the same plans, counts, settings and sign-in.
    const DataFolderChoice data = ChooseDataFolder(DataFolderPlacesOf(QStringLiteral(TAVREL_DATA_PROGRAM_NAME)));
    if (data.dataDir.isEmpty()) {
        say(data.error);
        return 1;
    }
    // Comes before the single-instance claim, so the password can be set while either program
    // holds the data folder.
    if (options.setWebPassword)
        return setWebPassword(data.dataDir);

    SingleInstance instance(data.dataDir);
    // The holder's name tells a second tavrel-headless apart from the desktop program.
    if (instance.claim() == SingleInstance::Claim::Running) {
        const QString holder = instance.holderName();
        say(holder.startsWith(HeadlessProgramName())
                ? QStringLiteral("tavrel-headless 已在运行（数据文件夹 %1）").arg(data.dataDir)
                : QStringLiteral("桌面版 Tavrel 正在使用数据文件夹 %1，两个程序不能同时运行：请先关闭它。")
                      .arg(data.dataDir));
        return 1;
    }

    // Declared before program, so it is destroyed after it; the setup keeps only its address.
    SystemClock clock;
    HeadlessProgram::Setup setup;
    setup.dataDir = data.dataDir;
    setup.hosts = PortalHosts { QStringLiteral(TAVREL_AGENT_HOST), QStringLiteral(TAVREL_LEGACY_AGENT_HOST),
        QStringLiteral(TAVREL_PUBLIC_AGENT_HOST) };
    setup.clock = &clock;
    setup.listenHost = options.listenHost;
    setup.port = options.port;
    setup.serverNames = options.serverNames;
    setup.certFile = options.certFile;
    setup.keyFile = options.keyFile;
    HeadlessProgram program(setup);
    // SIGTERM and SIGINT end the program from its event loop, never inside a write.
    OnStopSignal(&program, [&program] { program.shutDown([] { QCoreApplication::quit(); }); });
    QString why;
    if (!program.start(&why)) {
        say(why);
        return 1;
    }
    const int code = app.exec();
    // After the signal's shutDown this call returns at once; when the loop ended some other way,
    // this one does the winding down.
    program.shutDown();
    return code;
}
