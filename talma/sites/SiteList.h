#pragma once

// The site lists and their file "direct.stm". The file is the object-stream
// form of one collection of site records, little-endian:
//
//   u16 50 (collection type)  i16 count  i16 limit  i16 delta
//   count x { u16 2701, char name[51], char address[51], char reserved[51],
//             i32 port, i32 reserved number }            (163 bytes each)
//
// Bytes after the last item are ignored. Two lists exist, the private and
// the shared one, each in its own directory named in TALMA.INI.

#include "SiteRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ProfileFile;
}

namespace talma {

inline constexpr std::uint16_t kCollectionStreamType = 50;
inline constexpr int kSiteListHeaderSize = 8;
inline constexpr int kSiteItemSize = 163;
inline constexpr char kSiteListFileName[] = "direct.stm";

// A collection of sites with the capacity bookkeeping of the file format:
// the limit grows by delta whenever an insert finds the collection full.
class SiteList {
public:
    static constexpr int kInitialLimit = 5;
    static constexpr int kInitialDelta = 5;

    SiteList() = default;

    int Count() const { return static_cast<int>(items_.size()); }
    int Limit() const { return limit_; }
    int Delta() const { return delta_; }
    bool Empty() const { return items_.empty(); }

    const SiteRecord& At(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    SiteRecord& At(int index) { return items_.at(static_cast<std::size_t>(index)); }
    const std::vector<SiteRecord>& Items() const { return items_; }

    void Insert(const SiteRecord& site);
    void RemoveAt(int index);
    // Removes every entry whose name equals name byte for byte; returns how many.
    int RemoveNamed(std::string_view name);

    // For the reader: restores a stored capacity.
    void SetLimitAndDelta(int limit, int delta);

private:
    std::vector<SiteRecord> items_;
    int limit_ = kInitialLimit;
    int delta_ = kInitialDelta;
};

// The file image of a list.
std::vector<std::uint8_t> EncodeSiteList(const SiteList& list);

// Reads a list from a file image; nullopt when the bytes hold no readable
// collection (wrong stream type, limit below count, negative count, an item
// of another stream type). A file cut short inside the items keeps the items
// that are complete. Text fields without a terminating zero are cut to 50.
std::optional<SiteList> DecodeSiteList(std::span<const std::uint8_t> bytes);

// File operations on an explicit path.
SiteList LoadSiteListFile(const std::string& path); // empty list when unreadable
bool SaveSiteListFile(const std::string& path, const SiteList& list);
bool AddOrReplaceSiteInFile(const std::string& path, const SiteRecord& site);

// The settings behind the two lists, from [Terminal] of TALMA.INI.
std::string TalmaIniPath();                               // settings home + "/TALMA.INI"
bool UseSharedSiteList(const platform::ProfileFile& ini); // UseSharedDirectory
// The list's file: PrivateDirectory or SharedDirectory (default "."), one
// trailing separator removed, relative directories taken from the settings
// home, then "/direct.stm".
std::string SiteListPath(const platform::ProfileFile& ini, bool shared);

// The operations the dialogs and the Save command use, on TALMA.INI's paths.
SiteList LoadSiteList(bool shared);
bool SaveSiteList(bool shared, const SiteList& list);
// Stores a copy of site: every entry of the same name (exact, case-sensitive)
// is removed, the copy appended. The new file replaces the old one only once
// it is completely written. Returns false when the file could not be written.
bool AddOrReplaceSite(bool shared, const SiteRecord& site);

} // namespace talma
