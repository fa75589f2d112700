#include "ShellCommands.h"

#include "BrowsingConnection.h"
#include "Fonts.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "OptionCommands.h"
#include "SftpBrowsing.h"
#include "ShellServices.h"
#include "sftp/SftpConnection.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "control/Logon.h"
#include "control/TlsLayer.h"
#include "dialogs/CertificateDialog.h"
#include "dialogs/HostDialog.h"
#include "dialogs/OptionDialogs.h"
#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "resources/ShellMenus.h"

#include <QTimer>
#include <QWidget>

namespace orven {

// The one instance is built on the first call and shared by all callers, so an action set through
// this reference is seen by the options dialog that MainWindow::command opens.
OptionsActions& optionsActions() {
    static OptionsActions actions;
    return actions;
}

namespace {

// Close and Exit while an operation runs: the wait ends at once and the
// connection goes down without QUIT (it is not idle).
bool forceCloseConnection() {
    if (SftpConnection* s = sftpBrowsing()) {
        s->cancel();
        sftpClose();
        return true;
    }
    FtpSession& f = browsingConnection();
    f.cancel();
    return !f.close(FtpSession::Close::Quit).reentered;
}

// The window closing and the way out of the loop: QUIT when idle.
void shutdownConnection() {
    if (sftpBrowsing()) {
        sftpClose();
    }
    browsingConnection().close(FtpSession::Close::Quit);
}

// A box shown from the event loop that a transfer runs while it waits would
// stop that transfer behind it (the connect's own listing, for one): the
// warning waits until the connection is idle.
void warnUnencryptedWhenIdle(QWidget* w) {
    QTimer::singleShot(0, w, [w] {
        if (browsingConnection().busy()) {
            QTimer::singleShot(50, w, [w] { warnUnencryptedWhenIdle(w); });
            return;
        }
        messageBox("The server does not offer TLS: this session, the password "
                   "included, goes over the network unencrypted.",
                   MB_OK | MB_ICONEXCLAMATION);
    });
}

// The window's texts for what happened to the connection.
void showConnection(ConnectionEvent event, const std::string& host) {
    browsingConnectionChanged(event);
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    switch (event) {
    case ConnectionEvent::LoggedOn: {
        std::string caption = std::string(res::kCaption) + " " + host;
        const FtpSession& c = browsingConnection();
        if (c.controlSecured()) {
            // An encrypted session says so, with its protocol version.
            const std::string cipher = c.controlCipherText();
            caption += " (encrypted, " + cipher.substr(0, cipher.find(',')) + ")";
        }
        w->setCaption(caption);
        w->setEncryptionMark(!c.controlSecured() ? QString()
                             : c.dataProtected() ? QStringLiteral("TLS")
                                                 : QStringLiteral("TLS, data in clear"));
        // TLS was wanted where the server has it, and it had none: said once
        // for this connection, in a box, not only in the log. The box waits
        // until the connect has gone to its directory and listed it.
        if (!c.controlSecured() &&
            c.profile().encryption == SessionProfile::Encryption::ExplicitIfAvailable) {
            warnUnencryptedWhenIdle(w);
        }
        break;
    }
    case ConnectionEvent::Opened:
        w->setConnectButtonText(res::kCloseText);
        break;
    case ConnectionEvent::Closed:
        w->setCaption(res::kCaption);
        w->setEncryptionMark(QString());
        w->setConnectButtonText(res::kConnectText);
        break;
    }
}

} // namespace

void installShellCommands(CommandHooks& h) {
    installSftpBrowsing();
    // The session and the settings; the control and profile modules may
    // install their own in place of these.
    h.isBusy = [] {
        const SftpConnection* s = sftpBrowsing();
        return browsingConnection().busy() || (s && s->busy());
    };
    h.cancelCommand = [] {
        if (SftpConnection* s = sftpBrowsing()) {
            s->cancel();
        }
        browsingConnection().cancel();
    };
    h.connectCommand = [](bool listRemote) {
        if (sftpBrowsing()) {
            sftpClose(); // the Connect button reads Close while connected
            return;
        }
        connectCommand(browsingConnection(), listRemote ? kCmdConnect : kCmdConnectMenu);
    };
    h.closeConnection = [] {
        if (sftpBrowsing()) {
            sftpClose();
            return;
        }
        closeConnection(browsingConnection());
    };
    h.forceCloseConnection = [] { return forceCloseConnection(); };
    h.shutdownConnection = [] { shutdownConnection(); };
    h.saveLastSession = [] { saveLastSession(); };
    h.offerUnsavedProfile = [] { offerToSaveProfileChanges(); };

    OptionsActions& a = optionsActions();
    a.connected = [] { return browsingConnection().connected() || sftpBrowsing() != nullptr; };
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
    a.applyListFont = [] { applyListFonts(); };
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

    setLabelFontSource([](int unit) {
        const int dpi = mainWindow() ? mainWindow()->logicalDpiY() : 96;
        return labelFont(unit, dialogBaseUnits().height(), programOptions().scale != 0, dpi);
    });
    a.chooseCustomFont = [](QWidget* owner) { return chooseCustomFont(owner); };
    ControlHooks& c = controlHooks();
    installHostDialog([]() -> QWidget* { return mainWindow(); });
    installCertificateDialog([]() -> QWidget* { return mainWindow(); });
    c.connectionChanged = showConnection;
    installBrowsingWatch();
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
