#pragma once

// Turns the lines of a remote directory listing into directory and file
// entries by the rules of the host type. A pure function of its inputs, so
// the stored listing can be sorted out again when the host type changes.

#include "listing/HostTypes.h"
#include "listing/ListingEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

struct ListingFormat;
struct LineShape;

struct ListingParseOptions {
    bool longDir = false; // LONGDIR: file entries carry the information text
    bool vlink = false;   // VLINK: links are listed as directories
    // Listings that leave out the year ("Jan 10 12:34") mean the last such
    // date not later than this (seconds since 1970 UTC); the system clock
    // when unset.
    std::optional<std::int64_t> now;
    // The host type was left to detection: each line goes to the reader
    // that explains all of it (a full "ls -l" or DOS shape, or one of the
    // further listing formats, the detected kind's first); only a line none
    // explains goes to the host type's rule.
    bool automaticType = false;
};

// A file entry with information: the name padded to 12, then this, then the
// information text.
inline constexpr std::string_view kEntryInfoSeparator = "\t| ";
// The longest file entry built with information; the name itself is never cut.
inline constexpr std::size_t kMaxEntryLength = 191;
// Longer listing lines are cut there (the rest of that line is dropped).
inline constexpr std::size_t kMaxListingLine = 64 * 1024;

struct ParsedListing {
    // Directory names in listing order, without "." and ".."; the caller
    // puts ".." in front.
    std::vector<std::string> directories;
    // File entries in listing order (the name, or the LONGDIR form).
    std::vector<std::string> files;
    // What each line told beyond the name, one for one with directories and
    // files: the name as the entry holds it, the kind (Link for a link in
    // either list), and size, time and permissions where the line has them.
    std::vector<ListingEntry> directoryDetails;
    std::vector<ListingEntry> fileDetails;
    std::size_t longestFile = 0; // characters of the longest file entry
    std::size_t longestFileIndex = 0;
};

class RemoteListingParser {
public:
    RemoteListingParser(HostType type, ListingParseOptions options, std::string currentDirectory,
                        std::string userId);

    // One line as read, line end included or not; cut at a NUL byte and at
    // kMaxListingLine characters.
    void parseLine(std::string_view line);
    // A whole listing: split into lines at LF; a last line without LF counts.
    void parseText(std::string_view text);

    ParsedListing& result() { return result_; }
    ParsedListing take() { return std::move(result_); }

private:
    enum class VosSection { None, Files, Dirs, Links };
    struct Buffer;

    void addFileEntry(std::string_view name, std::string_view info = {}, ListingEntry details = {});
    void addDirectoryEntry(std::string_view name, ListingEntry details = {});
    void applyRule(Buffer& b);
    bool readByChoice(std::string_view line, std::string_view untrimmed);
    void addFormattedEntry(std::string_view line, ListingEntry entry);

    void generalRule(Buffer& b, bool unix);
    void nameFirstPcRule(Buffer& b);
    void nameLastPcRule(Buffer& b);
    void ibmVmRule(Buffer& b);
    void nosRule(Buffer& b);
    void vmsRule(Buffer& b);
    void qvtRule(Buffer& b);
    void peterRule(Buffer& b);
    void as400Rule(Buffer& b);
    void mvsRule(Buffer& b);
    void os9Rule(Buffer& b);
    void brelvinRule(Buffer& b);
    void gcosRule(Buffer& b);
    void mvsKnetRule(Buffer& b);
    void cyberRule(Buffer& b);
    void r1000Rule(Buffer& b);
    void cp6Rule(Buffer& b);
    void spartacusRule(Buffer& b);
    void tandemRule(Buffer& b);
    void vosRule(Buffer& b);

    HostType type_;
    ListingParseOptions options_;
    std::int64_t now_;
    std::string currentDirectory_;
    std::string userId_;
    VosSection vos_ = VosSection::None;
    ParsedListing result_;
    // With the type left to detection: the readers in the order they are
    // tried, and the one that read the last line explained (preferred for
    // the next).
    std::vector<const ListingFormat*> order_;
    const ListingFormat* preferred_ = nullptr;
    // The shape of the line the rule is about to read, when already known.
    const LineShape* knownShape_ = nullptr;
    bool shapeOf(std::string_view line, LineShape& shape);
};

ParsedListing parseRemoteListing(HostType type, ListingParseOptions options,
                                 std::string_view currentDirectory, std::string_view userId,
                                 std::string_view text);

// The entry form: the name, or with information the name padded to 12,
// "\t| " and the information.
std::string makeFileEntry(std::string_view name, std::string_view info, bool longDir);

// The name of a file entry: the text before "\t| " without trailing blanks.
std::string fileEntryName(std::string_view entry);

// The shared operations of the rules, exposed for their tests.
// lastWord: the word after the last blank (or tab), trailing blanks
// ignored; a view into line.
std::string_view lastWord(std::string_view line);
std::string squeezeInfo(std::string_view text);
bool hasDirectoryMarker(std::string_view text);
std::string compactName(std::string_view name, HostType type);

// The name column of a line in the full "ls -l" or DOS listing shape: where
// the name starts and how long it is (up to " -> " for links), or false
// for a line of another shape.
bool shapedNameColumn(std::string_view line, std::size_t& start, std::size_t& length);

// The same, with what the columns before the name tell: size, time,
// permissions, a link and its target (details.name stays empty).
struct LineShape {
    std::size_t start = 0;
    std::size_t length = 0;
    ListingEntry details;
};
bool readLineShape(std::string_view line, std::int64_t now, LineShape& shape);

} // namespace orven
