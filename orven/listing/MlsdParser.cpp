#include "MlsdParser.h"

#include "control/FileFacts.h"

#include <cstdint>
#include <limits>

namespace orven {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool parseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        const unsigned d = static_cast<unsigned>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            return false; // does not fit: no size rather than a wrong one
        }
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// The type fact's value: the kind, and false for the entries not listed
// (the directory itself and its parent).
bool applyType(std::string_view value, ListingEntry& e) {
    if (equalsNoCase(value, "cdir") || equalsNoCase(value, "pdir")) {
        return false;
    }
    if (equalsNoCase(value, "dir")) {
        e.kind = ListingEntry::Kind::Directory;
    } else if (startsWithNoCase(value, "OS.unix=slink") ||
               startsWithNoCase(value, "OS.unix=symlink")) {
        e.kind = ListingEntry::Kind::Link;
        // Some servers add the target: "OS.unix=slink:/usr/lib".
        const std::size_t colon = value.find(':');
        if (colon != std::string_view::npos) {
            e.linkTarget = std::string(value.substr(colon + 1));
        }
    } else {
        // "file", and what this side cannot open as a folder either
        // (devices, sockets, server-specific kinds).
        e.kind = ListingEntry::Kind::File;
    }
    return true;
}

} // namespace

bool parseMlsdTime(std::string_view t, std::int64_t& seconds) {
    return parseFactTime(t, seconds, true);
}

bool parseMlsdLine(std::string_view line, ListingEntry& e) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // "facts SP name": the facts hold no blank, so the first blank ends
    // them; a line that starts with the blank has no facts at all.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    std::string_view facts = line.substr(0, blank);
    const std::string_view name = line.substr(blank + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
        name.find_first_not_of(' ') == std::string_view::npos) {
        return false;
    }
    e = ListingEntry();
    e.name = std::string(name);
    std::string_view unixMode, perm;
    while (!facts.empty()) {
        const std::size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            continue; // not a fact: nothing to learn from it
        }
        const std::string_view key = fact.substr(0, eq);
        const std::string_view value = fact.substr(eq + 1);
        if (value.size() > kMaxMlsdFactValue) {
            continue;
        }
        if (equalsNoCase(key, "type")) {
            if (!applyType(value, e)) {
                return false;
            }
        } else if (equalsNoCase(key, "size")) {
            std::uint64_t size = 0;
            if (parseDecimal(value, size)) {
                e.size = size;
            }
        } else if (equalsNoCase(key, "modify")) {
            std::int64_t t = 0;
            if (parseMlsdTime(value, t)) {
                e.modified = t;
            }
        } else if (equalsNoCase(key, "unix.mode")) {
            unixMode = value;
        } else if (equalsNoCase(key, "perm")) {
            perm = value;
        }
    }
    // The mode says more than the perm letters, which speak of what this
    // user may do rather than of the file.
    if (!unixMode.empty() && unixMode.find_first_not_of("01234567") == std::string_view::npos) {
        e.permissions = std::string(unixMode);
    } else {
        e.permissions = std::string(perm);
    }
    if (e.kind == ListingEntry::Kind::Directory) {
        e.size.reset(); // a folder's "size" is of its own blocks, not what it holds
    }
    return true;
}

std::vector<ListingEntry> parseMlsdListing(std::string_view text) {
    std::vector<ListingEntry> entries;
    entries.reserve(text.size() / 64);
    ListingEntry e;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (parseMlsdLine(line, e)) {
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

} // namespace orven
