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

// What a damaged file still gives: every item that reads. Items of another
// stream type are skipped (items have a fixed size, so the next one is still
// found), a limit below the count is raised to it, and a file cut short
// keeps its complete items; whole is false when any of that happened.
// nullopt when nothing can be read at all (short header, another stream
// type, a negative count).
struct SalvagedSiteList {
    SiteList list;
    bool whole = true;
    int unreadItems = 0; // skipped or cut short
};
std::optional<SalvagedSiteList> SalvageSiteList(std::span<const std::uint8_t> bytes);

// A list's file as read.
struct SiteListFileReading {
    enum State { Missing, Whole, Damaged, Unreadable } state = Missing;
    SiteList list;       // what could be read (empty unless Whole or Damaged)
    int unreadItems = 0; // Damaged: items that were lost
};
SiteListFileReading ReadSiteListFile(const std::string& path);

// The outcome of writing a list's file. A file that was damaged or could not
// be read is never overwritten: it is first renamed aside (keptAs), so what
// could not be read stays on disk.
struct SiteListWrite {
    bool ok = false;
    std::string path;   // the list's file
    std::string error;  // why it could not be written
    std::string keptAs; // where the damaged file now is, when it was moved
    SiteListFileReading::State found = SiteListFileReading::Missing;
    int unreadItems = 0;
    explicit operator bool() const { return ok; }
};
// The text of the box that tells the user about a write: that a damaged file
// was kept aside, that the file could not be written (the caller adds what
// happens to the change), or empty when there is nothing to say.
std::string SiteListWriteReport(const SiteListWrite& write);

// File operations on an explicit path.
SiteList LoadSiteListFile(const std::string& path); // empty list when unreadable
SiteListWrite SaveSiteListFile(const std::string& path, const SiteList& list);
SiteListWrite AddOrReplaceSiteInFile(const std::string& path, const SiteRecord& site);

// The settings behind the two lists, from [Terminal] of TALMA.INI.
std::string TalmaIniPath();                               // settings home + "/TALMA.INI"
bool UseSharedSiteList(const platform::ProfileFile& ini); // UseSharedDirectory
// The list's file: PrivateDirectory or SharedDirectory (default "."), one
// trailing separator removed, relative directories taken from the settings
// home, then "/direct.stm".
std::string SiteListPath(const platform::ProfileFile& ini, bool shared);

// The operations the dialogs and the Save command use, on TALMA.INI's paths.
SiteList LoadSiteList(bool shared);
SiteListWrite SaveSiteList(bool shared, const SiteList& list);
// Stores a copy of site: every entry of the same name (exact, case-sensitive)
// is removed, the copy appended. The new file replaces the old one only once
// it is completely written; false when the file could not be written.
SiteListWrite AddOrReplaceSite(bool shared, const SiteRecord& site);

} // namespace talma
