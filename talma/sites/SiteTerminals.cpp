/*
 * Stores each site's emulation module and character set in an ini file beside the site list, with
 * sections only for sites that differ from the defaults. A section belongs to the site named by
 * its Site key, not by its own title, so lookups go through a map built from those keys. The Apply
 * function fills a list already read; the Store functions write one site or rebuild the whole
 * file, each in a single batch. Site names are escaped with SiteSectionName() on both sides so
 * that they compare equal.
 */
#include "SiteTerminals.h"

#include "SiteProtocols.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <map>

namespace talma {

namespace {

constexpr char kSiteKey[] = "Site";
constexpr char kEmulationKey[] = "Emulation";
constexpr char kCharacterSetKey[] = "CharacterSet";
// As long as the Emulation key of TALMA.INI takes.
constexpr std::size_t kModuleNameSize = 41;

bool NeedsSection(const SiteRecord& site) {
    return !site.Emulation().empty() || site.CharacterSet() != SiteCharacterSet::Default;
}

// The section of every site the file knows, by the site's escaped name.
std::map<std::string, std::string> SectionsBySite(const platform::ProfileFile& file) {
    std::map<std::string, std::string> out;
    // Sections without a Site key are left out and so are never taken for a site's own. If two
    // sections name the same site, emplace() keeps the first.
    for (const std::string& section : file.sections()) {
        const std::string site = file.readString(section, kSiteKey);
        if (!site.empty()) {
            out.emplace(site, section);
        }
    }
    return out;
}

// A section name no other site uses.
std::string FreeSection(const platform::ProfileFile& file, const std::string& escaped) {
    // The plain name can be taken by a section that belongs to another site or has no Site key.
    // With "box" taken the result is "box (2)", and with that taken too, "box (3)".
    std::string section = escaped;
    for (int n = 2; file.hasSection(section); ++n) {
        section = escaped + " (" + std::to_string(n) + ")";
    }
    return section;
}

// Default values are stored by deleting their key, so a reused section does not keep an old module
// or character set.
void WriteKeys(platform::ProfileFile& file, const std::string& section, const SiteRecord& site) {
    file.writeString(section, kSiteKey, SiteSectionName(site.Name()));
    if (site.Emulation().empty()) {
        file.deleteKey(section, kEmulationKey);
    } else {
        file.writeString(section, kEmulationKey, site.Emulation());
    }
    if (site.CharacterSet() == SiteCharacterSet::Default) {
        file.deleteKey(section, kCharacterSetKey);
    } else {
        file.writeString(section, kCharacterSetKey, CharacterSetName(site.CharacterSet()));
    }
}

} // namespace

std::string SiteTerminalsPath(const std::string& siteListPath) {
    return SideFilePath(siteListPath, kSiteTerminalsFileName);
}

// Accepts a bare file name of at most 40 bytes. Separators and the two dot names are refused
// because the value must name a file, not a directory or a path.
bool IsModuleFileName(const std::string& fileName) {
    return !fileName.empty() && fileName != "." && fileName != ".." &&
           fileName.find_first_of("/\\") == std::string::npos && fileName.size() < kModuleNameSize;
}

void ApplySiteTerminals(const std::string& siteListPath, SiteList& list) {
    const platform::ProfileFile file(SiteTerminalsPath(siteListPath));
    const std::map<std::string, std::string> sections = SectionsBySite(file);
    if (sections.empty()) {
        return;
    }
    for (int i = 0; i < list.Count(); ++i) {
        SiteRecord& site = list.At(i);
        const auto found = sections.find(SiteSectionName(site.Name()));
        if (found == sections.end()) {
            continue;
        }
        const std::string module = file.readString(found->second, kEmulationKey);
        // A name that fails the test becomes empty, which means the module chosen for the program.
        // Where a section is found both fields are overwritten; sites without one keep what they
        // had.
        site.SetEmulation(IsModuleFileName(module) ? module : std::string());
        site.SetCharacterSet(
            CharacterSetFromName(file.readString(found->second, kCharacterSetKey)));
    }
}

bool StoreSiteTerminal(const std::string& siteListPath, const SiteRecord& site) {
    platform::ProfileFile file(SiteTerminalsPath(siteListPath));
    const bool needed = NeedsSection(site);
    if (!needed && !platform::fileExists(file.path())) {
        return true; // nothing to record, and no file to make for it
    }
    file.beginBatch();
    // The existing section is looked up first and reused under whatever title it has. Going
    // straight to FreeSection() would add a second section for the same site on each save.
    const auto sections = SectionsBySite(file);
    const auto found = sections.find(SiteSectionName(site.Name()));
    if (!needed) {
        if (found != sections.end()) {
            file.deleteSection(found->second);
        }
    } else {
        WriteKeys(file,
                  found != sections.end() ? found->second
                                          : FreeSection(file, SiteSectionName(site.Name())),
                  site);
    }
    return file.commitBatch();
}

// A missing or unknown value gives Default, which leaves the choice to the emulation module.
SiteCharacterSet NewSiteCharacterSet(const platform::ProfileFile& ini) {
    return CharacterSetFromName(ini.readString("Terminal", kNewSiteCharacterSetKey, {}, 16));
}

bool StoreSiteTerminals(const std::string& siteListPath, const SiteList& list) {
    platform::ProfileFile file(SiteTerminalsPath(siteListPath));
    bool any = false;
    for (const SiteRecord& site : list.Items()) {
        any = any || NeedsSection(site);
    }
    if (!any && !platform::fileExists(file.path())) {
        return true;
    }
    file.beginBatch();
    // Unlike the protocol file, this one is emptied and rebuilt, so sections without a Site key go
    // as well. With no site left that needs one, an existing file ends up without sections.
    for (const std::string& section : file.sections()) {
        file.deleteSection(section);
    }
    for (const SiteRecord& site : list.Items()) {
        if (NeedsSection(site)) {
            const std::string escaped = SiteSectionName(site.Name());
            // The map is built anew for each site because WriteKeys() has just added to the file,
            // and this relies on reads seeing the batched edits. A second site of the same name
            // then finds the first one's section and overwrites it instead of getting a numbered
            // one.
            const auto sections = SectionsBySite(file);
            const auto found = sections.find(escaped);
            WriteKeys(file, found != sections.end() ? found->second : FreeSection(file, escaped),
                      site);
        }
    }
    return file.commitBatch();
}

} // namespace talma
