/*
 * Keeps the entries in order of registration, so a lookup is a linear scan, the front one is
 * dropped when the cache is full, and an entry goes together with its temporary file.
 */
#include "ListingCache.h"

#include "platform/core/TempFiles.h"

#include <strings.h>

namespace orven {

ListingCache::~ListingCache() {
    clear();
}

int ListingCache::lookUpOrRegister(const std::string& directory, std::string& listingFile) {
    // Undecipherable directories skip the scan, so each such call adds another entry of that name.
    if (directory != kUndecipherable) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (::strcasecmp(entries_[i].name.c_str(), directory.c_str()) == 0) {
                listingFile = entries_[i].path;
                return static_cast<int>(i);
            }
        }
    }
    if (entries_.size() >= kListingCacheEntries) {
        if (entries_.front().path.size() > 3) {
            platform::removeFile(entries_.front().path);
        }
        // Erasing the front moves the rest down by one, so an index returned earlier then stands
        // for a different entry.
        entries_.erase(entries_.begin());
    }
    listingFile = platform::createTempFile("DIR");
    entries_.push_back(Entry{directory, listingFile});
    return kNotCached;
}

void ListingCache::clear() {
    for (const Entry& e : entries_) {
        if (e.path.size() > 3) {
            platform::removeFile(e.path);
        }
    }
    entries_.clear();
}

std::vector<std::string> ListingCache::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) {
        out.push_back(e.name);
    }
    return out;
}

ListingCache& listingCache() {
    static ListingCache cache;
    return cache;
}

} // namespace orven
