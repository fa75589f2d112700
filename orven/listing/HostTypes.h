#pragma once

// Host types: the kinds of FTP server whose listings and command variants the
// client knows, and the rules that recognise them from the greeting and from
// the replies to SYST and HELP. The rules here are pure functions over reply
// texts; HostDetection.h runs them over the control connection.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

using HostType = std::uint16_t;

namespace host {
inline constexpr HostType AutomaticDetect = 6000, Chameleon = 6001, FtpPcTcp = 6002,
                          IbmPcTcpIp = 6003, IbmVm = 6004, Ka9qNos = 6005, NcsaCutcp = 6006,
                          SiNtFtpd = 6007, SuperTcp = 6008, Unisys5000 = 6009, Unix = 6010,
                          VmsMultiNet = 6011, VmsUcx = 6012, WinQvtNet = 6013, MacNcsa = 6014,
                          MacPeterServer = 6015, MicrosoftNt = 6016, IbmAs400 = 6017, IbmMvs = 6018,
                          Pdp11Rsx11m = 6019, SunSolaris = 6020, Os9 = 6021, Brelvin = 6022,
                          BullGcos = 6023, IbmMvsKnet = 6024, Amiga = 6025, CdcCyber = 6026,
                          IbmR1000 = 6027, BullCp6 = 6028, IbmSpartacusKnet = 6029, Tandem = 6030,
                          StratusVos = 6031;
inline constexpr HostType First = AutomaticDetect, Last = StratusVos;
} // namespace host

// The display name of a type ("UNIX (standard)"); "" for a number outside
// 6000..6031.
const char* hostTypeName(HostType type);

// Every type with its name, in number order (the combo boxes sort them).
struct HostTypeEntry {
    HostType type;
    const char* name;
};
const std::vector<HostTypeEntry>& hostTypeTable();

// Which optional commands the current server supports. Reset when a
// connection closes.
struct RemoteCommandFlags {
    std::uint16_t mkdirAllowed = 0;
    std::uint16_t rmdirAllowed = 0;
    std::uint16_t renameAllowed = 0;
    std::uint16_t deleteAllowed = 0;
    std::uint16_t useCdup = 1;
    std::uint16_t typeDetected = 0;

    // The state after a connection has closed.
    void reset() { *this = RemoteCommandFlags{}; }
};

// The flags of the current connection.
RemoteCommandFlags& remoteCommandFlags();

// The greeting rules: the type a greeting line names, or 0 when no rule
// matches.
HostType greetingHostType(std::string_view line);

// The SYST rules over the reply's last line (lower-cased here): the type,
// or 0 when no rule matches. The "RSX" case is tested separately because it
// ends detection early.
HostType systHostType(std::string_view line);
bool systNamesRsx(std::string_view line);

// The first HELP line decides an automatic type: NCSA, MAC NCSA, WinQVT or
// else UNIX. For a type already known only NCSA turns into MAC NCSA. Returns
// the new type (equal to type when nothing changes).
HostType helpFirstLineHostType(HostType type, std::string_view line);

// One line of the HELP reply: sets the flags of the commands it names.
void scanHelpLine(std::string_view line, RemoteCommandFlags& flags);

// Types that are never sent HELP get their flags here; true when type is one
// of them.
bool applyTypeFlagsWithoutHelp(HostType type, RemoteCommandFlags& flags);

} // namespace orven
