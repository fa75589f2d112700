#pragma once

// What a listing line or an MLSD fact line tells about one entry, beyond
// its name: the details view, the transfer status and the timestamps use it.

#include <cstdint>
#include <optional>
#include <string>

namespace orven {

struct ListingEntry {
    enum class Kind : std::uint8_t { File, Directory, Link };

    std::string name; // the server's bytes, exactly as they must be sent back
    Kind kind = Kind::File;
    std::optional<std::uint64_t> size;    // bytes
    std::optional<std::int64_t> modified; // seconds since 1970-01-01 00:00 UTC
    bool modifiedIsLocal = false;         // the listing gave a time without a zone
    std::string permissions;              // as listed: "rwxr-xr-x", "0755", MLSD "perm" facts
    std::string linkTarget;               // for links, where known

    bool operator==(const ListingEntry&) const = default;
};

} // namespace orven
