#include "LocalListing.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/TempFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace orven {

namespace {

// Walks mask and name together and recurses only at a '*', trying the rest of the mask at each
// later position of the name. With "a*c" and "abc", the rest "c" fails at "bc" and then matches at
// "c".
bool matchFrom(const char* m, const char* n) {
    for (; *m; ++m, ++n) {
        if (*m == '*') {
            // A run of stars means the same as one, and folding it avoids a nested search for each
            // star.
            while (m[1] == '*') {
                ++m;
            }
            if (!m[1]) {
                return true;
            }
            for (const char* k = n; *k; ++k) {
                if (matchFrom(m + 1, k)) {
                    return true;
                }
            }
            return matchFrom(m + 1, n + std::strlen(n));
        }
        // Tested before the comparison because '?' also has to consume a character.
        if (!*n) {
            return false;
        }
        if (*m != '?' && std::tolower(static_cast<unsigned char>(*m)) !=
                             std::tolower(static_cast<unsigned char>(*n))) {
            return false;
        }
    }
    // The mask is used up, so the name must be too: "ab" does not match "abc".
    return !*n;
}

struct DirEntry {
    std::string name;
    bool directory;
    platform::FileStatus st;
};

std::vector<DirEntry> readEntries(const std::string& directory) {
    std::vector<DirEntry> out;
    std::vector<platform::DirectoryEntry> entries;
    platform::listDirectory(directory, entries);
    for (platform::DirectoryEntry& e : entries) {
        if (!e.status.isDirectory && !e.status.isRegular) {
            continue;
        }
        out.push_back({std::move(e.name), e.status.isDirectory, e.status});
    }
    // Plain byte order, so "Zeta" sorts before "alpha".
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// A directory's size keeps the default of ListingEntry.
ListingEntry detailsOf(const DirEntry& e) {
    ListingEntry d;
    d.name = e.name;
    d.kind = e.directory ? ListingEntry::Kind::Directory : ListingEntry::Kind::File;
    if (!e.directory) {
        d.size = e.st.size;
    }
    d.modified = e.st.modified;
    d.permissions = permissionText(e.st.permissions);
    return d;
}

} // namespace

// Tests the nine bits from owner read (0400) downwards, with i % 3 choosing the letter: 0754 gives
// "rwxr-xr--".
std::string permissionText(unsigned mode) {
    std::string s = "---------";
    static constexpr char kLetters[] = "rwx";
    for (int i = 0; i < 9; ++i) {
        if (mode & (0400u >> i)) {
            s[static_cast<std::size_t>(i)] = kLetters[i % 3];
        }
    }
    // Runs after the loop because it has to see whether 'x' was set: 04755 gives "rwsr-xr-x",
    // while 04644 gives "rwSr--r--".
    const auto special = [&s](std::size_t at, bool set, char lower, char upper) {
        if (set) {
            s[at] = s[at] == 'x' ? lower : upper;
        }
    };
    special(2, mode & 04000, 's', 'S');
    special(5, mode & 02000, 's', 'S');
    special(8, mode & 01000, 't', 'T');
    return s;
}

// "*.*" is handled here because matchFrom would insist on a dot and reject "Makefile".
bool maskMatches(const std::string& mask, const std::string& name) {
    if (mask.empty() || mask == "*.*" || mask == "*") {
        return true;
    }
    return matchFrom(mask.c_str(), name.c_str());
}

// tm_year counts from 1900, so 2024 is 124 and prints as 24. The width of 8 is a minimum: a longer
// size widens the text and is not cut.
std::string localFileInfo(std::time_t modified, long long size) {
    std::tm tm{};
    ::localtime_r(&modified, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02u%02u%02u %02u%02u %8lld",
                  static_cast<unsigned>(tm.tm_year % 100), static_cast<unsigned>(tm.tm_mon + 1),
                  static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                  static_cast<unsigned>(tm.tm_min), size);
    return buf;
}

LocalLists readLocalDirectory(const std::string& directory, const std::string& mask, bool longDir) {
    LocalLists l;
    l.directory = directory;
    std::size_t longest = 0;
    for (const DirEntry& e : readEntries(directory)) {
        if (e.directory) {
            l.directories.push_back(e.name);
            l.directoryDetails.push_back(detailsOf(e));
            continue;
        }
        if (!maskMatches(mask, e.name)) {
            continue;
        }
        std::string entry = e.name;
        if (longDir) {
            // Pads short names so the details line up; longer names stay whole.
            if (entry.size() < 12) {
                entry.resize(12, ' ');
            }
            entry += "\t| ";
            entry += localFileInfo(static_cast<std::time_t>(e.st.modified),
                                   static_cast<long long>(e.st.size));
        }
        // Compares the finished entry, details included, in bytes. The index is taken before the
        // push, so it is the entry's own position, and the first of equally long entries wins.
        if (entry.size() > longest) {
            longest = entry.size();
            l.longestFileIndex = l.files.size();
        }
        l.files.push_back(std::move(entry));
        // Pushed together with the entry to keep both vectors index for index. The details hold
        // the plain name even when the entry has the long form.
        l.fileDetails.push_back(detailsOf(e));
    }
    return l;
}

namespace {

// "MM-DD-YY  h:mmc" of a time, in local time on a 12-hour clock (hour 0
// stays 0), 'a' before noon and 'p' from noon on.
std::string reportStamp(std::int64_t modified) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(modified);
    ::localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u-%02u-%02u  %2u:%02u%c",
                  static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                  static_cast<unsigned>(tm.tm_year % 100),
                  static_cast<unsigned>(tm.tm_hour > 12 ? tm.tm_hour - 12 : tm.tm_hour),
                  static_cast<unsigned>(tm.tm_min), tm.tm_hour < 12 ? 'a' : 'p');
    return buf;
}

void reportLine(std::string& out, const std::string& name, const std::uint64_t* size,
                std::int64_t modified) {
    char line[512];
    if (size) {
        std::snprintf(line, sizeof line, "%-20.20s %10lu %s\n", name.c_str(),
                      static_cast<unsigned long>(*size), reportStamp(modified).c_str());
    } else {
        std::snprintf(line, sizeof line, "%-20.20s <DIR>      %s\n", name.c_str(),
                      reportStamp(modified).c_str());
    }
    out += line;
}

std::string reportHeading(const std::string& directory) {
    char line[512];
    std::snprintf(line, sizeof line, " Directory of %s\n\n", directory.c_str());
    return line;
}

} // namespace

std::string localDirectoryReport(const std::string& directory, const std::string& mask) {
    std::string out = reportHeading(directory);
    const std::vector<DirEntry> entries = readEntries(directory);
    for (const DirEntry& e : entries) {
        if (e.directory) {
            reportLine(out, e.name, nullptr, e.st.modified);
        }
    }
    for (const DirEntry& e : entries) {
        if (e.directory || !maskMatches(mask, e.name)) {
            continue;
        }
        const std::uint64_t size = e.st.size;
        reportLine(out, lower(e.name), &size, e.st.modified);
    }
    return out;
}

std::string machineListingReport(const std::string& directory,
                                 const std::vector<ListingEntry>& entries) {
    std::string out = reportHeading(directory);
    for (const ListingEntry& e : entries) {
        if (e.kind == ListingEntry::Kind::Directory) {
            reportLine(out, e.name, nullptr, e.modified.value_or(0));
        }
    }
    for (const ListingEntry& e : entries) {
        if (e.kind != ListingEntry::Kind::Directory) {
            const std::uint64_t size = e.size.value_or(0);
            reportLine(out, e.name, &size, e.modified.value_or(0));
        }
    }
    return out;
}

namespace {

// Every report is a new file that the viewer may still be reading, so none is
// removed while the program runs; all of them go when it ends.
class ReportFiles {
public:
    ~ReportFiles() {
        for (const std::string& path : paths_) {
            platform::removeFile(path);
        }
    }
    void add(const std::string& path) { paths_.push_back(path); }

private:
    std::vector<std::string> paths_;
};

// Created at the first report; being static, it is destroyed at normal program exit, which removes
// the files.
ReportFiles& reportFiles() {
    static ReportFiles files;
    return files;
}

} // namespace

std::string writeDirectoryReport(const std::string& text) {
    const std::string path = platform::createTempFile("DSP");
    if (path.empty()) {
        return {};
    }
    reportFiles().add(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return {};
    }
    out << text;
    return out ? path : std::string();
}

std::string writeLocalDirectoryInfo(const std::string& directory, const std::string& mask) {
    return writeDirectoryReport(localDirectoryReport(directory, mask));
}

} // namespace orven
