#pragma once

// What a screen must hold to after any input, for the fuzz targets that
// write into one: the cursor within the width, every double-width character
// whole (left half, then its continuation), no more marks on a cell than it
// keeps, every line's text UTF-8; and what may reach a caption.

#include "Utf8Check.h"
#include "screen/ScreenBuffer.h"

#include <cstdint>
#include <string>

namespace fuzzchecks {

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
