/*
 * Feeds single emulation blocks to the interpreter and reads the outcome from the screen buffer
 * behind it. The helpers build the blocks as a module would fill them: two 16-bit arguments,
 * counted text, or a colour split over both arguments. Blocks take effect at once and leave their
 * state behind, so within a test each step starts from the cursor, tab stops and lines of the
 * steps before it. Positions in blocks count from 1, those read from the screen from 0.
 */
#include "emulation/BlockInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace talma {
namespace {

EmulationBlock Args(int kind, int a = 0, int b = 0) {
    EmulationBlock blk{};
    EmulationBlockSetArgs(&blk, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(a),
                          static_cast<std::uint16_t>(b));
    return blk;
}

EmulationBlock Text(int kind, const std::string& s, int count = -1) {
    EmulationBlock blk{};
    blk.kind = static_cast<std::uint16_t>(kind);
    // The count can be given apart from the text, so that a block can claim more than it holds.
    // The copy is bounded separately, and the rest of the data stays zero.
    blk.count = static_cast<std::uint16_t>(count < 0 ? s.size() : count);
    std::memcpy(blk.data, s.data(), std::min<std::size_t>(s.size(), EMULATION_BLOCK_TEXT_MAX));
    return blk;
}

EmulationBlock Color(int kind, std::uint32_t c) {
    // A colour is wider than one argument: the low 16 bits go into the first and the rest into the
    // second.
    return Args(kind, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16));
}

struct Recorder : ReplyTarget {
    std::string sent;
    void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
};

struct Fixture : ::testing::Test {
    // The screen has to stand before the interpreter, since members are built in the order of
    // declaration and the interpreter is given the screen.
    ScreenBuffer screen{80, 24};
    BlockInterpreter in{screen};
    void Apply(const EmulationBlock& b) { in.Apply(b); }
    std::string Row(int r) {
        const ScreenBuffer::Line* l = screen.ScreenLine(r);
        if (!l) {
            return "<absent>";
        }
        std::string t = l->Bytes(0, 80);
        // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole text goes. An empty result thus means a blank line, while a line the buffer does
        // not hold reads as "<absent>".
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
};

TEST_F(Fixture, CursorPositionIsOneBasedAndClamped) {
    struct Case {
        int row, col, expectRow, expectCol;
    };
    // 0 and 1 both mean the first row or column; 500 stops at the last, 23 and 79.
    for (const Case c : {Case{0, 0, 0, 0}, Case{1, 1, 0, 0}, Case{500, 500, 23, 79},
                         Case{5, 10, 4, 9}, Case{24, 80, 23, 79}}) {
        Apply(Args(EMULATION_CURSOR_POSITION, c.row, c.col));
        EXPECT_EQ(screen.Cursor().row, c.expectRow) << c.row;
        EXPECT_EQ(screen.Cursor().column, c.expectCol) << c.col;
    }
}

TEST_F(Fixture, ScrollRegionOneBased) {
    for (auto [a, b] : {std::pair{0, 0}, std::pair{1, 1}}) {
        // A smaller region is set first each time; otherwise a reset that did nothing would go
        // unnoticed.
        Apply(Args(EMULATION_SCROLL_REGION, 5, 10));
        EXPECT_EQ(screen.RegionTop(), 4);
        Apply(Args(EMULATION_SCROLL_REGION, a, b));
        EXPECT_EQ(screen.RegionTop(), 0) << a;
        EXPECT_EQ(screen.RegionBottom(), 23) << a;
    }
    Apply(Args(EMULATION_SCROLL_REGION, 3, 12));
    EXPECT_EQ(screen.RegionTop(), 2);
    EXPECT_EQ(screen.RegionBottom(), 11);
}

TEST_F(Fixture, AttributeOrsAndResets) {
    Apply(Args(EMULATION_ATTRIBUTE, 2));
    Apply(Args(EMULATION_ATTRIBUTE, 1));
    EXPECT_EQ(screen.Attribute(), 3);
    // 0x110 is cut to 0x10 and joined to the 3 already set, which gives 0x13.
    Apply(Args(EMULATION_ATTRIBUTE, 0x110)); // only the low byte counts
    EXPECT_EQ(screen.Attribute(), 0x13);
    Apply(Args(EMULATION_ATTRIBUTE, 0));
    EXPECT_EQ(screen.Attribute(), 0);
}

TEST_F(Fixture, SendToHostNeedsAReplyTarget) {
    // Without a target the reply is lost, not kept: the target set afterwards receives only the
    // second text.
    Apply(Text(EMULATION_SEND_TO_HOST, "dropped"));
    Recorder r;
    in.SetReplyTarget(&r);
    Apply(Text(EMULATION_SEND_TO_HOST, "\x1b[?1;2c"));
    EXPECT_EQ(r.sent, "\x1b[?1;2c");
}

TEST_F(Fixture, TextIsWrittenAndOverlongCountsAreCut) {
    Apply(Text(EMULATION_TEXT, "hello"));
    EXPECT_EQ(Row(0), "hello");
    EXPECT_EQ(screen.Cursor().column, 5);
    Apply(Args(EMULATION_CARRIAGE_RETURN));
    Apply(Args(EMULATION_LINE_FEED));
    Apply(Text(EMULATION_TEXT, std::string(1021, 'z'), 60000));
    // 1021 characters from row 1: twelve full rows and 61 more.
    EXPECT_EQ(screen.Cursor().row, 1 + 12);
    EXPECT_EQ(screen.Cursor().column, 61);
    Recorder r;
    in.SetReplyTarget(&r);
    // The count of 5000 is cut to the 1021 bytes a block can hold, not to the three letters: the
    // zero bytes behind them are sent too.
    Apply(Text(EMULATION_SEND_TO_HOST, "abc", 5000));
    EXPECT_EQ(r.sent.size(), 1021u);
}

TEST_F(Fixture, MovesAndEditsByKind) {
    Apply(Args(EMULATION_CURSOR_POSITION, 10, 10));
    // The position 10, 10 is row 9, so three up is row 6. The next block shows that a count of 0
    // moves by one.
    Apply(Args(EMULATION_CURSOR_UP, 3, 0));
    EXPECT_EQ(screen.Cursor().row, 6);
    Apply(Args(EMULATION_CURSOR_DOWN, 0, 0));
    EXPECT_EQ(screen.Cursor().row, 7);
    Apply(Args(EMULATION_CURSOR_RIGHT, 5));
    EXPECT_EQ(screen.Cursor().column, 14);
    Apply(Args(EMULATION_CURSOR_LEFT, 20));
    EXPECT_EQ(screen.Cursor().column, 0);
    Apply(Args(EMULATION_TAB));
    EXPECT_EQ(screen.Cursor().column, 8);
    Apply(Args(EMULATION_SAVE_CURSOR));
    Apply(Args(EMULATION_CURSOR_POSITION, 1, 1));
    Apply(Args(EMULATION_RESTORE_CURSOR));
    EXPECT_EQ(screen.Cursor().row, 7);
    EXPECT_EQ(screen.Cursor().column, 8);
    Apply(Text(EMULATION_TEXT, "abc"));
    Apply(Args(EMULATION_BACKSPACE));
    // "abc" fills columns 8 to 10 and leaves the cursor at 11. The plain backspace goes to 10 and
    // removes nothing; this one goes to 9 and blanks the b there.
    Apply(Args(EMULATION_DESTRUCTIVE_BACKSPACE));
    EXPECT_EQ(Row(7), "        a c");
    Apply(Args(EMULATION_ERASE_TO_CURSOR));
    EXPECT_EQ(Row(7), "          c");
    Apply(Args(EMULATION_ERASE_TO_END_OF_LINE));
    EXPECT_EQ(Row(7), "");
    // The argument does not choose the line: the cursor's own row goes, and the buffer no longer
    // holds it, whereas the erase before left a blank line.
    Apply(Args(EMULATION_ERASE_LINE, 99));
    EXPECT_EQ(Row(7), "<absent>");
    // Position 9 is column 8, where the first tab stopped. With that stop gone, a tab from column
    // 0 runs on to 16.
    Apply(Args(EMULATION_CURSOR_POSITION, 8, 9));
    Apply(Args(EMULATION_CLEAR_TAB_STOP));
    Apply(Args(EMULATION_CURSOR_POSITION, 8, 1));
    Apply(Args(EMULATION_TAB));
    EXPECT_EQ(screen.Cursor().column, 16);
    Apply(Args(EMULATION_CLEAR_ALL_TAB_STOPS));
    Apply(Args(EMULATION_CURSOR_POSITION, 8, 4));
    Apply(Args(EMULATION_SET_TAB_STOP));
    Apply(Args(EMULATION_CURSOR_POSITION, 8, 1));
    Apply(Args(EMULATION_TAB));
    EXPECT_EQ(screen.Cursor().column, 3);
}

TEST_F(Fixture, ScrollFlagsOfUpAndDown) {
    Apply(Text(EMULATION_TEXT, "top"));
    Apply(Args(EMULATION_CURSOR_POSITION, 1, 1));
    Apply(Args(EMULATION_CURSOR_UP, 1, 1)); // scrolls down at the top
    EXPECT_EQ(Row(1), "top");
    Apply(Args(EMULATION_CURSOR_POSITION, 24, 1));
    // The origin counts the lines that have left at the top, so two scrolls make it 2.
    Apply(Args(EMULATION_CURSOR_DOWN, 2, 1)); // two scrolls up at the bottom
    EXPECT_EQ(screen.Origin(), 2);
    Apply(Args(EMULATION_CURSOR_DOWN, 2, 0)); // no flag: stays
    EXPECT_EQ(screen.Origin(), 2);
}

TEST_F(Fixture, ErasesLinesAndScreen) {
    for (int r = 1; r <= 5; ++r) {
        Apply(Args(EMULATION_CURSOR_POSITION, r, 1));
        Apply(Text(EMULATION_TEXT, "line" + std::to_string(r)));
    }
    Apply(Args(EMULATION_CURSOR_POSITION, 2, 1));
    // The inserted line pushes "line2" from row 1 to row 2. Deleting two lines then takes the
    // blank one and "line2", which brings "line3" up to row 1 and "line4" to row 2.
    Apply(Args(EMULATION_INSERT_LINES, 1));
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "line2");
    Apply(Args(EMULATION_DELETE_LINES, 2));
    EXPECT_EQ(Row(1), "line3");
    Apply(Args(EMULATION_CURSOR_POSITION, 3, 3));
    // The cursor is at row 2, column 2. The rows above go entirely, and in its own row only
    // columns 0 and 1 are blanked: the n under the cursor stays.
    Apply(Args(EMULATION_ERASE_FROM_START_OF_SCREEN));
    EXPECT_EQ(Row(0), "<absent>");
    EXPECT_EQ(Row(2), "  ne4");
    Apply(Args(EMULATION_ERASE_TO_END_OF_SCREEN));
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(Row(3), "<absent>");
    Apply(Args(EMULATION_CLEAR_SCREEN));
    // Clearing scrolls a full screen of 24 lines away rather than wiping them in place, so the
    // origin moves from 0 to 24.
    EXPECT_EQ(screen.Origin(), 24);
}

TEST_F(Fixture, ColoursAndTheDefaultColour) {
    Apply(Color(EMULATION_FOREGROUND, MakeColorRef(1, 2, 3)));
    Apply(Color(EMULATION_BACKGROUND, MakeColorRef(4, 5, 6)));
    EXPECT_EQ(screen.CurrentColors().foreground, MakeColorRef(1, 2, 3));
    EXPECT_EQ(screen.CurrentColors().background, MakeColorRef(4, 5, 6));
    Apply(Color(EMULATION_FOREGROUND, EMULATION_DEFAULT_COLOR));
    Apply(Color(EMULATION_BACKGROUND, EMULATION_DEFAULT_COLOR));
    EXPECT_EQ(screen.CurrentColors(), screen.DefaultColors());
}

TEST_F(Fixture, UnknownKindsAreIgnored) {
    Apply(Text(EMULATION_TEXT, "keep"));
    for (int kind : {2, 12, 15, 24, 35, 50, 68, 159, 161, 0xFFFF}) {
        // Both arguments are at their maximum, so that a kind wrongly taken for a move or an erase
        // would shift the cursor or lose the text.
        Apply(Args(kind, 0xFFFF, 0xFFFF));
    }
    EXPECT_EQ(Row(0), "keep");
    EXPECT_EQ(screen.Cursor().column, 4);
    EXPECT_EQ(screen.Cursor().row, 0);
}

} // namespace
} // namespace talma
