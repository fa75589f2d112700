#pragma once

// Machine listings (MLSD, and the entry line of MLST, RFC 3659): each line is
// "fact=value;fact=value; name". The facts are read for the entry's kind,
// size, time and permissions; the name is everything after the blank that
// ends the facts, taken as it stands (blanks, semicolons and all), because
// that is what must be sent back to the server.

#include "listing/ListingEntry.h"

#include <string_view>
#include <vector>

namespace orven {

// A fact value longer than this is dropped as garbage; the entry stays.
inline constexpr std::size_t kMaxMlsdFactValue = 1024;

// One line, with or without its CR LF. False for a line that lists nothing
// to show: no name, a name of blanks only, a NUL in the name, ".", "..",
// and the cdir and pdir entries.
bool parseMlsdLine(std::string_view line, ListingEntry& entry);

// Every entry of a listing, in listing order; lines are split at LF.
std::vector<ListingEntry> parseMlsdListing(std::string_view text);

// "YYYYMMDDHHMMSS[.sss]" (UTC) as seconds since 1970; false when malformed.
bool parseMlsdTime(std::string_view text, std::int64_t& seconds);

} // namespace orven
