#pragma once

// What the site-list file has no room for: a site's protocol and the user it
// logs in as. They live in "direct.ssh" beside the list's "direct.stm", one
// section per site that is not plain telnet, named by the site's name:
//
//   [shell box]
//   Protocol=ssh
//   User=me
//   AgentForwarding=1                     (only when on)
//   LocalForward=8080:localhost:80        (blank-separated, only when set)
//   RemoteForward=2222:127.0.0.1:22
//   ProxyJump=me@bastion:2200             (only when set)
//   ServerAliveInterval=60                (seconds, only when set)
//
//   [router console]
//   Protocol=serial
//   Speed=115200
//   DataBits=8
//   Parity=none        (even, odd, mark, space)
//   StopBits=1
//   FlowControl=none   (rtscts, xonxoff)
//
// A serial site's address is its device. Sites without a section are telnet
// sites, so a list written by an older
// version reads as before, and the record layout of "direct.stm" stays.

#include "SiteList.h"

#include <string>
#include <string_view>

namespace talma {

inline constexpr char kSiteProtocolsFileName[] = "direct.ssh";

// The words of the side file and the command line for the line's settings.
const char* ParityName(platform::SerialSettings::Parity p);
const char* FlowName(platform::SerialSettings::Flow f);
bool ParityFromName(std::string_view name, platform::SerialSettings::Parity& p);
bool FlowFromName(std::string_view name, platform::SerialSettings::Flow& f);

// The file of that name beside a list's file.
std::string SideFilePath(const std::string& siteListPath, const char* fileName);

// The side file of a list's file.
std::string SiteProtocolsPath(const std::string& siteListPath);

// The section a site's name is kept under: characters a section name cannot
// hold ('%', ']', line ends, spaces at either end) as %XX.
std::string SiteSectionName(const std::string& siteName);

// Sets protocol and user of every site of the list from the side file.
void ApplySiteProtocols(const std::string& siteListPath, SiteList& list);

// Records the site's protocol and user (a telnet site's section goes); false
// when the side file could not be written.
bool StoreSiteProtocol(const std::string& siteListPath, const SiteRecord& site);

// Makes the side file hold exactly the list's sites that are not telnet.
bool StoreSiteProtocols(const std::string& siteListPath, const SiteList& list);

} // namespace talma
