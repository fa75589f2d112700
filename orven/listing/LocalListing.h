#pragma once

// The local pane's contents and its directory report.

#include "listing/ListingEntry.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace orven {

struct LocalLists {
    std::string directory;
    std::vector<std::string> directories; // ".." kept, "." left out
    std::vector<std::string> files;       // names, or the LONGDIR form
    std::size_t longestFileIndex = 0;
    // What the file system says of each entry, one for one with directories
    // and files: the name, kind, size, time and the mode as "rwxr-xr-x".
    std::vector<ListingEntry> directoryDetails;
    std::vector<ListingEntry> fileDetails;
};

// The permission bits as "ls" shows them: "rwxr-xr-x", with s, S, t and T
// for the set-id and sticky bits.
std::string permissionText(unsigned mode);

// Whether a file name matches a mask: '*' any run, '?' one character,
// without regard to case; "*.*" and "*" match every name.
bool maskMatches(const std::string& mask, const std::string& name);

// The lists of a directory. File names stay as the file system has them:
// this file system tells "README" from "readme".
LocalLists readLocalDirectory(const std::string& directory, const std::string& mask, bool longDir);

// "%02u%02u%02u %02u%02u %8ld": year in the century, month, day, hour,
// minute (local time) and size.
std::string localFileInfo(std::time_t modified, long long size);

// Writes the directory report into a new temporary file ("DSP") and returns
// its path; empty when the file could not be created.
std::string writeLocalDirectoryInfo(const std::string& directory, const std::string& mask);

// The report's text (what writeLocalDirectoryInfo writes).
std::string localDirectoryReport(const std::string& directory, const std::string& mask);

// The same report for the entries of a machine listing (MLSD), whose own
// lines are facts rather than anything to read: directories, then files
// with their size, each with its time.
std::string machineListingReport(const std::string& directory,
                                 const std::vector<ListingEntry>& entries);

// Writes a report's text into a new temporary file ("DSP"), kept until the
// program ends; its path, or empty when it could not be written.
std::string writeDirectoryReport(const std::string& text);

} // namespace orven
