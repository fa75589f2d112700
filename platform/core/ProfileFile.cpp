#include "ProfileFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

struct Line {
    std::string text; // as in the file, without the line end
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

Line parseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    std::string_view t = trim(line.text);
    if (!t.empty() && t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Section;
            line.name = std::string(trim(t.substr(1, close - 1)));
            return line;
        }
    }
    if (!t.empty() && t.front() != ';') {
        const auto eq = t.find('=');
        if (eq != std::string_view::npos) {
            line.kind = Line::Key;
            line.name = std::string(trim(t.substr(0, eq)));
            line.value = std::string(trim(t.substr(eq + 1)));
        }
    }
    return line;
}

struct Document {
    std::vector<Line> lines;
    bool finalNewline = true;
};

bool readAll(const std::string& path, std::string& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
    }
    std::fclose(f);
    return true;
}

Document load(const std::string& path) {
    Document doc;
    std::string data;
    if (!readAll(path, data)) {
        return doc;
    }
    std::size_t start = 0;
    while (start < data.size()) {
        auto nl = data.find('\n', start);
        if (nl == std::string::npos) {
            doc.lines.push_back(parseLine(data.substr(start)));
            doc.finalNewline = false;
            break;
        }
        std::string text = data.substr(start, nl - start);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        doc.lines.push_back(parseLine(std::move(text)));
        start = nl + 1;
    }
    return doc;
}

// Index of the first line of the first section with this name, or -1.
long findSection(const Document& doc, std::string_view section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::Section && equalsNoCase(doc.lines[i].name, section)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// End (exclusive) of the section that starts at header index s.
std::size_t sectionEnd(const Document& doc, std::size_t s) {
    std::size_t i = s + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Section) {
        ++i;
    }
    return i;
}

const Line* findKey(const Document& doc, std::string_view section, std::string_view key) {
    const long s = findSection(doc, section);
    if (s < 0) {
        return nullptr;
    }
    const std::size_t end = sectionEnd(doc, static_cast<std::size_t>(s));
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::Key && equalsNoCase(doc.lines[i].name, key)) {
            return &doc.lines[i];
        }
    }
    return nullptr;
}

} // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

long leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX) {
            v = INT_MAX;
        }
    }
    return static_cast<long>(negative ? -v : v);
}

std::size_t ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def, std::string& out,
                                    std::size_t size) const {
    const Document doc = load(path_);
    const Line* line = findKey(doc, section, key);
    std::string_view v = line ? std::string_view(line->value) : def;
    const std::size_t limit = size == 0 ? 0 : size - 1;
    if (v.size() > limit) {
        v = v.substr(0, limit);
    }
    out.assign(v);
    return out.size();
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t size) const {
    std::string out;
    readString(section, key, def, out, size);
    return out;
}

int ProfileFile::readInt(std::string_view section, std::string_view key, int def) const {
    const Document doc = load(path_);
    const Line* line = findKey(doc, section, key);
    if (!line) {
        return def;
    }
    return static_cast<int>(leadingNumber(line->value));
}

bool ProfileFile::hasKey(std::string_view section, std::string_view key) const {
    return findKey(load(path_), section, key) != nullptr;
}

bool ProfileFile::hasSection(std::string_view section) const {
    return findSection(load(path_), section) >= 0;
}

std::vector<std::string> ProfileFile::sections() const {
    std::vector<std::string> names;
    for (const Line& l : load(path_).lines) {
        if (l.kind != Line::Section) {
            continue;
        }
        bool seen = false;
        for (const auto& n : names) {
            seen = seen || equalsNoCase(n, l.name);
        }
        if (!seen) {
            names.push_back(l.name);
        }
    }
    return names;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    const Document doc = load(path_);
    std::vector<std::string> names;
    const long s = findSection(doc, section);
    if (s < 0) {
        return names;
    }
    const std::size_t end = sectionEnd(doc, static_cast<std::size_t>(s));
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::Key) {
            names.push_back(doc.lines[i].name);
        }
    }
    return names;
}

namespace {

// Writes the document next to the file and renames it over the old one, so a
// crash leaves either the old file or the new one, never half of either.
bool save(const std::string& path, const Document& doc, std::string& error) {
    std::string data;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        data += doc.lines[i].text;
        if (i + 1 < doc.lines.size() || doc.finalNewline) {
            data += "\n";
        }
    }
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, mode);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(name.data());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    error.clear();
    return true;
}

} // namespace

bool ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    Document doc = load(path_);
    std::string text = std::string(key) + "=" + std::string(value);
    long s = findSection(doc, section);
    if (s < 0) {
        // A blank line before a new section, as the old writer did.
        if (!doc.lines.empty() && !trim(doc.lines.back().text).empty()) {
            doc.lines.push_back(parseLine(""));
        }
        doc.lines.push_back(parseLine("[" + std::string(section) + "]"));
        doc.lines.push_back(parseLine(text));
        doc.finalNewline = true;
        return save(path_, doc, error_);
    }
    const std::size_t end = sectionEnd(doc, static_cast<std::size_t>(s));
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::Key && equalsNoCase(doc.lines[i].name, key)) {
            doc.lines[i] = parseLine(std::string(doc.lines[i].name) + "=" + std::string(value));
            return save(path_, doc, error_);
        }
    }
    // After the section's last key, before any blank lines that close it.
    std::size_t at = end;
    while (at > static_cast<std::size_t>(s) + 1 && trim(doc.lines[at - 1].text).empty()) {
        --at;
    }
    doc.lines.insert(doc.lines.begin() + static_cast<long>(at), parseLine(text));
    if (at == doc.lines.size() - 1) {
        doc.finalNewline = true;
    }
    return save(path_, doc, error_);
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, long value) {
    return writeString(section, key, std::to_string(value));
}

bool ProfileFile::deleteKey(std::string_view section, std::string_view key) {
    Document doc = load(path_);
    bool changed = false;
    for (std::size_t i = 0; i < doc.lines.size();) {
        if (doc.lines[i].kind == Line::Section && equalsNoCase(doc.lines[i].name, section)) {
            const std::size_t end = sectionEnd(doc, i);
            for (std::size_t j = end; j-- > i + 1;) {
                if (doc.lines[j].kind == Line::Key && equalsNoCase(doc.lines[j].name, key)) {
                    doc.lines.erase(doc.lines.begin() + static_cast<long>(j));
                    changed = true;
                }
            }
            i = sectionEnd(doc, i);
        } else {
            ++i;
        }
    }
    if (!changed) {
        error_.clear();
        return true;
    }
    return save(path_, doc, error_);
}

bool ProfileFile::deleteSection(std::string_view section) {
    Document doc = load(path_);
    bool changed = false;
    for (std::size_t i = 0; i < doc.lines.size();) {
        if (doc.lines[i].kind == Line::Section && equalsNoCase(doc.lines[i].name, section)) {
            const std::size_t end = sectionEnd(doc, i);
            doc.lines.erase(doc.lines.begin() + static_cast<long>(i),
                            doc.lines.begin() + static_cast<long>(end));
            changed = true;
        } else {
            ++i;
        }
    }
    if (!changed) {
        error_.clear();
        return true;
    }
    return save(path_, doc, error_);
}

} // namespace platform
