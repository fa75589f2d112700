/*
 * Works out what kind of host a server is from its reply texts, and which remote commands it
 * offers. The greeting and SYST functions search a line for known fragments and return 0 when none
 * fits; the HELP functions refine a type already held and collect command flags. For some types
 * the flags can be set from the type alone. The functions keep no state between calls, apart from
 * the one RemoteCommandFlags object that remoteCommandFlags() shares with its callers.
 */
#include "HostTypes.h"

#include <cctype>

namespace orven {

namespace {

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

} // namespace

const std::vector<HostTypeEntry>& hostTypeTable() {
    // The order matters: hostTypeName() uses the distance from host::First as the index, so
    // entries must follow the numeric order of the types without gaps.
    static const std::vector<HostTypeEntry> table = {
        {host::AutomaticDetect, "Automatic detect"},
        {host::Chameleon, "Chameleon"},
        {host::FtpPcTcp, "FTP PC/TCP"},
        {host::IbmPcTcpIp, "IBM PC TCP/IP"},
        {host::IbmVm, "IBM VM"},
        {host::Ka9qNos, "KA9Q/NOS"},
        {host::NcsaCutcp, "NCSA/CUTCP"},
        {host::SiNtFtpd, "SI NT FTPD"},
        {host::SuperTcp, "Super TCP"},
        {host::Unisys5000, "Unisys 5000 (EXOS)"},
        {host::Unix, "UNIX (standard)"},
        {host::VmsMultiNet, "VMS MultiNet"},
        {host::VmsUcx, "VMS UCX"},
        {host::WinQvtNet, "WinQVT/Net"},
        {host::MacNcsa, "MAC NCSA"},
        {host::MacPeterServer, "MAC Peter Server"},
        {host::MicrosoftNt, "Microsoft NT"},
        {host::IbmAs400, "IBM AS/400"},
        {host::IbmMvs, "IBM MVS"},
        {host::Pdp11Rsx11m, "PDP11 RSX11M"},
        {host::SunSolaris, "Sun Solaris"},
        {host::Os9, "OS/9"},
        {host::Brelvin, "Brelvin"},
        {host::BullGcos, "BULL GCOS"},
        {host::IbmMvsKnet, "IBM MVS/KNET"},
        {host::Amiga, "Amiga"},
        {host::CdcCyber, "CDC Cyber"},
        {host::IbmR1000, "IBM R1000"},
        {host::BullCp6, "BULL CP6"},
        {host::IbmSpartacusKnet, "IBM Spartacus KNET"},
        {host::Tandem, "Tandem"},
        {host::StratusVos, "Stratus VOS"},
    };
    return table;
}

const char* hostTypeName(HostType type) {
    // The range check guards the index below; 0, the "not recognised" result of the detection
    // functions, must not be used as a position in the table.
    if (type < host::First || type > host::Last) {
        return "";
    }
    return hostTypeTable()[type - host::First].name;
}

// Hands out a reference to a single object, so a change made by one caller is seen by the others.
RemoteCommandFlags& remoteCommandFlags() {
    static RemoteCommandFlags flags;
    return flags;
}

// Case counts here, and the first matching rule decides: a greeting with both "MultiNet FTP" and
// "RSX" gives VmsMultiNet, because that rule stands earlier.
HostType greetingHostType(std::string_view line) {
    struct Rule {
        std::string_view text;
        HostType type;
    };
    static constexpr Rule rules[] = {
        {"Spartacus KNET", host::IbmSpartacusKnet},
        {"Novell LAN W", host::SuperTcp},
        {"(EXOS", host::Unisys5000},
        {"MultiNet FTP", host::VmsMultiNet},
        {"KNET/MVS", host::IbmMvsKnet},
        {"RSX", host::Pdp11Rsx11m},
        {"N1BEE", host::Ka9qNos},
        {"IBM OS/2 TCP/IP", host::IbmPcTcpIp},
        {" hobbes ", host::WinQvtNet},
        {" OS-9 ", host::Os9},
        {"GCOS", host::BullGcos},
        {"BULL", host::BullGcos},
        {"Amiga ", host::Amiga},
        {"JNOS", host::Ka9qNos},
        {"Rational FTP", host::IbmR1000},
        {"CP-6 FTP", host::BullCp6},
    };
    for (const Rule& r : rules) {
        if (contains(line, r.text)) {
            return r.type;
        }
    }
    return 0;
}

// Tests the line as received, in capitals only; systHostType() has no rule for this name.
bool systNamesRsx(std::string_view line) {
    return contains(line, "RSX");
}

HostType systHostType(std::string_view line) {
    std::string lower(line);
    for (char& c : lower) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 127 can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    struct Rule {
        std::string_view text;
        HostType type;
    };
    // Fragments must be in lower case, since they are compared with the lowered copy. Order
    // decides again: a reply with both "UNIX" and "VMS" gives Unix. The blanks in " pc " and " vm
    // is " keep them from matching inside longer words.
    static constexpr Rule rules[] = {
        {"windows_nt", host::MicrosoftNt},
        {" pc ", host::Brelvin},
        {"macos peter", host::MacPeterServer},
        {"os/2 operating", host::IbmPcTcpIp},
        {"ultrix", host::Unix},
        {"unix", host::Unix},
        {"mvs", host::IbmMvs},
        {"qvt", host::WinQvtNet},
        {"ncsa", host::NcsaCutcp},
        {"chameleon", host::Chameleon},
        {"netmanage", host::Chameleon},
        {"vms", host::VmsUcx}, // MultiNet decided below
        {"os/400", host::IbmAs400},
        {" mts sys", host::IbmPcTcpIp},
        {" vm is ", host::IbmVm},
        {"vos", host::StratusVos},
        {"tandem", host::Tandem},
    };
    for (const Rule& r : rules) {
        if (contains(lower, r.text)) {
            // "215 VMS MultiNet" first meets the "vms" rule and is then told apart here, wherever
            // in the line "multinet" stands.
            if (r.type == host::VmsUcx && contains(lower, "multinet")) {
                return host::VmsMultiNet;
            }
            return r.type;
        }
    }
    return 0;
}

// Refines a type rather than replacing it: only AutomaticDetect and NcsaCutcp can change, others
// come back as given. AutomaticDetect never survives the call, as Unix is the answer when nothing
// matches.
HostType helpFirstLineHostType(HostType type, std::string_view line) {
    if (type == host::AutomaticDetect) {
        if (contains(line, "NCSA") || contains(line, "CUTCP")) {
            return host::NcsaCutcp;
        }
        if (contains(line, "MACB")) {
            return host::MacNcsa;
        }
        // The literal is 17 characters long, so this is a prefix test; a shorter line simply
        // compares unequal.
        if (line.substr(0, 17) == "214-PC FTP server" || contains(line, "QVT")) {
            return host::WinQvtNet;
        }
        return host::Unix;
    }
    if (type == host::NcsaCutcp && contains(line, "MACB")) {
        return host::MacNcsa;
    }
    return type;
}

// Flags are only ever set, so calling this for line after line of a HELP reply gathers the
// commands; clearing them beforehand is up to the caller.
void scanHelpLine(std::string_view line, RemoteCommandFlags& flags) {
    // Substring tests on purpose: "XMKD" also enables MkDir.
    if (contains(line, "MKD")) {
        flags.mkdirAllowed = 1;
    }
    if (contains(line, "RMD")) {
        flags.rmdirAllowed = 1;
    }
    if (contains(line, "RNFR")) {
        flags.renameAllowed = 1;
    }
    if (contains(line, "DELE")) {
        flags.deleteAllowed = 1;
    }
}

// True means the type alone settled the four permission flags. False leaves the flags untouched,
// so the caller has to get them some other way.
bool applyTypeFlagsWithoutHelp(HostType type, RemoteCommandFlags& flags) {
    switch (type) {
    case host::SunSolaris:
        flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = flags.deleteAllowed = 1;
        return true;
    case host::Ka9qNos:
        flags.deleteAllowed = flags.rmdirAllowed = flags.mkdirAllowed = 1;
        flags.renameAllowed = 0;
        flags.useCdup = 0;
        return true;
    case host::CdcCyber:
        flags.deleteAllowed = 1;
        flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = 0;
        flags.useCdup = 0;
        return true;
    // Same permissions as CdcCyber, but useCdup keeps the value it had.
    case host::IbmR1000:
    case host::BullCp6:
        flags.deleteAllowed = 1;
        flags.mkdirAllowed = flags.rmdirAllowed = flags.renameAllowed = 0;
        return true;
    default:
        return false;
    }
}

} // namespace orven
