#pragma once

#include "CaptureFile.h"
#include "TalmaSettings.h"
#include "TerminalParts.h"

#include "layers/Layer.h"
#include "platform/core/CodePages.h"
#include "platform/core/MessageTarget.h"
#include "sites/AddressDialog.h"
#include "sites/FunctionKeySet.h"
#include "sites/SiteRecord.h"

#include <QMainWindow>
#include <QPixmap>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace talma {

class FileViewer;
class StatusLine;
class TerminalFrame;
class TransferController;

inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_MENUSELECT = 0x011F;
inline constexpr unsigned MF_POPUP = 0x0010;
// WM_MENUSELECT flags when the menu has closed.
inline constexpr unsigned kMenuClosed = 0xFFFF;
inline constexpr std::size_t kReceiveChunk = 2049;
inline constexpr std::size_t kTransferReceiveChunk = 256 * 1024;
// A long paste goes to the host in pieces of this size, one per tick, so
// the window stays responsive and Escape can stop it.
inline constexpr std::size_t kPastePiece = 64 * 1024;
inline constexpr int kPasteTickMs = 10;
// The host hears of a new screen size at most this often while it changes.
inline constexpr int kSizeReportMs = 16;
inline constexpr char kHelpFile[] = "TALMA.html";

// How Paste encodes clipboard text for the host.
struct PasteForm {
    // The site's character set; Default: the screen font's code page.
    SiteCharacterSet charset = SiteCharacterSet::Default;
    platform::CodePage fontPage = platform::CodePage::Windows1252;
    // The host turned bracketed paste on: the text goes between ESC [ 200 ~
    // and ESC [ 201 ~.
    bool bracketed = false;
};
// Clipboard text as the bytes Paste sends: each character in the chosen set
// ('?' where a single-byte set has none), every line end (LF, CR LF or CR)
// as CR, as the Return key sends it, nothing from a NUL on.
std::string PasteBytes(const QString& text, const PasteForm& form);
inline std::string PasteBytes(const QString& text, platform::CodePage cp) {
    return PasteBytes(text, PasteForm{SiteCharacterSet::Default, cp, false});
}

struct UploadFileRequest;
// The upload's open-file dialog; none when the user cancelled.
std::vector<std::string> ChooseUploadFiles(QWidget* owner, const UploadFileRequest& request);

// The terminal's main window: menu, terminal frame with the screen window,
// status line; it owns the connection chain, the current site, the
// function keys and the capture file, and carries out every command.
class TTerminal : public QMainWindow, public platform::MessageTarget {
    Q_OBJECT
public:
    // args: the command-line arguments after the program name.
    explicit TTerminal(std::vector<std::string> args = {},
                       std::unique_ptr<TerminalPartsFactory> parts = RealTerminalParts(),
                       QWidget* parent = nullptr);
    ~TTerminal() override;

    // WM_COMMAND.
    void Command(int id);

    // Runs the chosen protocol's transfer program inside the session
    // ('U' with the files to send, 'D' to receive); false when none started.
    virtual bool TransferHook(char direction, const std::vector<std::string>& files);

    // For the dialogs and for tests.
    SiteRecord& CurrentSite() { return site_; }
    const Switches& CurrentSwitches() const { return switches_; }
    const FunctionKeySet& FunctionKeys() const { return keys_; }
    const std::string& ProtocolName() const { return protocol_; }
    StatusLine* Status() const { return status_; }
    TerminalFrame* Frame() const { return frame_; }
    TerminalScreen* Screen() const { return screen_.get(); }
    TerminalConnection* Connection() const { return connection_.get(); }
    // In-session transfers; none when the connection cannot carry them.
    TransferController* Transfers() const { return transfers_.get(); }
    QWidget* ClientArea() const { return client_; }
    QMenu* PopupMenu() const { return popup_; }
    QMenu* FileMenu() const { return fileMenu_; }
    // The menu action of a command, nullptr when it has none right now.
    QAction* CommandAction(int id) const;
    bool Capturing() const { return capture_.IsOpen(); }
    std::size_t RunningViewers() const;
    std::uint32_t LastActivity() const { return lastActivity_; }
    const QPixmap& GreenLed() const { return greenLed_; }
    const QPixmap& RedLed() const { return redLed_; }
    // Alt+key goes to the host as ESC and the key (the setting is on and an
    // xterm-class module runs); the Alt accelerators are Ctrl+Shift ones.
    bool AltSendsEscape() const;
    // Pasted bytes not yet handed to the connection.
    std::size_t PastePending() const { return paste_.size() - pasteSent_; }

    using platform::MessageTarget::HandleMessage;
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildMenus();
    void BuildPopup();
    void BuildAccelerators();
    // The command of the accelerator a key event stands for, 0 when none.
    int AcceleratorFor(QObject* receiver, QEvent* event) const;
    void SetUp();
    void ApplySwitches();
    void Layout();
    void Snap();
    void Relayout();
    // Resizes the window so that the screen shows cols x rows cells with its
    // font as it is; false when the window keeps its size (maximised).
    bool FitWindowToScreen(int cols, int rows);
    // Ctrl+Plus, Ctrl+Minus (step +1, -1) and Ctrl+0 (step 0: the size the
    // font started with).
    void ChangeFontSize(int step);
    // Menu texts and accelerators for the Alt layout in force.
    void UpdateAccelerators();
    // After another module starts: the keys and size reports it gets.
    void ModuleChanged();
    // The keys the window takes before anything else sees them while Alt
    // sends Escape (the menu bar by F10 or Alt alone) or a paste runs
    // (Escape stops it); true when the event was used.
    bool WindowKey(QObject* watched, QEvent* event);
    // Asks before a live session is closed; true to go on.
    bool ConfirmEnd(bool closingWindow);
    void SendPastePiece();
    void CancelPaste();

    void OnConnStatus(platform::WParam state);
    void DrainReceived();
    // The screen's size to the connection (it tells the host when it
    // changed): at once after a quiet spell, then at most once a frame, the
    // last size always.
    void ReportScreenSize();
    void SendScreenSize();
    void ToScreen(const char* data, std::size_t n);
    void OnKeepAliveTick();
    std::intptr_t OnKeyDown(platform::WParam key, platform::LParam lParam);
    // alt: a character typed with Alt (WM_SYSCHAR).
    std::intptr_t OnChar(platform::WParam ch, platform::LParam lParam, bool alt = false);
    void OnMenuSelect(int id, unsigned flags);
    // The connection state's text, shown again when a menu closes.
    void SetStateText(const QString& text);
    void ShowPopup(int x, int y);

    void OpenCommand();
    void NewCommand();
    // Another window is another process of the program, started on the
    // site list or on the same site: a session of its own that lives and
    // ends on its own.
    void StartSession(const std::vector<std::string>& args);
    bool SiteFromList(const std::string& name);
    void SaveCommand();
    void ConnectCommand();
    void DisconnectCommand();
    void OpenConnection();
    void SiteListThenConnect();
    void SiteFromCommandLine();
    void StartCapture();
    void StopCapture();
    void CaptureFailed(const std::string& what);
    void ShowFile();
    void ScreenOptions();
    void SwitchesCommand();
    void ChangeEmulation();
    void DirectoriesCommand();
    void TransferSettingsCommand();
    void FunctionKeysCommand();
    void SaveWindowSize();
    // The caption the site gave the window, and the title its host gave it
    // after that.
    void SetCaption(const QString& siteCaption);
    void ShowHostTitle(const QString& title);
    // The host's DECCOLM: whether the window takes that many columns.
    bool TakeColumns(int columns);
    // Before a connection is opened: the site's module and character set.
    void ApplySiteTerminal();
    // The site's character set, or the module's for a site without one.
    SiteCharacterSet SessionCharacterSet() const;
    // The modules the site dialogs offer.
    static std::vector<EmulationChoice> EmulationChoices();
    void HelpIndex();
    void AboutCommand();
    void ProtocolCommand();
    void UploadCommand();
    void DownloadCommand();
    // Clipboard text (the primary selection for a middle click) to the host.
    void Paste(bool primary = false);
    void SendFunctionKey(int key);

    std::vector<std::string> args_;
    std::unique_ptr<TerminalPartsFactory> parts_;
    platform::ProfileFile ini_;
    Switches switches_;
    std::string protocol_;
    FunctionKeySet keys_;
    SiteRecord site_;

    QWidget* client_ = nullptr;
    TerminalFrame* frame_ = nullptr;
    StatusLine* status_ = nullptr;
    std::unique_ptr<TerminalConnection> connection_;
    std::unique_ptr<TerminalScreen> screen_;
    std::unique_ptr<TransferController> transfers_;

    std::map<int, QAction*> actions_;
    QMenu* fileMenu_ = nullptr;
    QMenu* popup_ = nullptr;
    std::vector<QMenu*> submenus_;
    QPixmap greenLed_, redLed_;

    CaptureFile capture_;
    std::list<std::unique_ptr<FileViewer>> viewers_;
    char receive_[kReceiveChunk];
    std::vector<char> transferReceive_;
    QString stateText_;
    QString siteCaption_;
    QString hostTitle_;
    std::uint32_t lastActivity_ = 0;
    // Opens whose own "disconnected" reports are still on their way: the
    // driver gives up the old connection before it starts the new one.
    int opensInFlight_ = 0;
    SiteProtocol connectedProtocol_ = SiteProtocol::Telnet;
    bool startupPending_ = false;
    bool resizing_ = false;
    bool snapPending_ = false;
    // The window's width before the host's wider screen was fitted into the
    // frame rather than the frame grown for it (0: not fitted); going back
    // gives the window that width again.
    int fittedFromWidth_ = 0;
    bool closing_ = false;
    bool connected_ = false;
    bool altLayout_ = false;
    // Alt went down and nothing else since: its release opens the menu bar.
    bool altAlone_ = false;
    // A new installation's first window is sized to the screen's cells.
    bool fitOnShow_ = false;
    // The screen's rows and columns as the settings gave them at start.
    QSize startGrid_;
    QTimer* sizeReport_ = nullptr;
    bool sizeReportPending_ = false;
    std::string paste_;
    std::size_t pasteSent_ = 0;
    // What ends the paste on its way (a bracketed paste's closing bracket).
    std::string pasteEnd_;
    QTimer* pasteTimer_ = nullptr;
};

} // namespace talma
