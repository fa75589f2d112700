#include "LocalName.h"

#include "ui/OrvenUi.h"

#include <cstdio>

namespace orven {

namespace {

// Type 6029 lists names with blanks inside: trailing blanks go, leading
// blanks are skipped and every run of blanks becomes one.
std::string singleBlanks(std::string_view name) {
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    while (!name.empty() && name.front() == ' ') {
        name.remove_prefix(1);
    }
    std::string out;
    for (char c : name) {
        if (c == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        }
        out += c;
    }
    return out;
}

constexpr std::size_t kNameMax = 255; // bytes in one name on the local disk

// text cut to at most size bytes, not inside a UTF-8 sequence.
std::string fitted(std::string text, std::size_t size) {
    if (text.size() > size) {
        std::size_t cut = size;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

// The remote name as the local name: only what the local disk or a program
// started on the file could take amiss is changed.
std::string safeName(std::string_view p) {
    if (p == "." || p == "..") {
        return {};
    }
    std::string out;
    for (const char c : p) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7F ? '_' : c;
    }
    if (!out.empty() && out.front() == '-') {
        out.front() = '_';
    }
    return fitted(std::move(out), kNameMax);
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            lo = c == 0xE0 ? 0xA0 : lo;
            hi = c == 0xED ? 0x9F : hi;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            lo = c == 0xF0 ? 0x90 : lo;
            hi = c == 0xF4 ? 0x8F : hi;
        } else {
            return false;
        }
        if (s.size() - i <= n) {
            return false;
        }
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) {
            return false;
        }
        for (std::size_t k = 2; k <= n; ++k) {
            if (!isContinuation(s[i + k])) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

// A name's base and extension (at the last dot, none for a leading one),
// for RECU's numbered names.
void splitExtension(const std::string& name, std::string& base, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

} // namespace

std::string numberedName(const std::string& name,
                         const std::function<bool(const std::string&)>& exists) {
    std::string base, ext;
    splitExtension(name, base, ext);
    for (unsigned n = 1;; ++n) {
        std::string candidate = base + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        if (!exists || !exists(candidate)) {
            return candidate;
        }
    }
}

std::string makeLocalName(std::string_view remoteName, const LocalNameRules& rules) {
    remoteName = remoteName.substr(0, remoteName.find('\0'));
    std::string name = rules.hostType == 6029 ? singleBlanks(remoteName) : std::string(remoteName);

    // Whichever separator comes last: a name from a listing must not lead
    // into another directory ("a\\b/c" would otherwise give "b/c").
    const std::size_t cut = name.find_last_of("\\/");
    std::string_view p(name);
    if (cut != std::string::npos) {
        p.remove_prefix(cut + 1);
    }
    if (!rules.dosNames) {
        std::string result = safeName(p);
        if (result.empty()) {
            result = "aaremote";
        }
        if (rules.receiveUnique && rules.exists) {
            std::string base, ext;
            splitExtension(result, base, ext);
            for (unsigned counter = 0; counter < 99 && rules.exists(result); ++counter) {
                logMessagef("[recvuniq] %s - %s - %s", base.c_str(), ext.c_str(), result.c_str());
                char buf[32];
                std::snprintf(buf, sizeof buf, "%03u", counter);
                // The counter must not make the name longer than the disk
                // takes: the base gives way.
                const std::string tail = ext.empty() ? std::string(".") + buf : buf + ("." + ext);
                result = fitted(base, kNameMax > tail.size() ? kNameMax - tail.size() : 0) + tail;
                if (result.size() > kNameMax) {
                    result = fitted(result, kNameMax);
                }
            }
        }
        return result;
    }
    while (!p.empty() && p.front() == '.') {
        p.remove_prefix(1);
    }

    // A UTF-8 name counts its characters, so none is cut in two; other
    // names count bytes, as they always did.
    const bool utf8 = isUtf8(p);
    const auto counts = [utf8](char c) { return !utf8 || !isContinuation(c); };
    std::string base;
    std::size_t stop = 0, baseChars = 0;
    while (stop < p.size() && p[stop] != '.' && p[stop] != ' ' &&
           (baseChars < 8 || !counts(p[stop]))) {
        baseChars += counts(p[stop]);
        base += p[stop] == ':' ? '_' : p[stop];
        ++stop;
    }

    std::size_t from = p.find('.', stop);
    if (from == std::string_view::npos) {
        from = p.find(' ', stop);
    }
    if (from == std::string_view::npos) {
        from = stop;
    }
    while (from < p.size() && (p[from] == '.' || p[from] == ' ')) {
        ++from;
    }
    std::string ext;
    std::size_t extChars = 0;
    while (from < p.size() && p[from] != '.' && p[from] != ' ' && p[from] != ';' &&
           (extChars < 3 || !counts(p[from]))) {
        extChars += counts(p[from]);
        ext += p[from++];
    }

    // The short form is made safe the same way: no control characters, and
    // no leading "-" that a program started on the file would take for an
    // option.
    base = safeName(base);
    for (char& c : ext) {
        const auto u = static_cast<unsigned char>(c);
        c = u < 0x20 || u == 0x7F ? '_' : c;
    }
    std::string result = ext.empty() ? base : base + "." + ext;
    if (result.empty()) {
        result = "aaremote";
    }

    if (rules.receiveUnique && rules.exists) {
        for (unsigned counter = 0; counter < 99 && rules.exists(result); ++counter) {
            logMessagef("[recvuniq] %s - %s - %s", base.c_str(), ext.c_str(), result.c_str());
            char number[8];
            std::snprintf(number, sizeof number, "%03u", counter);
            if (ext.empty()) {
                result = base + "." + number;
            } else {
                // The counter takes the base's last three places: five
                // characters are kept, counted as the base was.
                std::size_t cut = 0, chars = 0;
                while (cut < base.size() && (chars < 5 || !counts(base[cut]))) {
                    chars += counts(base[cut]);
                    ++cut;
                }
                result = base.substr(0, cut) + number + "." + ext;
            }
        }
    }
    return result;
}

} // namespace orven
