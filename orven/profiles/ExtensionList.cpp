/*
 * Keeps a list of name endings in a text file and tests file names against it. Nothing is cached:
 * isAsciiFile reads the list again on every call, so an edit takes effect at the next test. A
 * missing file stands for ".TXT", while an existing empty one matches nothing.
 */
#include "ExtensionList.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/ProfileFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orven {

namespace {

bool endsWithNoCase(std::string_view name, std::string_view tail) {
    // The size test must come first, as the subtraction below would wrap for a shorter name.
    return name.size() >= tail.size() &&
           platform::equalsNoCase(name.substr(name.size() - tail.size()), tail);
}

} // namespace

std::vector<std::string> readExtensionList(const std::string& path, bool* exists) {
    std::vector<std::string> entries;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (exists) {
        *exists = f != nullptr;
    }
    if (!f) {
        return {".TXT"};
    }
    // Pieces of at most nine characters; a newline ends a piece early.
    std::string piece;
    auto flush = [&] {
        while (!piece.empty() && piece.back() == '\r') {
            piece.pop_back();
        }
        if (piece.size() > 1) {
            entries.push_back(piece);
        }
        piece.clear();
    };
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            flush();
            continue;
        }
        piece += static_cast<char>(c);
        // A line "ABCDEFGHIJKL" gives "ABCDEFGHI" and "JKL". After exactly nine characters the
        // newline finds an empty piece, which adds nothing.
        if (piece.size() == kExtensionEntrySize) {
            flush();
        }
    }
    // Takes in a last line that has no newline.
    flush();
    std::fclose(f);
    return entries;
}

bool writeExtensionList(const std::string& path, const std::vector<std::string>& entries,
                        std::string* error) {
    std::string data;
    for (const auto& e : entries) {
        if (e.size() > 1) {
            data += e;
            data += '\n';
        }
    }
    // Written beside the old file and renamed, so a failure keeps the old list.
    std::string why;
    if (!platform::replaceFileContents(path, data, why, 0666)) {
        if (error) {
            *error = why;
        }
        return false;
    }
    return true;
}

int isAsciiFile(std::string_view name, const std::string& path) {
    // "README.TXT;3" is tested as "README.TXT".
    if (const auto semi = name.find(';'); semi != std::string_view::npos) {
        name = name.substr(0, semi);
    }
    bool exists = false;
    const std::vector<std::string> entries = readExtensionList(path, &exists);
    if (!exists) {
        // The name must be longer than the ending, so a file called just ".TXT" gives 0 here,
        // though a listed ".TXT" would match it.
        return name.size() > 4 && endsWithNoCase(name, ".TXT") ? 1 : 0;
    }
    for (const auto& e : entries) {
        if (platform::equalsNoCase(name, e) ||
            (name.size() > e.size() && endsWithNoCase(name, e))) {
            return 1;
        }
    }
    return 0;
}

// An empty text matches the first entry, giving 0, or -1 when the list is empty.
int findEntryPrefix(const std::vector<std::string>& entries, std::string_view text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].size() >= text.size() &&
            platform::equalsNoCase(std::string_view(entries[i]).substr(0, text.size()), text)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace orven
