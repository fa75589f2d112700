#pragma once

// The terminal's settings file "TALMA.INI" in the settings home, and the keys
// the shell reads and writes.

#include "platform/core/ProfileFile.h"

#include <string>

namespace talma {

inline constexpr char kIniName[] = "TALMA.INI";
inline constexpr char kTerminalSection[] = "Terminal";
inline constexpr char kKeyboardSection[] = "Keyboard";
inline constexpr char kTalmaSection[] = "TALMA";

// TALMA.INI in the settings home (the path comes from the site lists, which
// keep their own files beside it).
platform::ProfileFile TalmaIni();

// The main window's switches, as read at start.
struct Switches {
    bool showStatusline = true;
    bool showMenu = true;
    bool showVScroll = true;
    bool showCaption = true;
    int keepAlive = 0;
    bool terminateOnDisconnect = false;
    int showSitelist = 1;
    // Tell a telnet host the screen's size (NAWS): off, on, or for the
    // sites whose module is an xterm-class one (version 2).
    int reportWindowSize = ReportSizeOff;
    static constexpr int ReportSizeOff = 0, ReportSizeOn = 1, ReportSizeByModule = 2;
    // Resizing the window changes the screen's rows and columns (the font
    // stays); off fits the font to the window instead.
    bool resizeChangesScreen = false;
    // Alt+key sends ESC and the key to a version-2 module's host; the
    // program's own Alt accelerators move to Ctrl+Shift.
    bool altSendsEscape = false;
    // Closing the window or disconnecting asks first while connected.
    bool confirmClose = false;
    // Whether the host is told the size with this module running.
    bool ReportsSize(bool version2Module) const {
        return reportWindowSize == ReportSizeOn ||
               (reportWindowSize == ReportSizeByModule && version2Module);
    }
};

Switches ReadSwitches(const platform::ProfileFile& ini);

// Keys of [Terminal] that a settings file of an earlier version lacks; read
// without them, the earlier behaviour stays.
inline constexpr char kResizeChangesScreenKey[] = "ResizeChangesScreen";
inline constexpr char kAltSendsEscapeKey[] = "AltSendsEscape";
inline constexpr char kConfirmCloseKey[] = "ConfirmClose";
inline constexpr char kReportWindowSizeKey[] = "ReportWindowSize";
inline constexpr char kFontSizeKey[] = "FontSize";

// A first start (no settings file yet) writes the keys above with the
// behaviour of today's terminals, so that the new file reads as such from
// then on. False when the file existed.
bool PrepareNewInstallation(platform::ProfileFile& ini);

inline const char* BoolText(bool on) {
    return on ? "1" : "0";
}

} // namespace talma
