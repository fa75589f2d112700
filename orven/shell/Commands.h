#pragma once

// The main window's command dispatch and the hooks it routes to.
//
// Every button, list, menu item and accelerator arrives at
// MainWindow::command(id, notify) as a command number. The shell handles the
// window's own commands (log window, help, radio buttons, Exit ...) and routes
// everything else to a named hook below. The other modules fill the hooks at
// start-up: each provides one installer, e.g.
//
//     void installListingCommands(orven::CommandHooks& h) {
//         h.changeDir = [](orven::Pane p) { ... };
//     }
//
// and adds one call to it in installCommandHooks() (CommandInstall.cpp). An
// empty hook does nothing (getters fall back to the default named beside
// them), so the window works before every module is in place.
//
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
// Log window menu.
inline constexpr int LogExit = 5555, LogSaveAs = 5556, LogCopy = 2200, LogEdit = 5554;
} // namespace cmd

// List-box notification codes passed with the list commands.
namespace lbn {
inline constexpr int SelChange = 1, DblClk = 2, SelCancel = 3, SetFocus = 4, KillFocus = 5;
}

enum class Pane { Local, Remote };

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
    std::function<int(const std::string& command)> doCommand;     // HELP, SYST, "SITE %s"
    std::function<void(const std::string& dir)> changeRemoteDir;  // 1301
    std::function<void()> printRemoteDir;                         // 1309
    std::function<void(const std::string& command)> quoteCommand; // 1310
    // 1306/1308: "LIST" or "NLST" into listingTempFile; returns the reply class.
    std::function<int(const std::string& verb)> listToFile;
    // The session's transfer mode letter 'A', 'I' or 'L' (default: held by the shell).
    std::function<char()> transferMode;
    std::function<void(char mode)> setTransferMode;

    // --- Transfers ---
    std::function<void()> sendSelectedFiles;                           // 939
    std::function<void()> receiveSelectedFiles;                        // 940
    std::function<void(const std::string& remote)> getOneFile;         // 1311
    std::function<void(const std::string& local)> putOneFile;          // 1314
    std::function<int(const std::string& commandLine)> runCommandLine; // 7654
    std::function<void(const std::vector<std::string>& files)> sendDroppedFiles;

    // --- Listings and panes (the shell reads the pane's filter first where
    // the command says so) ---
    std::function<void(Pane)> changeDir;           // 933/934, directory list double click
    std::function<void(Pane)> makeDir;             // 935/936
    std::function<void(Pane)> removeDir;           // 937/938
    std::function<void(Pane)> viewFile;            // 941/942
    std::function<void(Pane)> execFile;            // 9045/9046
    std::function<void(Pane)> refresh;             // 943/944
    std::function<void(Pane)> deleteFiles;         // 945/946
    std::function<void(Pane)> renameFile;          // 947/948
    std::function<void(Pane)> dirInfo;             // 949/950
    std::function<void(int listId)> updateButtons; // 924, 927, 929 or 931
    std::function<void()> listLocalDirectory;
    std::function<void()> listRemoteDirectory;
    std::function<void()> clearListingCache;
    std::function<void(const std::string& path)> startViewer; // the text viewer on a file

    // --- Profiles, options and the program's dialogs ---
    // The start-up read of the settings file on the command line: applies the
    // "-i" and "-p" switches and returns the rest. Default: the line as given.
    std::function<std::string(const std::string& commandLine)> startupRead;
    // The settings file in use. Default: ORVEN.INI in the settings home.
    std::function<std::string()> settingsPath;
    std::function<void()> optionsDialog;   // 5130, 9036
    std::function<void()> associateDialog; // 1601
    std::function<void()> aboutDialog;     // 1500, 9037
    std::function<void()> applyListFonts;  // after creation, options, list re-creation
    std::function<void()> saveLastSession; // at shutdown
    // The options as they are now (default: the values read at start-up).
    std::function<bool()> verbose;          // VERBOSE: keep debug lines
    std::function<int()> doubleClickAction; // DBLCLK: 0 transfer, 1 view, 2 nothing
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
