#include "OrvenApplication.h"

#include "CommandLine.h"
#include "Commands.h"
#include "MainWindow.h"
#include "QuickConnect.h"
#include "ShellServices.h"
#include "Usage.h"

#include "control/FtpSession.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/BrokenPipes.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "profiles/ShellSettings.h"
#include "transfer/UnattendedRun.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace orven {

namespace {

std::string joinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

} // namespace

int RunOrven(int argc, char** argv) {
    platform::ignoreBrokenPipes();
    // A link the desktop hands over opens the window there; it is never an
    // unattended download.
    const bool openSwitch = takeOpenSwitch(argc, argv);
    if (!takeTransferSwitches(argc, argv)) {
        std::fprintf(stderr, "orven: -o and -T need a file name after them\n");
        return 2;
    }
    if (takeBatchSwitch(argc, argv) && !isUnattendedStart(argc, argv)) {
        std::fprintf(stderr, "orven: -batch needs a transfer on the command line\n");
        return 2; // a usage error, as an unknown option
    }
    const bool opensLink =
        openSwitch || (!batchRun() && !transferSwitchesGiven() && takeFolderLink(argc, argv));
    if (transferSwitchesGiven() && !isUnattendedStart(argc, argv)) {
        std::fprintf(stderr, "orven: -o, -T, -q and -v need a transfer on the command line\n");
        return 2;
    }
    if (const int status = answerInformationOptions(argc, argv); status >= 0) {
        return status;
    }
    chooseHeadlessPlatform(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEN"));
    // The program ends when its main window closes, not with the last window.
    app.setQuitOnLastWindowClosed(false);
    // Sockets first: without them there is nothing to do.
    if (const int error = platform::StartSockets()) {
        platform::ui::messageBox(nullptr, winsockErrorText(error), "WSAStartup",
                                 {platform::ui::Icon::Warning});
        return 1;
    }
    installCommandHooks();
    CommandHooks& h = commandHooks();

    // Sockets need no start-up here; the button face and the base units
    // come from the application's palette and font when they are used.
    const std::string commandLine = joinArguments(argc, argv);
    std::vector<std::string> startupLog;
    const std::string rest = startupRead(commandLine, startupLog);
    ShellSettings settings = ShellSettings::read(platform::ProfileFile(settingsPath()));
    // The options as the start-up read left them; SORTLBX is read again from
    // [_config_] alone.
    const ProgramOptions& o = programOptions();
    settings.alternate = o.layout != 0;
    settings.buttonsOnTop = o.bOnTop != 0;
    settings.verbose = o.verbose != 0;
    settings.dblClk = o.dblClk;
    settings.autoStart = o.autoStart != 0;
    sessionOptions().sortLbx = settings.sortLbx ? 1 : 0;

    ScreenArea screen;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        screen = {r.x(), r.y(), r.width(), r.height()};
    }
    settings.placement =
        settings.fitScreen ? fittedPlacement(screen) : usablePlacement(settings.placement, screen);

    auto window = std::make_unique<MainWindow>(settings);
    for (const std::string& line : startupLog) {
        window->windowUi().logLine(line);
    }
    window->move(settings.placement.left, settings.placement.top);
    window->setQuitOnShutdown(true);

    const bool unattended = !opensLink && isUnattendedStart(rest);
    if (unattended) {
        window->showMinimized();
        window->writeStartupLines();
    } else {
        window->writeStartupLines();
        if (settings.maximize) {
            window->showMaximized();
        } else {
            window->show();
        }
    }
    startupDir() = platform::currentDirectory();
    if (unattended) {
        window->postCommand(cmd::CommandLine, rest);
    } else if (!linkToOpen().empty()) {
        window->postCommand(cmd::OpenLink);
    } else if (settings.autoStart) {
        window->postCommand(cmd::Connect);
    }

    const int code = app.exec();
    // A new installation keeps its fitted window once the settings file exists.
    if (settings.fitScreen && !unattended) {
        platform::ProfileFile ini(settingsPath());
        if (!ini.hasKey(kConfigSection, kFitScreenKey)) {
            ini.writeInt(kConfigSection, kFitScreenKey, 1);
        }
    }

    // The way out: the connection, the listing cache, the window.
    if (h.shutdownConnection) {
        h.shutdownConnection();
    }
    if (h.clearListingCache) {
        h.clearListingCache();
    }
    platform::StopSockets();
    window.reset();
    return unattendedExitStatus(code);
}

} // namespace orven
