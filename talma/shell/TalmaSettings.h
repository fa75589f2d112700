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
    // Tell a telnet host the screen's size (NAWS); off keeps the
    // negotiation as it always was.
    bool reportWindowSize = false;
};

Switches ReadSwitches(const platform::ProfileFile& ini);

inline const char* BoolText(bool on) {
    return on ? "1" : "0";
}

} // namespace talma
