#pragma once

// The geometry of the main window: where each of the 43 children goes, where
// the captions and frames are painted. A pure function of the client size,
// the dialog base units, the two splitters and the layout options; all
// arithmetic is in 16-bit integers with divisions truncated toward zero, as
// the window has always computed it.

#include "ChildTable.h"

#include <array>
#include <cstdint>

namespace orven {

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const LayoutRect&) const = default;
};

struct LayoutPoint {
    int x = 0, y = 0;
    bool operator==(const LayoutPoint&) const = default;
};

struct LayoutInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int baseX = 8; // dialog base units in pixels
    int baseY = 16;
    int splitX = 0; // 0: default
    int splitY = 0;
    bool alternate = false;    // LAYOUT
    bool buttonsOnTop = false; // BONTOP
    // The default vertical splitter gives both lists the same width instead
    // of the local pane its fixed 33 base units.
    bool equalPanes = false;
};

struct LayoutResult {
    std::array<LayoutRect, kChildCount> children{};
    // The units in force after the reduction for small windows.
    int baseX = 0, baseY = 0;
    // The splitters after defaults and limits (store them back).
    int splitX = 0, splitY = 0;
    int offsetTop = 0; // f: v(12) with the buttons on top, else 0
    LayoutPoint localCaption, remoteCaption;
    // Pane frames (normal layout only; hasPaneFrames false otherwise),
    // as left, top, right, bottom in w/h form.
    bool hasPaneFrames = false;
    LayoutRect localFrame, remoteFrame;
    // The frame around the status lines and their scroll bar.
    LayoutRect statusFrame;
};

LayoutResult computeLayout(const LayoutInput& in);

// The 3-pixel bars the splitter drags invert, and the zones that start them
// (normal layout only).
bool inVerticalSplitterZone(int x, int splitX);
bool inHorizontalSplitterZone(int y, int splitY);

// Strictly inside the status frame (its edges do not count).
bool strictlyInside(const LayoutRect& r, int x, int y);

} // namespace orven
