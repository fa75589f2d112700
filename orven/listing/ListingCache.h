#pragma once

// Recent remote listings of the connection, keyed by the remote directory
// (compared without regard to case), each in its own temporary file.

#include <cstddef>
#include <string>
#include <vector>

namespace orven {

inline constexpr std::size_t kListingCacheEntries = 19;
inline constexpr int kNotCached = 99;
inline constexpr const char* kUndecipherable = "undecipherable";

class ListingCache {
public:
    ~ListingCache();

    // Looks the directory up; a hit makes its file the listing file and
    // returns its index (0..18). Otherwise registers it with a new temporary
    // file (dropping and deleting the oldest when full), makes that the
    // listing file and returns kNotCached. "undecipherable" never hits.
    int lookUpOrRegister(const std::string& directory, std::string& listingFile);

    // Forgets every entry and deletes their files.
    void clear();

    std::vector<std::string> names() const;
    std::size_t size() const { return entries_.size(); }
    const std::string& path(std::size_t index) const { return entries_[index].path; }

private:
    struct Entry {
        std::string name;
        std::string path;
    };
    std::vector<Entry> entries_; // oldest first
};

ListingCache& listingCache();

} // namespace orven
