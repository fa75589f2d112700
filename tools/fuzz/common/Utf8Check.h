#pragma once

// Whether text is well-formed UTF-8, for the fuzz targets and the module
// tests that check what a module hands out as text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzchecks {

// Whether the n bytes at p are well-formed UTF-8; for a caption also free of
// C0 and C1 controls.
inline bool Utf8(const std::uint8_t* p, std::size_t n, bool caption = false) {
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t c = p[i];
        const std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > n || (caption && len == 1 && (c < 0x20 || c == 0x7F))) {
            return false;
        }
        std::uint32_t cp = len == 1 ? c : c & (0x3Fu >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (p[i + k] & 0x3Fu);
        }
        static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ||
            (caption && cp >= 0x80 && cp < 0xA0)) {
            return false;
        }
        i += len;
    }
    return true;
}

inline bool Utf8(const std::string& s, bool caption) {
    return Utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), caption);
}

} // namespace fuzzchecks
