/*
 * Applies the chosen list font to the main window and hands the option dialogs callbacks into the
 * shell. installOptionCommands() stores the callbacks once; they look up the main window, the
 * remote lists and the browsing connection when they run, so they act on the state of that moment.
 */
#include "OptionCommands.h"

#include "BrowsingConnection.h"
#include "Fonts.h"
#include "ListBox.h"
#include "MainWindow.h"
#include "ShellCommands.h"

#include "dialogs/OptionDialogs.h"
#include "listing/RemoteListing.h"
#include "profiles/Associations.h"

#include <QLineEdit>

namespace orven {

void applyListFonts() {
    MainWindow* w = mainWindow();
    if (!w) {
        return;
    }
    const QFont font = listFont();
    for (int id :
         {cmd::LocalDirList, cmd::LocalFileList, cmd::RemoteDirList, cmd::RemoteFileList}) {
        if (QWidget* list = w->control(id)) {
            list->setFont(font);
        }
    }
    for (Pane p : {Pane::Local, Pane::Remote}) {
        if (QLineEdit* edit = w->filterEdit(p)) {
            edit->setFont(font);
        }
    }
}

namespace {
// True only when the dialog was accepted; a cancelled one counts as no association made.
bool associate(const std::string& extension) {
    AssociationTable table;
    AssociateDialog dlg(table, extension, mainWindow());
    return dlg.exec() == QDialog::Accepted;
}
} // namespace

void runAssociateDialog() {
    associate(std::string());
}

void installOptionCommands() {
    setAssociationHooks({associate});

    OptionsActions& a = optionsActions();
    // The font is applied before it is returned, so the lists already show it.
    a.chooseCustomFont = [](QWidget* owner) {
        QFont f = chooseCustomFont(owner);
        applyListFonts(); // at once, not only when the Options dialog closes
        return f;
    };
    a.remoteDir = [] { return remoteLists().directory; };
    a.reparseListing = [](unsigned) { reparseRemoteListing(browsingConnection()); };
}

} // namespace orven
