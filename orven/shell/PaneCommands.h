#pragma once

// The panes' glue: the listing code's view of the main window, the local
// pane's lists, every pane button of both sides, the popup menu's remote
// commands and the viewer.

#include "Commands.h"

#include <QString>

#include <string>

namespace orven {

class MainWindow;

// Fills the hooks of the panes and the remote commands, and installs the
// listing hooks of the control session.
void installPaneCommands(CommandHooks& hooks);

// List entries are the server's or the file system's bytes: valid UTF-8 is
// shown as such; anything else with replacement characters when utf8Only
// (a server that speaks UTF-8), else byte for byte (Latin-1). exact tells
// whether the text's UTF-8 gives the bytes back; where it does not, the
// list keeps the bytes with the entry (ListBox::entryBytes).
QString listText(const std::string& bytes, bool utf8Only = false, bool* exact = nullptr);

// Puts remoteLists() into the window's remote label and lists.
void showRemoteListsIn(MainWindow& window);

// The details view of both panes (DETAILS in ORVEN.INI, off by default):
// name, size, date and permissions columns, sortable by their headers.
bool detailsView();
// Switches the four lists, fills them again from what they show and, when
// save, keeps the choice in the settings file.
void setDetailsView(bool on, bool save = true);

// The local label and lists from the current directory and the local mask.
void refreshLocalDirectory();

// The viewer ("%s %s" with VIEWER and the file), without a shell. The
// settings file's default "notepad", which names no program here, and an
// empty VIEWER mean the desktop's opener.
bool startViewer(const std::string& path);
std::string viewerCommand();

// The enabled state of the pane buttons.
void updateButtons();

void writeDirectoryInfo(Pane pane);

// The pane buttons of either side (the window reads the filter first where
// the command says so).
void paneMakeDir(Pane pane);   // 935/936
void paneRemoveDir(Pane pane); // 937/938
void paneExec(Pane pane);      // 9045/9046
void paneRefresh(Pane pane);   // 943/944
void paneDelete(Pane pane);    // 945/946
void paneRename(Pane pane);    // 947/948
void paneDirInfo(Pane pane);   // 949/950

// The popup menu's remote commands on the session's control connection.
void printRemoteDirectory();                      // 1309
void quoteRemoteCommand(const std::string& text); // 1310
// 1306/1308: "LIST" or "NLST" into listingTempFile; returns the reply class.
int listRemoteToFile(const std::string& verb);

} // namespace orven
