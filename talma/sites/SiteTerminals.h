#pragma once

// What a site's session is shown with: the emulation module and the
// character set, when the site has its own. They live in "direct.emu" beside
// the list's "direct.stm", one section per site that has either:
//
//   [shell box]
//   Site=shell box
//   Emulation=xterm.so
//   CharacterSet=UTF-8
//
// Site holds the site's name exactly (escaped as in section names), since
// section names compare without regard to case and two sites may differ
// only in it; the second of such names gets a section of its own ("name
// (2)"). Sites without a section use the program's module and the module's
// own character set. A program that knows nothing of the file never touches
// it, so lists written by either version read in the other as before.

#include "SiteList.h"

#include <string>

namespace platform {
class ProfileFile;
}

namespace talma {

inline constexpr char kSiteTerminalsFileName[] = "direct.emu";

// The side file of a list's file.
std::string SiteTerminalsPath(const std::string& siteListPath);

// Whether fileName may name a module: a plain file name, no directory, so
// that a list (possibly a shared one) can only pick one of the modules in
// the module directory.
bool IsModuleFileName(const std::string& fileName);

// Sets module and character set of every site of the list from the side file.
void ApplySiteTerminals(const std::string& siteListPath, SiteList& list);

// Records the site's module and character set (its section goes when it has
// neither); false when the side file could not be written.
bool StoreSiteTerminal(const std::string& siteListPath, const SiteRecord& site);

// The character set a site made with New starts with: NewSiteCharacterSet
// in [Terminal] of TALMA.INI, its name as CharacterSetName gives it; absent
// or empty, the module's own.
inline constexpr char kNewSiteCharacterSetKey[] = "NewSiteCharacterSet";
SiteCharacterSet NewSiteCharacterSet(const platform::ProfileFile& ini);

// Makes the side file hold exactly the list's sites that have either.
bool StoreSiteTerminals(const std::string& siteListPath, const SiteList& list);

} // namespace talma
