#pragma once

// The terminal's menu bar "TERMMENU", its accelerators "ACCEL", the menu hints
// and the string table, as constant tables.

#include <span>
#include <string>

namespace talma::res {

// Command numbers of the main window.
namespace cmd {
inline constexpr int Open = 1001, New = 1002, Save = 1006, ShowFile = 1110, OpenCapture = 1140,
                     CloseCapture = 1141, Exit = 24340, Copy = 24321, Paste = 24322, Connect = 1220,
                     Disconnect = 1222, Screen = 1830, Switches = 1831, ChangeEmulation = 1840,
                     Directories = 1845, FunctionKeys = 1850, SaveWindowSize = 278,
                     KeepAliveHint = 277, HelpIndex = 9000, About = 9900, Download = 1510,
                     Upload = 1520, Protocol = 1540, UnusedAltA = 1530, TransferSettings = 1855,
                     NewSession = 1003, DuplicateSession = 1004;
} // namespace cmd

struct MenuItem {
    int id;           // 0 for a separator
    const char* text; // the text, "\t" before the accelerator's name
    bool grayed = false;
};

struct MenuPopup {
    const char* title;
    std::span<const MenuItem> items;
};

// The popups of "TERMMENU", in order.
std::span<const MenuPopup> TermMenu();

// The text of a command's menu item, also for 1141 which only appears while
// capturing; nullptr when the command has no item.
const char* MenuText(int id);

enum AccelModifier : unsigned { None = 0, Alt = 1, Ctrl = 2, Shift = 4 };

struct Accelerator {
    unsigned virtualKey; // virtual-key number
    unsigned modifiers;  // AccelModifier bits
    int command;
};

// "ACCEL".
std::span<const Accelerator> AccelTable();

// The command an accelerator gives for this key and modifier state, 0 when none.
// While Alt sends Escape to the host, the Alt accelerators are Ctrl+Shift
// ones instead.
int FindAccelerator(unsigned virtualKey, bool alt, bool ctrl, bool shift,
                    bool altSendsEscape = false);

// A menu item's text with the accelerator it has in that layout.
std::string MenuItemText(const char* text, bool altSendsEscape);

// The status-line hint of a menu command; "" when it has none.
const char* MenuHint(int id);

// String resource 6000 of the About box: formatted with the version and the
// build date.
inline constexpr char kAboutVersionFormat[] = "Ver %s , %s";

} // namespace talma::res

namespace talma::res {
// Makes the images of shell.qrc available (the library is static).
void InitResources();
} // namespace talma::res
