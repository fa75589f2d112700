#include "ExtensionList.h"

#include "platform/core/ProfileFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orven {

namespace {

bool endsWithNoCase(std::string_view name, std::string_view tail) {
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
        if (piece.size() == kExtensionEntrySize) {
            flush();
        }
    }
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
    // Write beside the old file and rename, so a failure keeps the old list.
    const std::string tmp = path + ".new";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) {
            *error = std::strerror(errno);
        }
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        if (error) {
            *error = std::strerror(written ? errno : saved);
        }
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error) {
            *error = std::strerror(errno);
        }
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

int isAsciiFile(std::string_view name, const std::string& path) {
    if (const auto semi = name.find(';'); semi != std::string_view::npos) {
        name = name.substr(0, semi);
    }
    bool exists = false;
    const std::vector<std::string> entries = readExtensionList(path, &exists);
    if (!exists) {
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
