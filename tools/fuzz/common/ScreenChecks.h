#pragma once

// What a screen must hold to after any input, for the fuzz targets that
// write into one: the cursor within the width, every double-width character
// whole (left half, then its continuation), no more marks on a cell than it
// keeps, every line's text UTF-8; and what may reach a caption.

#include "screen/ScreenBuffer.h"

#include <cstdint>
#include <string>

namespace fuzzchecks {

// Whether s is well-formed UTF-8; for a caption also free of C0 and C1
// controls.
inline bool Utf8(const std::string& s, bool caption) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > s.size() || (caption && len == 1 && (c < 0x20 || c == 0x7F))) {
            return false;
        }
        std::uint32_t cp = len == 1 ? c : c & (0x3Fu >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (b & 0x3Fu);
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

// A scroll region's bounds are taken as a module sends them, so the row may
// pass the screen's last; the column never passes its width.
inline void CheckCursor(const talma::ScreenBuffer& screen) {
    if (screen.Cursor().row < 0 || screen.Cursor().column < 0 ||
        screen.Cursor().column > screen.Cols()) {
        __builtin_trap();
    }
}

inline void CheckScreen(const talma::ScreenBuffer& screen) {
    CheckCursor(screen);
    const int cols = screen.Cols();
    for (int r = 0; r < screen.Rows(); ++r) {
        const talma::ScreenBuffer::Line* line = screen.ScreenLine(r);
        if (line == nullptr) {
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            const std::uint32_t w = line->characters[c];
            if ((w & talma::Cell::Wide) &&
                (c + 1 >= cols || !(line->characters[c + 1] & talma::Cell::Continuation))) {
                __builtin_trap();
            }
            if ((w & talma::Cell::Continuation) &&
                (c == 0 || !(line->characters[c - 1] & talma::Cell::Wide))) {
                __builtin_trap();
            }
            char32_t marks[talma::Cell::MaxMarks + 1];
            if (line->MarksOf(c, marks) > talma::Cell::MaxMarks) {
                __builtin_trap();
            }
        }
        if (!Utf8(line->Text(0, cols), false)) {
            __builtin_trap();
        }
    }
}

} // namespace fuzzchecks
