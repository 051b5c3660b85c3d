// Entry point of every deliverable; they differ only in the hosts compiled in.
#include "app/application.h"
#include "app/platform/platform_hotkey.h"
#include "core/base/clock.h"
#include "core/program/data_location.h"
#include "core/unattended/notifying_messages.h"
#include "core/unattended/platform/autostart_entry.h"
#include "core/unattended/platform/system_power_control.h"
#include "core/program/single_instance.h"
#include "gui/chinese_interface.h"
#include "gui/dialog_message_presenter.h"
#include "gui/main_window.h"
#include "gui/unattended/app_icon.h"
#include "gui/unattended/platform/platform_notifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QSystemTrayIcon>

namespace {

// A font that has the Chinese glyphs, whatever the desktop's default is.
void useChineseFont(QApplication& app)
{
    const QStringList preferred = { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun") };
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& family : preferred) {
        if (families.contains(family)) {
            QFont font(family);
            font.setPointSize(9);
            app.setFont(font);
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The session's autostart entry is the one thing that passes an option; anything
    // else on the command line is ignored.
    bool startedBySession = false;
    bool toggleWindow = false;
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == SessionStartSwitch())
            startedBySession = true;
        else if (QString::fromLocal8Bit(argv[i]) == ToggleWindowSwitch())
            toggleWindow = true;
    }
    // "--toggle-window": the running program shows or hides its window, as Alt+A does, and
    // this one ends. Nothing is started or made when none runs.
    if (toggleWindow) {
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);
        QCoreApplication::setApplicationName(QStringLiteral(TAVREL_PROGRAM_NAME));
        const QString dataDir = ExistingDataFolder(DataFolderPlacesOf(QStringLiteral(TAVREL_PROGRAM_NAME)));
        return !dataDir.isEmpty() && SingleInstance(dataDir).toggleRunning() ? 0 : 1;
    }
    // The embedded browser wants shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The command line changes nothing: Qt does not get to read its options either.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral(TAVREL_PROGRAM_NAME));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    useChineseFont(app);
    UseChineseInterface(app);
    // The window is closed only after the user confirmed; that ends the program even
    // while the lock window or a hidden window is still around.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    DialogMessagePresenter messages;
    std::unique_ptr<GlobalHotkey> hotkey = CreatePlatformHotkey();
    std::unique_ptr<PowerControl> power = CreateSystemPowerControl();

    // Started by the session, nobody is there to close a box: notifications instead.
    QSystemTrayIcon notifierTray;
    const std::unique_ptr<DesktopNotifier> sessionNotifier
        = startedBySession ? CreatePlatformNotifier(notifierTray, AppIconImage(64)) : nullptr;
    std::unique_ptr<NotifyingMessages> sessionMessages
        = sessionNotifier ? std::make_unique<NotifyingMessages>(*sessionNotifier) : nullptr;
    MessagePresenter& startupMessages = sessionMessages ? static_cast<MessagePresenter&>(*sessionMessages) : messages;
    // A start that ends at once lets its notification get out first, from the event loop.
    const auto end = [&](int code) {
        if (!sessionMessages)
            return code;
        sessionMessages->whenDelivered(&app, [code] { QCoreApplication::exit(code); });
        return QApplication::exec();
    };

    const DataFolderChoice data = ChooseDataFolder(DataFolderPlacesOf(QStringLiteral(TAVREL_PROGRAM_NAME)));
    if (data.dataDir.isEmpty()) {
        startupMessages.showMessage(data.error);
        return end(1);
    }

    SingleInstance instance(data.dataDir);
    if (!ClaimDataFolder(instance, startupMessages))
        return end(0);

    AppEnvironment env;
    env.dataDir = data.dataDir;
    env.hosts = PortalHosts { QStringLiteral(TAVREL_AGENT_HOST), QStringLiteral(TAVREL_LEGACY_AGENT_HOST),
        QStringLiteral(TAVREL_PUBLIC_AGENT_HOST) };
    env.clock = &clock;
    env.messages = &messages;
    env.hotkey = hotkey.get();
    env.power = power.get();
    env.startedBySession = startedBySession;
    env.startupMessages = &startupMessages;

    Application tavrel(env);
    QObject::connect(
        &tavrel, &Application::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (!tavrel.start())
        return end(1);
    tavrel.answerLaterStarts(instance);
    return app.exec();
}
