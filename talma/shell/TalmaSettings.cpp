/*
 * Opens the settings file and turns its [Terminal] section into one Switches value. The result is
 * a snapshot, so a key changed in the file later shows up only when ReadSwitches runs again.
 */
#include "TalmaSettings.h"

#include "sites/SiteList.h"

namespace talma {

platform::ProfileFile TalmaIni() {
    return platform::ProfileFile(TalmaIniPath());
}

Switches ReadSwitches(const platform::ProfileFile& ini) {
    Switches s;
    // The fallbacks repeat the member initializers of Switches, so both must change together.
    s.showStatusline = ini.readInt(kTerminalSection, "ShowStatusline", 1) != 0;
    s.showMenu = ini.readInt(kTerminalSection, "ShowMenu", 1) != 0;
    s.showVScroll = ini.readInt(kTerminalSection, "ShowVScroll", 1) != 0;
    s.showCaption = ini.readInt(kTerminalSection, "ShowCaption", 1) != 0;
    s.keepAlive = ini.readInt(kTerminalSection, "KeepAlive", 0);
    s.terminateOnDisconnect = ini.readInt(kTerminalSection, "TerminateOnDisconnect", 0) != 0;
    s.showSitelist = ini.readInt(kTerminalSection, "ShowSitelist", 1);
    s.reportWindowSize = ini.readInt(kTerminalSection, "ReportWindowSize", 0) != 0;
    return s;
}

} // namespace talma
