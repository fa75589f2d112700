/*
 * Maps each site that is not telnet to one section of an ini file beside the site list, found by
 * the site's escaped name. ApplySiteProtocols() adds that data to a list already read, and the two
 * Store functions write it back, for one site or for the whole list. Both stores gather their
 * edits in a batch and return the result of its commit, and neither makes a new file when there
 * are only telnet sites to record.
 */
#include "SiteProtocols.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace talma {

namespace {

constexpr char kProtocolKey[] = "Protocol";
constexpr char kUserKey[] = "User";

std::string ProtocolName(SiteProtocol p) {
    return p == SiteProtocol::Ssh ? "ssh" : "telnet";
}

// The loop stops at the end of the shorter text, and the last test demands that both ended there:
// "ssh2" against "ssh" stops at i = 3, but the size is 4, so they differ. The casts matter because
// tolower() is undefined for negative char values.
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

// A telnet site is expressed by having no section, so its user name goes as well. For other
// protocols an empty user deletes the key, otherwise the previous user would come back on the next
// read.
void Write(platform::ProfileFile& file, const SiteRecord& site) {
    const std::string section = SiteSectionName(site.Name());
    if (site.Protocol() == SiteProtocol::Telnet) {
        if (file.hasSection(section)) {
            file.deleteSection(section);
        }
        return;
    }
    file.writeString(section, kProtocolKey, ProtocolName(site.Protocol()));
    if (site.User().empty()) {
        file.deleteKey(section, kUserKey);
    } else {
        file.writeString(section, kUserKey, site.User());
    }
}

} // namespace

// The slash is kept with the directory: "lists/direct.stm" gives "lists/direct.ssh". A path
// without a slash gives the bare file name.
std::string SideFilePath(const std::string& siteListPath, const char* fileName) {
    const std::size_t slash = siteListPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : siteListPath.substr(0, slash + 1)) +
           fileName;
}

std::string SiteProtocolsPath(const std::string& siteListPath) {
    return SideFilePath(siteListPath, kSiteProtocolsFileName);
}

// Escaping '%' itself keeps different names apart: "a%b" becomes "a%25b", " box" becomes "%20box"
// and "[a]" becomes "%5Ba%5D". Spaces inside a name stay, as do bytes from 0x80 up. Reading and
// writing must both use this function, or a stored section is not found again.
std::string SiteSectionName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool edge = (i == 0 || i + 1 == name.size()) && (c == ' ' || c == '\t');
        if (c == '%' || c == ']' || c == '[' || c == '\r' || c == '\n' || c < 0x20 || edge) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Sites whose section is missing or names another protocol are left as they are, not reset to
// telnet. The list is therefore expected to come in with the telnet default that a new SiteRecord
// has.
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
        }
    }
}

bool StoreSiteProtocol(const std::string& siteListPath, const SiteRecord& site) {
    platform::ProfileFile file(SiteProtocolsPath(siteListPath));
    // The shortcut applies only while there is no file. If one exists, a telnet site must go on to
    // Write(), which removes a section left from when it was ssh.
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
    // Holds the escaped names, the same form file.sections() is compared with below. Sections
    // outside this set belong to sites that were deleted, renamed or turned to telnet, and they
    // are removed before the rest is written.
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
