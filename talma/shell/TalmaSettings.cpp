/*
 * Reads the main window's switches from [Terminal] and fills in a settings file that does not
 * exist yet. The two use different values on purpose: a missing ResizeChangesScreen reads as 0,
 * while a new file gets 1. PrepareNewInstallation therefore has to run before ReadSwitches if a
 * first start is to see the new values.
 */
#include "TalmaSettings.h"

#include "screen/TTYwindow.h"
#include "sites/SiteList.h"

#include <algorithm>
#include <filesystem>

namespace talma {

platform::ProfileFile TalmaIni() {
    return platform::ProfileFile(TalmaIniPath());
}

Switches ReadSwitches(const platform::ProfileFile& ini) {
    Switches s;
    s.showStatusline = ini.readInt(kTerminalSection, "ShowStatusline", 1) != 0;
    s.showMenu = ini.readInt(kTerminalSection, "ShowMenu", 1) != 0;
    s.showVScroll = ini.readInt(kTerminalSection, "ShowVScroll", 1) != 0;
    s.showCaption = ini.readInt(kTerminalSection, "ShowCaption", 1) != 0;
    s.keepAlive = ini.readInt(kTerminalSection, "KeepAlive", 0);
    s.terminateOnDisconnect = ini.readInt(kTerminalSection, "TerminateOnDisconnect", 0) != 0;
    s.showSitelist = ini.readInt(kTerminalSection, "ShowSitelist", 1);
    // Out-of-range numbers go to the nearest mode: 7 becomes 2 and -1 becomes 0.
    s.reportWindowSize =
        std::clamp(ini.readInt(kTerminalSection, kReportWindowSizeKey, Switches::ReportSizeOff),
                   Switches::ReportSizeOff, Switches::ReportSizeByModule);
    s.resizeChangesScreen = ini.readInt(kTerminalSection, kResizeChangesScreenKey, 0) != 0;
    s.altSendsEscape = ini.readInt(kTerminalSection, kAltSendsEscapeKey, 0) != 0;
    s.confirmClose = ini.readInt(kTerminalSection, kConfirmCloseKey, 0) != 0;
    return s;
}

bool PrepareNewInstallation(platform::ProfileFile& ini) {
    std::error_code ec;
    // The error_code form does not throw on a file system error. An error counts as an existing
    // file, so settings that could not be looked up are not written over.
    if (std::filesystem::exists(ini.path(), ec) || ec) {
        return false;
    }
    ini.beginBatch();
    ini.writeString(kTerminalSection, kResizeChangesScreenKey, "1");
    ini.writeString(kTerminalSection, kAltSendsEscapeKey, "1");
    ini.writeString(kTerminalSection, kConfirmCloseKey, "1");
    ini.writeInt(kTerminalSection, kReportWindowSizeKey, Switches::ReportSizeByModule);
    ini.writeString(kTerminalSection, TTYwindow::kScrollOnKeyKey, "1");
    ini.writeString(kTerminalSection, TTYwindow::kScrollOnOutputKey, "1");
    ini.writeInt(kTerminalSection, TTYwindow::kScrollbackLinesKey, TTYwindow::kNewScrollbackLines);
    ini.writeInt(kTerminalSection, TTYwindow::kCursorStyleKey, TTYwindow::kNewCursorStyle);
    ini.commitBatch();
    return true;
}

} // namespace talma
