#pragma once

// Quick connect: a server named in a small dialog (Ctrl+Q) or by a link the
// desktop hands over, logged on to without a saved profile; the last ten are
// offered again in the popup menu, and the connection can be saved as a
// profile afterwards.

#include <string>
#include <vector>

class QMenu;

namespace orven {

struct QuickConnectTarget;

inline constexpr int kRecentQuickConnects = 10;

// The recent quick connections, newest first ("ftp://joe@host:2121/"; never a
// password), kept as QUICK1..QUICK10 in [_config_].
std::vector<std::string> recentQuickConnects();
void rememberQuickConnect(const std::string& entry);

// Logs on to the target and goes to its path: a directory is opened, a file
// name opens its directory with the file selected. A path the server will
// not change to leaves the pane where the logon put it (the log says why).
void quickConnect(const QuickConnectTarget& target);

// A link from the command line ("--open URL"): the window connects there.
// False (after a box that says why) when the link cannot be read.
bool openLink(const std::string& url);

// Takes "--open URL" (also "--open=URL") out of the arguments; the URL is
// kept for command OpenLink, which the start posts. True when there was one.
bool takeOpenSwitch(int& argc, char** argv);
const std::string& linkToOpen();
// A command line that is one folder URL alone ("ftp://host/pub/", ending in
// "/"), with a display to show the window on: the window opens there as for
// "--open" instead of a transfer that could only fail. True when taken.
bool takeFolderLink(int& argc, char** argv);

// The recent connections as a submenu of menu; its entries connect.
void addRecentQuickConnectMenu(QMenu* menu);

// "Save as profile...": the current connection's profile under a name asked
// for, its password sealed as the profile dialog's Save does.
void saveConnectionAsProfile();

// Registers the commands (the dialog, the recent entries, the save).
void installQuickConnect();

} // namespace orven
