#pragma once

// The main window's command dispatch: command numbers, the hooks tests
// replace, and extra commands by number.
//
// Every button, list, menu item and accelerator arrives at
// MainWindow::command(id, notify) as a command number (WindowCommands.cpp).
// Commands that no table entry knows can be added with registerCommand.

#include <functional>
#include <string>
#include <vector>

namespace orven {

// Command numbers of the main window.
namespace cmd {
inline constexpr int LocalDirList = 924, LocalFilter = 926, LocalFileList = 927,
                     RemoteDirList = 929, RemoteFilter = 930, RemoteFileList = 931;
// The four lists, in their order.
inline constexpr int kListIds[] = {LocalDirList, LocalFileList, RemoteDirList, RemoteFileList};
inline constexpr int LocalChgDir = 933, RemoteChgDir = 934, LocalMkDir = 935, RemoteMkDir = 936,
                     LocalRmDir = 937, RemoteRmDir = 938, Send = 939, Receive = 940,
                     LocalView = 941, RemoteView = 942, LocalRefresh = 943, RemoteRefresh = 944,
                     LocalDelete = 945, RemoteDelete = 946, LocalRename = 947, RemoteRename = 948,
                     LocalDirInfo = 949, RemoteDirInfo = 950, LocalExec = 9045, RemoteExec = 9046;
inline constexpr int MenuCwd = 1301, MenuHelp = 1303, MenuSyst = 1304, MenuSite = 1305,
                     MenuList = 1306, MenuNlst = 1308, MenuPwd = 1309, MenuQuote = 1310,
                     MenuRetr = 1311, MenuStor = 1314, MenuConnect = 1320, MenuClose = 1321;
inline constexpr int MenuAbout = 1500, Associate = 1601, ModeAscii = 1851, ModeBinary = 1852,
                     ModeL8 = 1853, Options = 5130, ShowLog = 5557, CheckMode = 8100,
                     CommandLine = 7654, Connect = 9000, Cancel = 9033, MenuOptions = 9036,
                     About = 9037, Help = 9041, Exit = 9042, LogWnd = 9047;
// The popup menu's switch between the name lists and the details view.
inline constexpr int DetailsView = 1330;
// Backspace in a pane's lists: its parent directory.
inline constexpr int LocalParent = 1341, RemoteParent = 1342;
// The transfer queue's window.
inline constexpr int ShowQueue = 5560;
// Quick connect (Ctrl+Q), its recent entries (10 numbers from 1351) and
// "Save as profile...".
inline constexpr int QuickConnect = 1350, QuickConnectRecent = 1351, SaveAsProfile = 1361;
// At start-up with "--open URL": the window connects to the link.
inline constexpr int OpenLink = 1362;
// Log window menu.
inline constexpr int LogExit = 5555, LogSaveAs = 5556, LogCopy = 2200, LogEdit = 5554;
} // namespace cmd

// List-box notification codes passed with the list commands.
namespace lbn {
inline constexpr int SelChange = 1, DblClk = 2, SelCancel = 3, SetFocus = 4, KillFocus = 5;
}

enum class Pane { Local, Remote };

// The seams of the dispatch that tests replace: the session's connect,
// close and busy state, the transfers and the pane operations they watch.
// Everything else the window calls directly. installCommandHooks() fills
// them with the real operations; an empty hook does nothing (isBusy falls
// back to the count of OrvenUi::setBusy calls).
struct CommandHooks {
    // --- Control session ---
    // True while a network operation runs (busyCount > 0). Default: the count
    // of OrvenUi::setBusy(true) calls not yet matched by setBusy(false).
    std::function<bool()> isBusy;
    // 9033: set cancelRequested and cancel a blocking call in progress.
    std::function<void()> cancelCommand;
    // 9000 (listRemote true) and 1320 (false).
    std::function<void(bool listRemote)> connectCommand;
    // 1321 when not busy: close the connection. The shell then runs
    // updateButtons for the four lists, sets the caption and clears the cache.
    std::function<void()> closeConnection;
    // 1321 and 9042 while busy: set cancelRequested and, unless a forced close
    // is already running, bring the connection down without sending QUIT.
    // Returns true when it did (the shell then resets caption and button).
    std::function<bool()> forceCloseConnection;
    // Shutdown and the way out of the loop: close the data and listening
    // sockets, send QUIT when the control connection is open, close it.
    std::function<void()> shutdownConnection;
    // The remote commands of the popup menu.
    std::function<int(const std::string& command)> doCommand;    // HELP, SYST, "SITE %s"
    std::function<void(const std::string& dir)> changeRemoteDir; // 1301

    // --- Transfers ---
    std::function<void()> sendSelectedFiles;    // 939
    std::function<void()> receiveSelectedFiles; // 940
    std::function<void(const std::vector<std::string>& files)> sendDroppedFiles;
    // A drag out of the remote file list asked for local files: the entries
    // are received into a fresh folder; the local paths that arrived.
    std::function<std::vector<std::string>(const std::vector<std::string>& entries)> receiveForDrag;

    // --- Listings and panes (the shell reads the pane's filter first where
    // the command says so) ---
    std::function<void(Pane)> changeDir;           // 933/934, directory list double click
    std::function<void(Pane)> viewFile;            // 941/942
    std::function<void(int listId)> updateButtons; // 924, 927, 929 or 931
    std::function<void()> listLocalDirectory;
    std::function<void()> listRemoteDirectory;
    std::function<void()> clearListingCache;

    std::function<void()> saveLastSession; // at shutdown
    // At shutdown, first: a profile changed in the dialog and not saved is
    // offered for saving.
    std::function<void()> offerUnsavedProfile;
};

CommandHooks& commandHooks();

// Fills the hooks: one call per module installer (CommandInstall.cpp).
// Runs once at program start, before anything else.
void installCommandHooks();

// Extra commands by number, for numbers the dispatch table does not know.
// The handler gets the notification code.
using CommandHandler = std::function<void(int notify)>;
void registerCommand(int id, CommandHandler handler);
const CommandHandler* registeredCommand(int id);

} // namespace orven
