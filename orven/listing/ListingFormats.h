#pragma once

// Listing formats beyond the host types' own rules: servers of today and of
// other systems whose LIST output none of those rules reads. Each format is
// a reader of one line; the parser tries them, in the order of
// listingFormats(), only while the host type is left to detection.

#include "listing/ListingEntry.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace orven {

// What the readers need beyond the line.
struct FormatContext {
    std::int64_t now = 0; // for dates without a year (seconds since 1970)
};

// Reads one line (without its line end) of one format: true with the entry
// filled (the name as the server's bytes, the kind, and what the line says
// of size, time and permissions), false for a line of another format or a
// heading. Names "." and ".." are never read. Times without a zone are
// the server's wall clock, marked modifiedIsLocal.
using FormatReader = bool (*)(std::string_view line, FormatContext& context, ListingEntry& entry);

bool readMlsdFactLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readEplfLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readUnixVariantLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readNetWareLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readConnectEnterpriseLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readVShellLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readWfftpLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readDosLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readOs2Line(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readAs400Line(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readMvsDataSetLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readMvsMemberLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readZvmLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readTandemLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readVxWorksLine(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readOs9Line(std::string_view line, FormatContext& context, ListingEntry& entry);
bool readVmsLine(std::string_view line, FormatContext& context, ListingEntry& entry);

struct ListingFormat {
    std::string_view name;
    FormatReader read;
};

// Every format, in the order they are tried: the ones whose lines cannot be
// taken for another's come first.
std::span<const ListingFormat> listingFormats();

// The first format that reads the line, with the entry filled; nullptr when
// none does.
const ListingFormat* readFormattedLine(std::string_view line, FormatContext& context,
                                       ListingEntry& entry);

} // namespace orven
