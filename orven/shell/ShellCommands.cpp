#include "ShellCommands.h"

#include "Fonts.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "OptionDialogs.h"
#include "ShellServices.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"

#include <QWidget>

namespace orven {

OptionsActions& optionsActions() {
    static OptionsActions actions;
    return actions;
}

void installShellCommands(CommandHooks& h) {
    OptionsActions& a = optionsActions();
    a.connected = [] { return session().connected; };
    a.localDir = [] { return platform::currentDirectory(); };
    a.maximized = [] { return mainWindow() && mainWindow()->isMaximized(); };
    a.placement = [] {
        return mainWindow() ? mainWindow()->currentPlacement() : WindowPlacement{};
    };
    a.relayout = [] {
        if (MainWindow* w = mainWindow()) {
            const ProgramOptions& o = programOptions();
            w->hide();
            w->setLayoutOptions(o.layout != 0, o.bOnTop != 0);
            w->show();
        }
    };
    a.applyListFont = [] {
        if (commandHooks().applyListFonts) {
            commandHooks().applyListFonts();
        }
    };
    a.recreateRemoteFileList = [](bool sorted) {
        if (MainWindow* w = mainWindow()) {
            w->recreateRemoteFileList(sorted);
        }
    };
    a.updateModeButtons = [] {
        if (MainWindow* w = mainWindow()) {
            w->command(cmd::CheckMode);
        }
    };

    // The list font on the four lists and the two filters; the fonts module
    // may install its own.
    h.applyListFonts = [] {
        if (MainWindow* w = mainWindow()) {
            const QFont font = listFont();
            for (int id : {cmd::LocalDirList, cmd::LocalFileList, cmd::RemoteDirList,
                           cmd::RemoteFileList, cmd::LocalFilter, cmd::RemoteFilter}) {
                if (QWidget* c = w->control(id)) {
                    c->setFont(font);
                }
            }
        }
    };
    setLabelFontSource([](int unit) {
        const int dpi = mainWindow() ? mainWindow()->logicalDpiY() : 96;
        return labelFont(unit, dialogBaseUnits().height(), programOptions().scale != 0, dpi);
    });
    a.chooseCustomFont = [](QWidget* owner) { return chooseCustomFont(owner); };
    h.optionsDialog = [] { runOptionsDialog(optionsActions(), mainWindow()); };
    h.verbose = [] { return programOptions().verbose != 0; };
    h.doubleClickAction = [] { return programOptions().dblClk; };
    h.aboutDialog = [] {
        AboutDialog about(mainWindow());
        about.exec();
    };

    ControlHooks& c = controlHooks();
    c.setCaption = [](const std::string& text) {
        if (MainWindow* w = mainWindow()) {
            w->setCaption(text);
        }
    };
    c.setConnectButtonText = [](const std::string& text) {
        if (MainWindow* w = mainWindow()) {
            w->setConnectButtonText(text);
        }
    };
    c.recreateRemoteFileList = [] {
        if (MainWindow* w = mainWindow()) {
            w->recreateRemoteFileList(sessionOptions().sortLbx != 0);
        }
    };
    c.postCommand = [](unsigned command) {
        if (MainWindow* w = mainWindow()) {
            w->postCommand(static_cast<int>(command));
        }
    };
    if (!c.updateButtons) {
        c.updateButtons = [] {
            if (const auto& update = commandHooks().updateButtons) {
                for (int id : {cmd::LocalDirList, cmd::LocalFileList, cmd::RemoteDirList,
                               cmd::RemoteFileList}) {
                    update(id);
                }
            }
        };
    }
    if (!c.listLocalDirectory) {
        c.listLocalDirectory = [] {
            if (const auto& list = commandHooks().listLocalDirectory) {
                list();
            }
        };
    }
}

} // namespace orven
