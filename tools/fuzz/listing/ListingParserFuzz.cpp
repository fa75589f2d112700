// Listings of every host type: the first byte picks the type, the second the
// options (LONGDIR, VLINK, a current directory, the further formats of an
// automatic type), the rest is the listing as a server might send it. The same text
// also goes through the machine-listing reader.

#include "listing/MlsdParser.h"
#include "listing/RemoteListingParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const orven::HostType type =
        static_cast<orven::HostType>(orven::host::First + data[0] % 33); // 6032: unknown
    orven::ListingParseOptions options{(data[1] & 1) != 0, (data[1] & 2) != 0};
    options.now = 1718452800;
    options.automaticType = (data[1] & 8) != 0; // the further formats as fallback
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string_view dir = (data[1] & 4) ? "DISK$USER:[FOO]" : "";
    orven::ParsedListing r = orven::parseRemoteListing(type, options, dir, "joe", text);
    for (const std::string& f : r.files) {
        if (f.empty() || f.size() > orven::kMaxListingLine) {
            __builtin_trap();
        }
    }
    for (const std::string& d : r.directories) {
        if (d.empty() || d == "." || d == "..") {
            __builtin_trap();
        }
    }
    if (r.directoryDetails.size() != r.directories.size() ||
        r.fileDetails.size() != r.files.size()) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        if (!r.files[i].starts_with(r.fileDetails[i].name) ||
            r.fileDetails[i].kind == orven::ListingEntry::Kind::Directory) {
            __builtin_trap();
        }
    }
    for (std::size_t i = 0; i < r.directories.size(); ++i) {
        if (r.directoryDetails[i].name != r.directories[i]) {
            __builtin_trap();
        }
    }
    for (const orven::ListingEntry& e : orven::parseMlsdListing(text)) {
        if (e.name.empty() || e.name == "." || e.name == ".." ||
            e.name.find_first_of(std::string_view("\0\n", 2)) != std::string::npos ||
            e.name.find_first_not_of(' ') == std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
