/*
 * Checks the pure geometry of computeLayout against rectangles worked out by hand, with no window
 * involved. Each case builds a LayoutInput, mostly through input(), computes the layout and
 * compares chosen children through expectRects, plus the splitter, captions and frames where they
 * matter. The 600 x 400 normal layout is the reference: the buttons-on-top, reduced-unit and
 * splitter cases are easiest to read as differences from its numbers. The last tests cover extreme
 * sizes and the hit tests for splitter zones and the status frame. Tests share no state, so their
 * order is free.
 */
#include "shell/Layout.h"

#include <gtest/gtest.h>

using orven::computeLayout;
using orven::LayoutInput;
using orven::LayoutRect;
namespace child = orven::child;

namespace {

// One expected rectangle, keyed by the child's position in LayoutResult::children.
struct Expect {
    int index;
    LayoutRect r;
};

// Compares only the children listed, so a child left out of the list is not checked. The index is
// used directly as a subscript and must lie within children. EXPECT_EQ does not stop the loop, so
// one run reports all mismatches; the message carries the child index because the reported source
// line is the same for each of them.
void expectRects(const orven::LayoutResult& got, std::initializer_list<Expect> want) {
    for (const auto& e : want) {
        const LayoutRect& g = got.children[static_cast<std::size_t>(e.index)];
        EXPECT_EQ(g, e.r) << "child " << e.index << ": got " << g.x << "," << g.y << " " << g.w
                          << "x" << g.h;
    }
}

// Fixes the full-size units at 8 x 16, on which the expected numbers depend. A splitter position
// of 0 asks for the default one. equalPanes is not set here; a test that needs it sets it on the
// returned value.
LayoutInput input(int w, int h, bool alternate = false, bool onTop = false, int sx = 0,
                  int sy = 0) {
    return {w, h, 8, 16, sx, sy, alternate, onTop};
}

} // namespace

// 600 x 400 with 8 x 16 units: u(n) = 2n, v(n) = 2n, splitX 264, splitY 166,
// directory lists 100 high, file lists 142, button rows 24 high.
TEST(Layout, NormalByHand) {
    // 400 is exactly 25 units of 16, so the height is just large enough for the units to stay
    // unreduced.
    const auto r = computeLayout(input(600, 400));
    EXPECT_EQ(r.splitX, 264);
    EXPECT_EQ(r.splitY, 166);
    EXPECT_EQ(r.baseX, 8);
    EXPECT_EQ(r.baseY, 16);
    // Column buttons follow each other every 24 pixels, with 6 extra before the filter button:
    // entry 2 ends at 110 + 24 = 134, entry 3 starts at 140, and entry 9 at 140 + 6 * 24 = 284.
    // The seven bottom buttons are 600 / 7 = 85 wide; half of the 5 pixels left over gives the
    // start at x 2.
    expectRects(r, {
                       {child::LocalPath, {14, 36, 202, 16}},
                       {child::RemotePath, {272, 36, 312, 16}},
                       {child::LocalDirs, {14, 62, 146, 100}},
                       {child::LocalFiles, {14, 166, 146, 142}},
                       {child::RemoteDirs, {272, 62, 254, 100}},
                       {child::RemoteFiles, {272, 166, 254, 142}},
                       {child::LocalColumn + 0, {168, 62, 54, 24}},
                       {child::LocalColumn + 2, {168, 110, 54, 24}},
                       {child::LocalColumn + 3, {168, 140, 54, 24}}, // filter
                       {child::LocalColumn + 9, {168, 284, 54, 24}},
                       {child::RemoteColumn + 4, {534, 164, 54, 24}},
                       {child::ReceiveButton, {232, 164, 28, 24}},
                       {child::SendButton, {232, 212, 28, 24}},
                       {child::FirstRadio + 0, {150, 316, 78, 20}},
                       {child::FirstRadio + 1, {250, 316, 78, 20}},
                       {child::FirstRadio + 2, {350, 316, 78, 20}},
                       {child::SendCount, {20, 316, 76, 16}},
                       {child::RecvCount, {504, 316, 76, 16}},
                       {child::Status1, {20, 340, 546, 16}},
                       {child::Status2, {20, 356, 546, 16}},
                       {child::StatusScroll, {568, 340, 20, 32}},
                       {child::FirstBottom + 0, {2, 378, 85, 20}},
                       {child::FirstBottom + 6, {512, 378, 85, 20}},
                   });
    EXPECT_EQ(r.localCaption, (orven::LayoutPoint{14, 16}));
    EXPECT_EQ(r.remoteCaption, (orven::LayoutPoint{272, 16}));
    // Fatal on purpose: the frame rectangles below mean something only when this flag is set.
    ASSERT_TRUE(r.hasPaneFrames);
    EXPECT_EQ(r.localFrame, (LayoutRect{6, 12, 220, 300}));
    EXPECT_EQ(r.remoteFrame, (LayoutRect{264, 12, 328, 300}));
    EXPECT_EQ(r.statusFrame, (LayoutRect{15, 338, 578, 36}));
}

// The transfer button takes a slot in the middle of the row, so column entries from 4 on move one
// slot right: entry 3 is at 14 + 3 * 51 = 167, the button at 218, entry 4 at 269. The remote half
// repeats the local one 166 pixels lower.
TEST(Layout, AlternateByHand) {
    const auto r = computeLayout(input(600, 400, true));
    // Slots of 568 / 11 = 51 pixels from x 14; the transfer button in slot 4.
    expectRects(r, {
                       {child::LocalDirs, {14, 32, 160, 112}},
                       {child::LocalFiles, {182, 32, 408, 112}},
                       {child::RemoteDirs, {14, 198, 160, 112}},
                       {child::RemoteFiles, {182, 198, 408, 112}},
                       {child::LocalColumn + 0, {14, 148, 51, 20}},
                       {child::LocalColumn + 3, {167, 148, 51, 20}},
                       {child::SendButton, {218, 148, 51, 20}},
                       {child::LocalColumn + 4, {269, 148, 51, 20}},
                       {child::LocalColumn + 9, {524, 148, 51, 20}},
                       {child::ReceiveButton, {218, 314, 51, 20}},
                       {child::RemoteColumn + 9, {524, 314, 51, 20}},
                       {child::LocalPath, {120, 8, 396, 16}},
                       {child::RemotePath, {120, 174, 396, 16}},
                       {child::SendCount, {520, 8, 76, 16}},
                       {child::RecvCount, {520, 174, 76, 16}},
                       {child::FirstRadio + 0, {520, 338, 66, 16}},
                       {child::FirstRadio + 1, {520, 354, 66, 16}},
                       {child::FirstRadio + 2, {520, 410, 66, 16}},
                       {child::Status1, {20, 340, 466, 16}},
                       {child::StatusScroll, {488, 340, 20, 32}},
                       {child::FirstBottom + 3, {257, 378, 85, 20}},
                   });
    EXPECT_FALSE(r.hasPaneFrames);
    EXPECT_EQ(r.localCaption, (orven::LayoutPoint{14, 12}));
    EXPECT_EQ(r.remoteCaption, (orven::LayoutPoint{14, 178}));
    EXPECT_EQ(r.statusFrame, (LayoutRect{15, 338, 498, 36}));
    // "L 8" lies below the client area.
    EXPECT_GE(r.children[child::FirstRadio + 2].y, 400);
}

// The bottom row moves to y 1 and the rest goes down by offsetTop with its sizes unchanged: the
// local path from 36 to 60, splitY from 166 to 190, the first status line from 340 to 364.
TEST(Layout, ButtonsOnTopByHand) {
    const auto r = computeLayout(input(600, 400, false, true));
    EXPECT_EQ(r.offsetTop, 24);
    EXPECT_EQ(r.splitY, 190);
    expectRects(r, {
                       {child::LocalPath, {14, 60, 202, 16}},
                       {child::LocalDirs, {14, 86, 146, 100}},
                       {child::LocalFiles, {14, 190, 146, 142}},
                       {child::LocalColumn + 3, {168, 164, 54, 24}},
                       {child::FirstRadio + 1, {250, 340, 78, 20}},
                       {child::Status1, {20, 364, 546, 16}},
                       {child::Status2, {20, 380, 546, 16}},
                       {child::FirstBottom + 0, {2, 1, 85, 20}},
                       {child::FirstBottom + 6, {512, 1, 85, 20}},
                   });
    EXPECT_EQ(r.localCaption, (orven::LayoutPoint{14, 40}));
}

// Below 60 x 25 units the units shrink: 300 x 200 gives bx 5, by 8, so
// u(n) = 5n/4 and v(n) = n.
TEST(Layout, ReducedUnits) {
    const auto r = computeLayout(input(300, 200));
    EXPECT_EQ(r.baseX, 5);
    EXPECT_EQ(r.baseY, 8);
    EXPECT_EQ(r.splitX, 165);
    EXPECT_EQ(r.splitY, 83);
    // Integer division makes the order of operations visible. The path is 202 wide at full size;
    // scaling that directly gives 5 * 101 / 4 = 126, while 165 - 38, the splitter less a scaled
    // margin of 31 units, gives the expected 127.
    expectRects(r, {
                       {child::LocalPath, {8, 18, 127, 8}},
                       {child::LocalDirs, {8, 31, 92, 50}},
                       {child::LocalFiles, {8, 83, 92, 71}},
                       {child::LocalColumn + 1, {105, 43, 33, 12}},
                       {child::FirstBottom + 1, {45, 189, 42, 10}},
                   });
}

// The vertical limits are the top of the directory lists, 62, and the bottom of the file lists,
// 166 + 142 = 308. An out-of-range splitY goes to the nearer limit, but a splitX beyond the width
// drops to 1.
TEST(Layout, SplitterLimits) {
    struct Case {
        const char* name;
        int splitX, splitY;
        int wantX, wantY;
    } cases[] = {
        {"defaults", 0, 0, 264, 166},
        {"negative means default", -20, -5, 264, 166},
        {"splitX beyond the width becomes 1", 700, 0, 1, 166},
        {"splitX at the width stays", 600, 0, 600, 166},
        {"splitY above the lists is pulled down", 0, 10, 264, 62},
        {"splitY below the lists is pulled up", 0, 1000, 264, 308},
        {"splitY inside stays", 300, 200, 300, 200},
    };
    for (const auto& c : cases) {
        const auto r = computeLayout(input(600, 400, false, false, c.splitX, c.splitY));
        EXPECT_EQ(r.splitX, c.wantX) << c.name;
        EXPECT_EQ(r.splitY, c.wantY) << c.name;
    }
    // Released near the right edge the remote lists get no width.
    const auto r = computeLayout(input(600, 400, false, false, 590, 0));
    // The remote directory list ends at 264 + 254 = 518 wherever the splitter is, so 590 leaves
    // 518 - 590 = -72. Users of the layout have to cope with negative widths.
    EXPECT_LE(r.children[child::RemoteDirs].w, 0);
    // At x = 1 the remote pane starts at 1 + bx.
    const auto one = computeLayout(input(600, 400, false, false, 700, 0));
    EXPECT_EQ(one.children[child::RemotePath], (LayoutRect{9, 36, 575, 16}));
    EXPECT_EQ(one.children[child::RemoteDirs].w, 517);
}

// A new installation's window: the default splitter gives the local and the
// remote lists one width at every size, and a dragged splitter still counts.
TEST(Layout, EqualPanesSplitTheWidth) {
    for (int w : {600, 1066, 1600, 2559}) {
        LayoutInput in = input(w, 700);
        in.equalPanes = true;
        const auto r = computeLayout(in);
        // One pixel of difference is allowed because an odd width cannot be halved evenly.
        EXPECT_NEAR(r.children[child::LocalFiles].w, r.children[child::RemoteFiles].w, 1) << w;
        EXPECT_NEAR(r.children[child::LocalDirs].w, r.children[child::RemoteDirs].w, 1) << w;
        // Equality alone would also hold for two uselessly narrow lists, hence a lower bound.
        EXPECT_GE(r.children[child::LocalFiles].w, w / 3) << w;
    }
    LayoutInput dragged = input(1600, 700, false, false, 400);
    dragged.equalPanes = true;
    // equalPanes replaces only the default position; an explicit splitX is kept.
    EXPECT_EQ(computeLayout(dragged).splitX, 400);
}

TEST(Layout, TinyAndHugeSizesDoNotCrash) {
    // The sizes straddle 200 x 100, the floor used when units are reduced, and go past 32767, the
    // largest signed 16-bit value.
    for (int w : {0, 1, 2, 50, 199, 200, 201, 4000, 32767, 40000}) {
        for (int h : {0, 1, 99, 100, 101, 3000, 32767}) {
            for (bool alt : {false, true}) {
                for (bool top : {false, true}) {
                    const auto r = computeLayout({w, h, 8, 16, 0, 0, alt, top});
                    // Rectangles may degenerate at these sizes, but a unit of 0 would scale every
                    // distance to nothing.
                    EXPECT_GE(r.baseX, 1);
                    EXPECT_GE(r.baseY, 1);
                }
            }
        }
    }
    // A 1 x 1 window is treated as 200 x 100 when the units are worked out, which keeps them above
    // zero.
    const auto r = computeLayout(input(1, 1));
    EXPECT_EQ(r.baseX, 3); // 4 * 200 / 240
    EXPECT_EQ(r.baseY, 4); // 8 * 100 / 200
}

TEST(Layout, SplitterZonesAndStatusFrame) {
    // The vertical zone is lopsided: from 4 pixels left of the splitter to 1 pixel right of it.
    // The horizontal one still includes 4 pixels below its line and excludes 5 on either side.
    EXPECT_FALSE(orven::inVerticalSplitterZone(259, 264));
    EXPECT_TRUE(orven::inVerticalSplitterZone(260, 264));
    EXPECT_TRUE(orven::inVerticalSplitterZone(265, 264));
    EXPECT_FALSE(orven::inVerticalSplitterZone(266, 264));
    EXPECT_FALSE(orven::inHorizontalSplitterZone(161, 166));
    EXPECT_TRUE(orven::inHorizontalSplitterZone(170, 166));
    EXPECT_FALSE(orven::inHorizontalSplitterZone(171, 166));
    // The status frame of the normal layout; its far edges are 15 + 578 = 593 and 338 + 36 = 374,
    // and points on an edge count as outside.
    const LayoutRect f{15, 338, 578, 36};
    EXPECT_TRUE(orven::strictlyInside(f, 16, 339));
    EXPECT_FALSE(orven::strictlyInside(f, 15, 350));  // left edge
    EXPECT_FALSE(orven::strictlyInside(f, 593, 350)); // right edge
    EXPECT_FALSE(orven::strictlyInside(f, 100, 374)); // bottom edge
}
