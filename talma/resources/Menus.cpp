/*
 * Holds the menu bar, the accelerators and the status-line hints as constant tables and answers
 * look-ups in them by command number or by key. MenuItemText and FindAccelerator take the same
 * altSendsEscape switch and must apply the same change of keys, so that the label shown is the key
 * that works. InitResources stands apart: it registers the images compiled into the library and
 * has to run before they are used.
 */
#include "Menus.h"

#include <array>

namespace talma::res {

namespace {

constexpr MenuItem kFile[] = {
    {cmd::New, "&New..."},
    {cmd::Open, "&Open...\tAlt-P"},
    {cmd::Save, "&Save\tAlt-S"},
    {0, nullptr},
    {cmd::ShowFile, "S&how file"},
    {0, nullptr},
    {cmd::OpenCapture, "Open capture file"},
    {0, nullptr},
    {cmd::NewSession, "Ne&w Session"},
    {cmd::DuplicateSession, "&Duplicate Session"},
    {0, nullptr},
    {cmd::Exit, "E&xit"},
};

constexpr MenuItem kEdit[] = {
    {cmd::Copy, "&Copy\tCtrl+Ins"},
    {cmd::Paste, "&Paste\tShift+Ins"},
};

// The third value of Disconnect is its grayed flag; Connect leaves that at the default, false.
constexpr MenuItem kCommunication[] = {
    {cmd::Connect, "&Connect\tAlt-C"},
    {cmd::Disconnect, "D&isconnect\tAlt-X", true},
};

constexpr MenuItem kOptions[] = {
    {cmd::Screen, "&Screen..."},
    {cmd::Switches, "&Switches..."},
    {cmd::ChangeEmulation, "&Change emulation..."},
    {cmd::Directories, "&Directories..."},
    {cmd::FunctionKeys, "&Function keys..."},
    {cmd::TransferSettings, "File &transfers..."},
    {0, nullptr},
    {cmd::SaveWindowSize, "Save window si&ze"},
};

constexpr MenuItem kHelp[] = {
    {cmd::HelpIndex, "&Index"},
    {0, nullptr},
    {cmd::About, "&About..."},
};

// The popups hold spans, not copies, so the item arrays above must live as long as this table
// does.
constexpr MenuPopup kTermMenu[] = {
    {"&File", kFile},       {"&Edit", kEdit}, {"&Communication", kCommunication},
    {"&Options", kOptions}, {"&Help", kHelp},
};

// Virtual-key numbers of the letters are their upper-case codes.
constexpr Accelerator kAccel[] = {
    {'P', Alt, cmd::Open},
    {'S', Alt, cmd::Save},
    {'C', Alt, cmd::Connect},
    {'X', Alt, cmd::Disconnect},
    {45, Ctrl, cmd::Copy},   // Insert
    {45, Shift, cmd::Paste}, // Insert
    {'D', Alt, cmd::Download},
    {'U', Alt, cmd::Upload},
    // Nothing else reaches the protocol choice, so Alt+A opens it.
    {'A', Alt, cmd::Protocol},
};

struct Hint {
    int id;
    const char* text;
};

// Not limited to menu items: the transfer commands and CloseCapture have hints too. Copy, Paste
// and HelpIndex have none, and MenuHint gives "" for them.
constexpr Hint kHints[] = {
    {cmd::Open, "Select new host and configuration"},
    {cmd::New, "Create new configuration"},
    {cmd::Save, "Save current host and configuration"},
    {cmd::NewSession, "Open another window with the site list"},
    {cmd::DuplicateSession, "Open another window connected to the same site"},
    {cmd::ShowFile, "View a file on screen"},
    {cmd::OpenCapture, "Start capture incoming data to file"},
    {cmd::CloseCapture, "Stop capture incoming data and close file"},
    {cmd::Connect, "Connect to server"},
    {cmd::Disconnect, "Disconnect from server"},
    {cmd::Screen, "Set new screensize or font"},
    {cmd::Switches, "Behaviour control switches"},
    {cmd::ChangeEmulation, "Choose another emulation"},
    {cmd::Directories, "Setup directories"},
    {cmd::FunctionKeys, "Redefine function keys"},
    {cmd::SaveWindowSize, "Set this window size as default"},
    {cmd::About, "About TALMA..."},
    {cmd::Exit, "Terminate TALMA"},
    {cmd::KeepAliveHint, "Send CR/LF if the terminal is left unattended for 10 minutes"},
    {cmd::Download, "Start downloading a file"},
    {cmd::Upload, "Start uploading a file"},
    {cmd::Protocol, "Choose file transfer protocol"},
    {cmd::TransferSettings, "Download folder and automatic ZMODEM start"},
};

} // namespace

std::span<const MenuPopup> TermMenu() {
    return kTermMenu;
}

std::string MenuItemText(const char* text, bool altSendsEscape) {
    std::string s = text ? text : "";
    const std::size_t at = s.find("\tAlt-");
    if (altSendsEscape && at != std::string::npos) {
        // The 5 characters replaced are the tab and "Alt-", so "&Save\tAlt-S" becomes
        // "&Save\tCtrl+Shift+S". Texts with another accelerator, such as Ctrl+Ins, stay unchanged.
        s.replace(at, 5, "\tCtrl+Shift+");
    }
    return s;
}

const char* MenuText(int id) {
    // Answered apart because kTermMenu holds no item with this number.
    if (id == cmd::CloseCapture) {
        return "Close capture file";
    }
    for (const MenuPopup& p : kTermMenu) {
        for (const MenuItem& item : p.items) {
            if (item.id == id && id != 0) {
                return item.text;
            }
        }
    }
    return nullptr;
}

std::span<const Accelerator> AccelTable() {
    return kAccel;
}

int FindAccelerator(unsigned virtualKey, bool alt, bool ctrl, bool shift, bool altSendsEscape) {
    const unsigned mods =
        (alt ? unsigned{Alt} : 0u) | (ctrl ? unsigned{Ctrl} : 0u) | (shift ? unsigned{Shift} : 0u);
    for (const Accelerator& a : kAccel) {
        // Entries with Alt alone move to Ctrl+Shift, so Alt+S then finds nothing and is left for
        // the host, while Ctrl+Insert works in both layouts. The modifiers must match exactly:
        // Ctrl+Alt+S gives 0.
        const unsigned want = altSendsEscape && a.modifiers == Alt ? (Ctrl | Shift) : a.modifiers;
        if (a.virtualKey == virtualKey && want == mods) {
            return a.command;
        }
    }
    return 0;
}

const char* MenuHint(int id) {
    for (const Hint& h : kHints) {
        if (h.id == id) {
            return h.text;
        }
    }
    return "";
}

} // namespace talma::res

#include <QtGlobal>

// Kept outside the namespace because Qt's Q_INIT_RESOURCE declares a global function and cannot be
// expanded inside one.
static void initShellQrc() {
    Q_INIT_RESOURCE(shell);
}

namespace talma::res {
void InitResources() {
    // A local static is initialised on the first call, so later calls register nothing again.
    static const bool done = (initShellQrc(), true);
    (void)done;
}
} // namespace talma::res
