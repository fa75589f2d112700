/*
 * Cuts text to what a record's fields can hold and translates character sets to and from their
 * names. CharacterSetName() is the one table of stored names, and CharacterSetFromName() searches
 * it, so a written name reads back as the same set.
 */
#include "SiteRecord.h"

#include <QByteArray>

namespace talma {

SiteRecord::SiteRecord(std::string_view name, std::string_view address, std::int32_t port)
    : name_(Clip(name)), address_(Clip(address)), port_(port) {}

// The cut at the zero comes first, then the limit of 50 bytes: "ab", a zero and "cd" give "ab",
// and 60 bytes give the first 50. Shorter text passes unchanged.
std::string SiteRecord::Clip(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return std::string(text.substr(0, kSiteTextLength));
}

const char* CharacterSetName(SiteCharacterSet set) {
    switch (set) {
    case SiteCharacterSet::Utf8:
        return "UTF-8";
    case SiteCharacterSet::Cp437:
        return "CP437";
    case SiteCharacterSet::Latin1:
        return "LATIN-1";
    case SiteCharacterSet::Default:
        break;
    }
    return "";
}

const char* CharacterSetText(SiteCharacterSet set) {
    switch (set) {
    case SiteCharacterSet::Latin1:
        return "Latin-1";
    case SiteCharacterSet::Default:
        return "(default)";
    default:
        return CharacterSetName(set);
    }
}

// The input is raised to upper case because the stored names are upper case. The display text
// "Latin-1" is thus accepted too, while "(default)" and an empty name end at Default.
SiteCharacterSet CharacterSetFromName(std::string_view name) {
    const QByteArray n = QByteArray(name.data(), static_cast<qsizetype>(name.size())).toUpper();
    for (const SiteCharacterSet set :
         {SiteCharacterSet::Utf8, SiteCharacterSet::Cp437, SiteCharacterSet::Latin1}) {
        if (n == CharacterSetName(set)) {
            return set;
        }
    }
    return SiteCharacterSet::Default;
}

} // namespace talma
