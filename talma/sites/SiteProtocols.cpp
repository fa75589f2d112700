/*
 * Carries the settings that the site list cannot hold between SiteRecord objects and a profile
 * file beside the list. ApplySiteProtocols fills in records whose names and addresses are already
 * loaded, since it finds a section by name and checks a device against the address. The two store
 * functions go the other way and share Write, which runs inside a batch they open and commit.
 * Readers and writers both build section names with SiteSectionName, so they meet at the same
 * section. Telnet is stored as the absence of a section.
 */
#include "SiteProtocols.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace talma {

namespace {

constexpr char kProtocolKey[] = "Protocol";
constexpr char kUserKey[] = "User";
constexpr char kSpeedKey[] = "Speed";
constexpr char kDataBitsKey[] = "DataBits";
constexpr char kParityKey[] = "Parity";
constexpr char kStopBitsKey[] = "StopBits";
constexpr char kFlowKey[] = "FlowControl";
constexpr char kDeviceKey[] = "Device";
constexpr char kAgentKey[] = "AgentForwarding";
constexpr char kLocalKey[] = "LocalForward";
constexpr char kRemoteKey[] = "RemoteForward";
constexpr char kJumpKey[] = "ProxyJump";
constexpr char kAliveKey[] = "ServerAliveInterval";
// Applied on reading only: 86400 is the largest interval taken over, and 90000 in the file reads
// as 0.
constexpr int kMaxAliveSeconds = 24 * 3600;

std::string ProtocolName(SiteProtocol p) {
    switch (p) {
    case SiteProtocol::Ssh:
        return "ssh";
    case SiteProtocol::Serial:
        return "serial";
    case SiteProtocol::Telnet:
        break;
    }
    return "telnet";
}

// Both strings must end together: "ssh" against "sshd" stops at i = 3, where b still has a
// character, so the result is false. The casts matter because tolower is undefined for negative
// char values.
bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && !b[i];
}

// Brings one site's section in line with the record. Keys of the other protocol are deleted as
// well, so a site switched from serial to SSH leaves no Speed or Device behind. Failures are not
// looked at here; the callers learn of them from commitBatch.
void Write(platform::ProfileFile& file, const SiteRecord& site) {
    const std::string section = SiteSectionName(site.Name());
    if (site.Protocol() == SiteProtocol::Telnet) {
        if (file.hasSection(section)) {
            file.deleteSection(section);
        }
        return;
    }
    file.writeString(section, kProtocolKey, ProtocolName(site.Protocol()));
    if (site.Protocol() == SiteProtocol::Serial) {
        const platform::SerialSettings& l = site.Serial();
        file.writeString(section, kSpeedKey, std::to_string(l.speed));
        file.writeString(section, kDataBitsKey, std::to_string(l.dataBits));
        file.writeString(section, kParityKey, ParityName(l.parity));
        file.writeString(section, kStopBitsKey, std::to_string(l.stopBits));
        file.writeString(section, kFlowKey, FlowName(l.flow));
        // The whole path goes here, because the list's address field keeps only its first 50
        // characters.
        file.writeString(section, kDeviceKey, site.Device());
        file.deleteKey(section, kUserKey);
        for (const char* key : {kAgentKey, kLocalKey, kRemoteKey, kJumpKey, kAliveKey}) {
            file.deleteKey(section, key);
        }
        return;
    }
    for (const char* key :
         {kSpeedKey, kDataBitsKey, kParityKey, kStopBitsKey, kFlowKey, kDeviceKey}) {
        file.deleteKey(section, key);
    }
    if (site.User().empty()) {
        file.deleteKey(section, kUserKey);
    } else {
        file.writeString(section, kUserKey, site.User());
    }
    // Written only when set, so a file without them reads as before.
    const auto keep = [&](const char* key, const std::string& value) {
        if (value.empty()) {
            file.deleteKey(section, key);
        } else {
            file.writeString(section, key, value);
        }
    };
    // "1" is the only value ApplySiteProtocols reads as on. Off becomes an empty text, which
    // removes the key.
    keep(kAgentKey, site.AgentForwarding() ? "1" : "");
    keep(kLocalKey, site.LocalForwards());
    keep(kRemoteKey, site.RemoteForwards());
    keep(kJumpKey, site.JumpHosts());
    keep(kAliveKey, site.KeepAliveSeconds() > 0 ? std::to_string(site.KeepAliveSeconds()) : "");
}

} // namespace

// These words are both written to the file and matched by ParityFromName. Their first letters must
// stay distinct, as that function also accepts a single letter.
const char* ParityName(platform::SerialSettings::Parity p) {
    using P = platform::SerialSettings::Parity;
    switch (p) {
    case P::Even:
        return "even";
    case P::Odd:
        return "odd";
    case P::Mark:
        return "mark";
    case P::Space:
        return "space";
    case P::None:
        break;
    }
    return "none";
}

const char* FlowName(platform::SerialSettings::Flow f) {
    using F = platform::SerialSettings::Flow;
    return f == F::RtsCts ? "rtscts" : f == F::XonXoff ? "xonxoff" : "none";
}

// Takes the full word or its first letter in either case, so "E" gives Even. On false, p is
// untouched, which lets a caller preset a default and ignore the result.
bool ParityFromName(std::string_view name, platform::SerialSettings::Parity& p) {
    using P = platform::SerialSettings::Parity;
    for (const P v : {P::None, P::Even, P::Odd, P::Mark, P::Space}) {
        if (EqualsNoCase(std::string(name), ParityName(v)) ||
            (name.size() == 1 &&
             std::tolower(static_cast<unsigned char>(name[0])) == ParityName(v)[0])) {
            p = v;
            return true;
        }
    }
    return false;
}

// Accepts whole words only, unlike ParityFromName, and likewise leaves f as it was when nothing
// matches.
bool FlowFromName(std::string_view name, platform::SerialSettings::Flow& f) {
    using F = platform::SerialSettings::Flow;
    for (const F v : {F::None, F::RtsCts, F::XonXoff}) {
        if (EqualsNoCase(std::string(name), FlowName(v))) {
            f = v;
            return true;
        }
    }
    return false;
}

// The slash stays with the directory: "/a/direct.stm" gives "/a/" plus fileName. A path without a
// slash gives the bare file name, relative to the current directory.
std::string SideFilePath(const std::string& siteListPath, const char* fileName) {
    const std::size_t slash = siteListPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : siteListPath.substr(0, slash + 1)) +
           fileName;
}

std::string SiteProtocolsPath(const std::string& siteListPath) {
    return SideFilePath(siteListPath, kSiteProtocolsFileName);
}

std::string SiteSectionName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool edge = (i == 0 || i + 1 == name.size()) && (c == ' ' || c == '\t');
        // Escaping '%' itself keeps different names apart: a name "%41" becomes "%2541". Blanks
        // inside a name stay, so " a b]" becomes "%20a b%5D".
        if (c == '%' || c == ']' || c == '[' || c == '\r' || c == '\n' || c < 0x20 || edge) {
            // Room for '%', two hex digits and the terminating zero; c is unsigned, so it never
            // needs more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A site with no section, or with an unknown protocol word, keeps what its record already holds;
// nothing is reset to telnet. Sites of the same name read the same section.
void ApplySiteProtocols(const std::string& siteListPath, SiteList& list) {
    const platform::ProfileFile file(SiteProtocolsPath(siteListPath));
    const std::vector<std::string> sections = file.sections();
    if (sections.empty()) {
        return;
    }
    for (int i = 0; i < list.Count(); ++i) {
        SiteRecord& site = list.At(i);
        const std::string section = SiteSectionName(site.Name());
        const std::string protocol = file.readString(section, kProtocolKey);
        if (EqualsNoCase(protocol, "ssh")) {
            site.SetProtocol(SiteProtocol::Ssh);
            site.SetUser(file.readString(section, kUserKey, {}, kSiteTextSize));
            site.SetAgentForwarding(file.readString(section, kAgentKey) == "1");
            site.SetLocalForwards(file.readString(section, kLocalKey, {}, 1024));
            site.SetRemoteForwards(file.readString(section, kRemoteKey, {}, 1024));
            site.SetJumpHosts(file.readString(section, kJumpKey, {}, 1024));
            // A missing key or plain text gives 0 from atoi, which stands for no interval of the
            // site's own.
            const int alive = std::atoi(file.readString(section, kAliveKey).c_str());
            site.SetKeepAliveSeconds(alive > 0 && alive <= kMaxAliveSeconds ? alive : 0);
        } else if (EqualsNoCase(protocol, "serial")) {
            // Values out of range keep the defaults.
            platform::SerialSettings l;
            const int speed = std::atoi(file.readString(section, kSpeedKey).c_str());
            if (platform::IsSerialSpeed(speed)) {
                l.speed = speed;
            }
            const int bits = std::atoi(file.readString(section, kDataBitsKey).c_str());
            if (bits >= 5 && bits <= 8) {
                l.dataBits = bits;
            }
            // The result is ignored on purpose: an unknown word leaves the default parity in l.
            ParityFromName(file.readString(section, kParityKey), l.parity);
            if (std::atoi(file.readString(section, kStopBitsKey).c_str()) == 2) {
                l.stopBits = 2;
            }
            FlowFromName(file.readString(section, kFlowKey), l.flow);
            site.SetProtocol(SiteProtocol::Serial);
            site.SetSerial(l);
            // The whole path, when the record's field could only hold its
            // beginning.
            const std::string device =
                file.readString(section, kDeviceKey, {}, SiteRecord::kMaxDeviceLength + 1);
            // SetDevice also rewrites the address, so a path that does not begin with the listed
            // address is ignored. With address "/dev/ttyUSB0" and a stored "/dev/ttyUSB1", the
            // address stands.
            if (!device.empty() && device.compare(0, site.Address().size(), site.Address()) == 0) {
                site.SetDevice(device);
            }
        }
    }
}

// Touches only the section of the site's present name. One left under a former name goes when
// StoreSiteProtocols runs.
bool StoreSiteProtocol(const std::string& siteListPath, const SiteRecord& site) {
    platform::ProfileFile file(SiteProtocolsPath(siteListPath));
    // With a file present, a telnet site must still reach Write, which removes the section it may
    // have had under another protocol.
    if (site.Protocol() == SiteProtocol::Telnet && !platform::fileExists(file.path())) {
        return true; // nothing to record, and no file to make for it
    }
    file.beginBatch();
    Write(file, site);
    return file.commitBatch();
}

bool StoreSiteProtocols(const std::string& siteListPath, const SiteList& list) {
    platform::ProfileFile file(SiteProtocolsPath(siteListPath));
    bool any = false;
    // Holds escaped names, since that is the form sections() is compared in below.
    std::set<std::string> keep;
    for (const SiteRecord& site : list.Items()) {
        any = any || site.Protocol() != SiteProtocol::Telnet;
        if (site.Protocol() != SiteProtocol::Telnet) {
            keep.insert(SiteSectionName(site.Name()));
        }
    }
    if (!any && !platform::fileExists(file.path())) {
        return true;
    }
    file.beginBatch();
    // Drops the sections of sites that were deleted, renamed or turned to telnet. After renaming
    // "a" to "b", [a] is not in keep and goes, and the next loop writes [b].
    for (const std::string& section : file.sections()) {
        if (!keep.count(section)) {
            file.deleteSection(section);
        }
    }
    for (const SiteRecord& site : list.Items()) {
        Write(file, site);
    }
    return file.commitBatch();
}

} // namespace talma
