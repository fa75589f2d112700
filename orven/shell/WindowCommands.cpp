#include "WindowCommands.h"

#include "BrowsingConnection.h"
#include "CommandLine.h"
#include "LogWindow.h"
#include "MainWindow.h"
#include "OptionCommands.h"
#include "PaneCommands.h"
#include "QueueWindow.h"
#include "QuickConnect.h"
#include "ShellCommands.h"
#include "ShellServices.h"

#include "dialogs/OptionDialogs.h"
#include "dialogs/SettingsDialogs.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"
#include "resources/ShellMenus.h"
#include "transfer/FileActions.h"
#include "transfer/Transfers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace orven {

namespace {
// Numbers of the Windows system commands, used here as the data of the system menu's entries and
// as cases in sysCommand. They must differ from the command ids handled in the same switch.
constexpr int SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
} // namespace

// The accelerator table applied to every key of the main window, its
// children and the log window, before the focused control sees it.
class CommandRouter::AcceleratorFilter : public QObject {
public:
    AcceleratorFilter(MainWindow* main, CommandRouter& router)
        : QObject(main), main_(main), router_(router) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            return false;
        }
        QWidget* top = w->window();
        if (top != main_ && top != main_->logWindow()) {
            return false;
        }
        auto* ke = static_cast<QKeyEvent*>(event);
        // Alt+Space opens the system menu wherever the focus is in the main
        // window; it never reaches a control (a button would click, the
        // filter field would get a blank).
        if (top == main_ && ke->key() == Qt::Key_Space && ke->modifiers() == Qt::AltModifier) {
            ke->accept();
            if (type == QEvent::KeyPress) {
                QTimer::singleShot(0, main_, [main = main_] { main->showSystemMenu(); });
            }
            return true;
        }
        int command = 0;
        if (!router_.acceleratorFor(*ke, command)) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            ke->accept(); // keeps the buttons' own mnemonics from firing as well
            return true;
        }
        router_.command(command);
        return true;
    }

private:
    MainWindow* main_;
    CommandRouter& router_;
};

CommandRouter::CommandRouter(MainWindow& window) : window_(window) {}

CommandRouter::~CommandRouter() {
    if (accelerators_) {
        qApp->removeEventFilter(accelerators_);
    }
}

void CommandRouter::runAboutDialog() {
    AboutDialog about(&window_);
    about.exec();
}

void CommandRouter::installAccelerators() {
    accelerators_ = new AcceleratorFilter(&window_, *this);
    qApp->installEventFilter(accelerators_);
}

void CommandRouter::buildMenus() {
    popup_ = new QMenu(&window_);
    QMenu* current = popup_;
    for (const auto& item : res::kFtpMenu) {
        if (item.command == res::kTitle) {
            QAction* title = popup_->addAction(QString::fromLatin1(item.text));
            title->setEnabled(false);
        } else if (item.command == res::kSubmenu) {
            current = popup_->addMenu(QString::fromLatin1(item.text));
        } else if (item.command == res::kEnd) {
            current = popup_;
        } else if (!item.text) {
            current->addSeparator();
        } else {
            QAction* a = current->addAction(QString::fromLatin1(item.text));
            a->setData(item.command);
            if (item.command == cmd::QuickConnect) {
                addRecentQuickConnectMenu(current);
            }
            if (item.command == cmd::DetailsView) {
                a->setCheckable(true);
                QObject::connect(popup_, &QMenu::aboutToShow, a,
                                 [a] { a->setChecked(detailsView()); });
            }
        }
    }
    QObject::connect(popup_, &QMenu::triggered, &window_, [this](QAction* a) {
        if (a->data().isValid()) {
            command(a->data().toInt());
        }
    });

    systemMenu_ = new QMenu(&window_);
    const std::pair<const char*, int> standard[] = {{"&Restore", SC_RESTORE},
                                                    {"Mi&nimize", SC_MINIMIZE},
                                                    {"Ma&ximize", SC_MAXIMIZE},
                                                    {nullptr, 0},
                                                    {"&Close", SC_CLOSE}};
    for (const auto& [text, id] : standard) {
        if (!text) {
            systemMenu_->addSeparator();
            continue;
        }
        systemMenu_->addAction(QString::fromLatin1(text))->setData(id);
    }
    systemMenu_->addSeparator();
    for (const auto& item : res::kSystemMenuItems) {
        systemMenu_->addAction(QString::fromLatin1(item.text))->setData(item.command);
    }
    QObject::connect(systemMenu_, &QMenu::triggered, &window_, [this](QAction* a) {
        if (a->data().isValid()) {
            sysCommand(a->data().toInt());
        }
    });
}

bool CommandRouter::isBusy() const {
    const auto& hook = commandHooks().isBusy;
    return hook ? hook() : window_.windowUi().busyCalls() > 0;
}

void CommandRouter::postCommand(int id, std::string text) {
    QTimer::singleShot(0, &window_, [this, id, text = std::move(text)] { command(id, 0, text); });
}

void CommandRouter::arrowWhenIdle() {
    if (!isBusy()) {
        window_.windowUi().applyBusyCursor(false);
    }
}

namespace {

// The commands that work on the remote side: a browsing connection the
// server dropped is opened again before them.
bool needsRemote(int id, int notify) {
    switch (id) {
    case cmd::RemoteDirList:
        return notify == lbn::DblClk;
    case cmd::RemoteChgDir:
    case cmd::RemoteMkDir:
    case cmd::RemoteRmDir:
    case cmd::Send:
    case cmd::Receive:
    case cmd::RemoteView:
    case cmd::RemoteExec:
    case cmd::RemoteRefresh:
    case cmd::RemoteDelete:
    case cmd::RemoteRename:
    case cmd::RemoteDirInfo:
    case cmd::RemoteParent:
    case cmd::MenuCwd:
    case cmd::MenuHelp:
    case cmd::MenuSyst:
    case cmd::MenuSite:
    case cmd::MenuList:
    case cmd::MenuNlst:
    case cmd::MenuPwd:
    case cmd::MenuQuote:
    case cmd::MenuRetr:
    case cmd::MenuStor:
        return true;
    default:
        return false;
    }
}

} // namespace

void CommandRouter::command(int id, int notify, const std::string& text) {
    MainWindow& w = window_;
    CommandHooks& h = commandHooks();
    if (id == cmd::Cancel) {
        if (h.cancelCommand) {
            h.cancelCommand();
        }
        return;
    }
    if (isBusy()) {
        // The Connect button reads "&Close" while a connection is up: pressed
        // during a wait it closes at once, as Close in the menu does.
        const bool closeButton = id == cmd::Connect && w.button(cmd::Connect)->text() ==
                                                           QString::fromLatin1(res::kCloseText);
        if (id == cmd::MenuClose || id == cmd::Exit || closeButton) {
            busyCommand(closeButton ? int(cmd::MenuClose) : id);
        }
        return;
    }
    if (needsRemote(id, notify) && !reconnectIfDropped()) {
        return;
    }
    auto call = [](const std::function<void()>& f) {
        if (f) {
            f();
        }
    };
    auto pane = [](const std::function<void(Pane)>& f, Pane p) {
        if (f) {
            f(p);
        }
    };
    auto updateAll = [&h] {
        if (h.updateButtons) {
            for (int list : cmd::kListIds) {
                h.updateButtons(list);
            }
        }
    };
    auto arrow = [this] { arrowWhenIdle(); };
    auto ask = [](unsigned help, const char* prompt) {
        helpContext = help;
        return askText(nullptr, "%s", prompt) == 1;
    };
    switch (id) {
    case cmd::LocalDirList:
    case cmd::LocalFileList:
    case cmd::RemoteDirList:
    case cmd::RemoteFileList:
        listNotify(id, notify);
        return;
    case cmd::LocalChgDir:
    case cmd::RemoteChgDir: {
        const Pane p = id == cmd::LocalChgDir ? Pane::Local : Pane::Remote;
        w.readFilter(p);
        pane(h.changeDir, p);
        return;
    }
    case cmd::LocalMkDir:
        return paneMakeDir(Pane::Local);
    case cmd::RemoteMkDir:
        return paneMakeDir(Pane::Remote);
    case cmd::LocalRmDir:
        return paneRemoveDir(Pane::Local);
    case cmd::RemoteRmDir:
        return paneRemoveDir(Pane::Remote);
    case cmd::Send:
        call(h.sendSelectedFiles);
        updateAll();
        arrow();
        return;
    case cmd::Receive:
        call(h.receiveSelectedFiles);
        updateAll();
        arrow();
        return;
    case cmd::LocalView:
    case cmd::RemoteView:
        pane(h.viewFile, id == cmd::LocalView ? Pane::Local : Pane::Remote);
        arrow();
        return;
    case cmd::LocalExec:
    case cmd::RemoteExec:
        paneExec(id == cmd::LocalExec ? Pane::Local : Pane::Remote);
        arrow();
        return;
    case cmd::LocalRefresh:
    case cmd::RemoteRefresh: {
        const Pane p = id == cmd::LocalRefresh ? Pane::Local : Pane::Remote;
        w.readFilter(p);
        paneRefresh(p);
        if (p == Pane::Remote) {
            arrow();
        }
        return;
    }
    case cmd::LocalDelete:
        return paneDelete(Pane::Local);
    case cmd::RemoteDelete:
        return paneDelete(Pane::Remote);
    case cmd::LocalRename:
        return paneRename(Pane::Local);
    case cmd::RemoteRename:
        return paneRename(Pane::Remote);
    case cmd::LocalDirInfo:
        return paneDirInfo(Pane::Local);
    case cmd::RemoteDirInfo:
        return paneDirInfo(Pane::Remote);
    case cmd::MenuCwd:
        if (ask(180, res::kPromptCwd) && h.changeRemoteDir) {
            h.changeRemoteDir(inputText);
        }
        return;
    case cmd::MenuHelp:
    case cmd::MenuSyst:
        if (h.doCommand) {
            h.doCommand(id == cmd::MenuHelp ? "HELP" : "SYST");
        }
        return;
    case cmd::MenuSite:
        if (ask(700, res::kPromptSite) && h.doCommand) {
            h.doCommand("SITE " + inputText);
        }
        return;
    case cmd::MenuList:
    case cmd::MenuNlst:
        if (listRemoteToFile(id == cmd::MenuList ? "LIST" : "NLST") == 2) {
            startViewer(listingTempFile());
        }
        return;
    case cmd::MenuPwd:
        return printRemoteDirectory();
    case cmd::MenuQuote:
        if (ask(710, res::kPromptQuote)) {
            quoteRemoteCommand(inputText);
        }
        return;
    case cmd::MenuRetr:
        if (ask(640, res::kPromptRetr)) {
            getOneFile(browsingConnection(), inputText, 0, 0);
        }
        return;
    case cmd::MenuStor:
        if (ask(630, res::kPromptStor)) {
            putOneFile(browsingConnection(), inputText, 0, 0);
        }
        return;
    case cmd::Connect:
    case cmd::MenuConnect:
        if (h.connectCommand) {
            h.connectCommand(id == cmd::Connect);
        }
        return;
    case cmd::MenuClose:
        call(h.closeConnection);
        updateAll();
        w.setCaption(res::kCaption);
        call(h.clearListingCache);
        return;
    case cmd::MenuAbout:
    case cmd::About:
        return runAboutDialog();
    case cmd::Associate:
        return runAssociateDialog();
    case cmd::ModeAscii:
        return changeMode('A');
    case cmd::ModeBinary:
        return changeMode('I');
    case cmd::ModeL8:
        return changeMode('L');
    case cmd::CheckMode:
        return checkModeButtons();
    case cmd::Options:
    case cmd::MenuOptions:
        runOptionsDialog(optionsActions(), &w);
        applyListFonts();
        postCommand(cmd::CheckMode);
        return;
    case cmd::ShowLog:
    case cmd::LogWnd:
        return w.showLogWindow();
    case cmd::ShowQueue: {
        QueueWindow& q = queueWindow();
        q.show();
        q.raise();
        return;
    }
    case cmd::CommandLine:
        runUnattended(text);
        if (const std::string link = linkLeftToWindow(); !link.empty()) {
            w.showNormal();
            openLink(link);
            return;
        }
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        return;
    case cmd::Help:
        return showHelp(0);
    case cmd::Exit:
        w.close();
        return;
    default:
        if (const CommandHandler* handler = registeredCommand(id)) {
            (*handler)(notify);
        }
        return;
    }
}

void CommandRouter::listNotify(int id, int code) {
    CommandHooks& h = commandHooks();
    auto update = [&] {
        if (h.updateButtons) {
            h.updateButtons(id);
        }
    };
    if (id == cmd::LocalDirList || id == cmd::RemoteDirList) {
        const Pane p = id == cmd::LocalDirList ? Pane::Local : Pane::Remote;
        if (code == lbn::DblClk) {
            window_.readFilter(p);
            if (h.changeDir) {
                h.changeDir(p);
            }
            if (p == Pane::Remote) {
                arrowWhenIdle();
                return;
            }
        }
        // The local list also updates after its double click; the remote
        // one only on its other notifications.
        update();
        return;
    }
    // File lists: the double click acts by DBLCLK.
    const int dblClk = programOptions().dblClk;
    if (code == lbn::DblClk && (dblClk == 0 || dblClk == 1)) {
        const bool localList = id == cmd::LocalFileList;
        const int action = dblClk == 0 ? (localList ? cmd::Send : cmd::Receive)
                                       : (localList ? cmd::LocalView : cmd::RemoteView);
        command(action);
        arrowWhenIdle();
        return;
    }
    update();
}

void CommandRouter::busyCommand(int id) {
    CommandHooks& h = commandHooks();
    const bool forced = h.forceCloseConnection ? h.forceCloseConnection() : false;
    if (forced) {
        window_.setCaption(res::kCaption);
        window_.setConnectButtonText(res::kConnectText);
        if (h.updateButtons) {
            h.updateButtons(cmd::RemoteDirList);
            h.updateButtons(cmd::RemoteFileList);
        }
    }
    if (id == cmd::Exit) {
        window_.close();
    } else if (h.listRemoteDirectory) {
        h.listRemoteDirectory();
    }
}

void CommandRouter::changeMode(char mode) {
    setTransferMode(mode);
    command(cmd::CheckMode);
}

void CommandRouter::checkModeButtons() {
    const char mode = transferMode();
    const char letters[] = {'A', 'I', 'L'};
    for (int i = 0; i < 3; ++i) {
        if (auto* radio = qobject_cast<QRadioButton*>(window_.tableChild(child::FirstRadio + i))) {
            radio->setChecked(mode == letters[i]);
        }
    }
}

void CommandRouter::sysCommand(int id) {
    switch (id) {
    case cmd::About:
        runAboutDialog();
        break;
    case cmd::ShowLog:
        window_.showLogWindow();
        break;
    case SC_MINIMIZE:
        window_.showMinimized();
        break;
    case SC_MAXIMIZE:
        window_.showMaximized();
        break;
    case SC_RESTORE:
        window_.showNormal();
        break;
    case SC_CLOSE:
        window_.close();
        break;
    default:
        break;
    }
}

void CommandRouter::showPopupMenu(const QPoint& globalPos) {
    const QSize size = popup_->sizeHint();
    popup_->exec(QPoint(globalPos.x() - size.width() / 2, globalPos.y()));
}

void CommandRouter::showSystemMenu() {
    systemMenu_->exec(window_.mapToGlobal(QPoint(0, 0)));
}

bool CommandRouter::acceleratorFor(const QKeyEvent& e, int& command) const {
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && e.key() == Qt::Key_Q) {
        command = cmd::QuickConnect;
        return true;
    }
    for (const auto& a : res::kAccelerators) {
        if (!a.alt) {
            if (mods & (Qt::AltModifier | Qt::ControlModifier)) {
                continue;
            }
            if (e.text() == QString(QLatin1Char(a.key))) {
                command = a.command;
                return true;
            }
        } else if (mods == Qt::AltModifier && e.key() == Qt::Key_A + (a.key - 'A')) {
            command = a.command;
            return true;
        }
    }
    return false;
}
} // namespace orven
