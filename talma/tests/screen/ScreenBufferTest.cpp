/*
 * Drives a terminal screen model, and a mouse report encoder beside it, through their public calls
 * and checks the resulting state. Text goes in through Write or PutChars, and the cells come back
 * as trimmed strings by screen row (RowText) or by ring slot (SlotText), next to the cursor,
 * origin, view and dirty ranges. The screen is a window of rows at Origin() in a ring of lines,
 * with one spare row below it and the scroll-back before it. Tests build their own buffers, so
 * they share no state and run in any order.
 */
#include "screen/ScreenBuffer.h"

#include "screen/MouseReport.h"

#include <gtest/gtest.h>

#include <string>

namespace talma {
namespace {

// The pointer borrows the string's storage. Given a temporary, as in PutChars(-1, 0, Bytes("x"),
// 1), it stays valid only until the end of that full expression, so don't store it.
const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Row r of the screen as text (absent lines read as "<absent>").
std::string RowText(const ScreenBuffer& s, int r) {
    const ScreenBuffer::Line* l = s.ScreenLine(r);
    if (!l) {
        return "<absent>";
    }
    std::string t = l->Bytes(0, s.Cols());
    // For a line of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes.
    // A blank line thus reads as "", distinct from "<absent>", while trailing spaces that were
    // written can't be told from untouched cells.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

// Takes a ring slot instead of a screen row, so it also reaches lines above the screen. Callers
// pass Origin() - k, which may be negative: slot -1 is the one just above a screen whose origin is
// 0.
std::string SlotText(const ScreenBuffer& s, long slot) {
    const ScreenBuffer::Line* l = s.LineAt(slot);
    if (!l) {
        return "<absent>";
    }
    std::string t = l->Bytes(0, s.Cols());
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

// Don't call this with an empty text as a no-op: it would pass a count of 0, which
// CountZeroMovesByOne expects to advance the cursor.
void Write(ScreenBuffer& s, const std::string& text) {
    s.WriteText(Bytes(text), static_cast<int>(text.size()));
}

TEST(ScreenBuffer, WrapIndexReducesAnyLineNumber) {
    const ScreenBuffer s;
    // Negative numbers must count back from the end of the 2000 slots, where the plain % operator
    // would leave them negative. So -2001 + 2 * 2000 = 1999, and 4123 - 2 * 2000 = 123.
    EXPECT_EQ(s.WrapIndex(-1), 1999);
    EXPECT_EQ(s.WrapIndex(2000), 0);
    EXPECT_EQ(s.WrapIndex(-2001), 1999);
    EXPECT_EQ(s.WrapIndex(4123), 123);
}

TEST(ScreenBuffer, WriteTextWrapsAtTheLastColumn) {
    struct Case {
        int length;
        int cursorRow;
        int cursorCol;
        int firstRowLength;
        int secondRowLength;
    };
    // A second length of -1 stands for a row that has no line yet. With 160, the 81st character
    // wraps to row 1 and the 160th fills it, leaving the cursor at column 80 again without a
    // second wrap.
    const Case cases[] = {
        {100, 1, 20, 80, 20}, // a line feed after 80, 20 on the next row
        {80, 0, 80, 80, -1},  // all on one row, cursor one past the end
        {79, 0, 79, 79, -1},
        {160, 1, 80, 80, 80},
    };
    for (const Case& c : cases) {
        ScreenBuffer s(80, 24);
        Write(s, std::string(c.length, 'x'));
        EXPECT_EQ(s.Cursor().row, c.cursorRow) << c.length;
        EXPECT_EQ(s.Cursor().column, c.cursorCol) << c.length;
        EXPECT_EQ(RowText(s, 0), std::string(c.firstRowLength, 'x')) << c.length;
        // For 80 characters this must be "<absent>" and not "": the wrap waits for the next
        // character, so filling a row must not yet create the one below.
        EXPECT_EQ(RowText(s, 1),
                  c.secondRowLength < 0 ? "<absent>" : std::string(c.secondRowLength, 'x'))
            << c.length;
    }
}

TEST(ScreenBuffer, CharacterAfterAFullRowGoesToTheNextRow) {
    ScreenBuffer s(80, 24);
    Write(s, std::string(80, 'a'));
    // A separate call, so the pending wrap has to survive between writes and not just within one
    // text.
    Write(s, "b");
    EXPECT_EQ(RowText(s, 1), "b");
    EXPECT_EQ(s.Cursor().column, 1);
}

// The wrap pending after a full line: every way the cursor moves keeps it
// in step with the column, and an erase asked to may start on the last cell.
TEST(ScreenBuffer, PendingWrapFollowsEveryCursorMove) {
    ScreenBuffer s(10, 4);
    Write(s, "0123456789");
    EXPECT_TRUE(s.WrapPending());
    EXPECT_EQ(s.Cursor().column, 10);
    // The cursor stands at column 10, past the last cell, so a plain erase finds nothing to blank.
    // With true, the next erase starts at column 9 and removes the "9".
    s.EraseToEndOfLine();
    EXPECT_EQ(RowText(s, 0), "0123456789");
    s.EraseToEndOfLine(true);
    EXPECT_EQ(RowText(s, 0), "012345678");
    s.CarriageReturn();
    EXPECT_FALSE(s.WrapPending());
    // The wrap is pending at column 10 however it was reached: here a move right cut at the edge
    // sets it, with no character written.
    s.CursorRight(50);
    EXPECT_TRUE(s.WrapPending());
    s.CursorLeft(1);
    EXPECT_FALSE(s.WrapPending());
    EXPECT_EQ(s.Cursor().column, 9);
    // The column comes first, then the row: 200 becomes 10, one past the last cell, and 50 becomes
    // 3, the last row.
    s.SetCursor(200, 50); // kept on the screen, the wrap pending
    EXPECT_EQ(s.Cursor().column, 10);
    EXPECT_EQ(s.Cursor().row, 3);
    EXPECT_TRUE(s.WrapPending());
    // Narrowing to 8 columns pulls the cursor from 10 to 8, which is again one past the end, so
    // the wrap stays pending.
    s.SetSize(8, 4);
    EXPECT_EQ(s.Cursor().column, 8);
    EXPECT_TRUE(s.WrapPending());
    s.ClearScreen();
    EXPECT_FALSE(s.WrapPending());
}

TEST(ScreenBuffer, CountZeroMovesByOne) {
    ScreenBuffer s(80, 24);
    s.SetCursor(10, 10);
    // A count of 0 acts as 1. The empty string still has its terminating zero byte behind the
    // pointer, so one byte can be read.
    s.WriteText(Bytes(""), 0);
    EXPECT_EQ(s.Cursor().column, 11);
    s.CursorRight(0);
    EXPECT_EQ(s.Cursor().column, 12);
    s.CursorLeft(0);
    EXPECT_EQ(s.Cursor().column, 11);
    s.CursorUp(0, false);
    EXPECT_EQ(s.Cursor().row, 9);
    s.CursorDown(0, false);
    EXPECT_EQ(s.Cursor().row, 10);
}

TEST(ScreenBuffer, CursorMovesAreClamped) {
    ScreenBuffer s(80, 24);
    s.SetCursor(5, 5);
    s.CursorLeft(100);
    EXPECT_EQ(s.Cursor().column, 0);
    // The right limit is 80 and not 79, because the column past the last cell is a valid cursor
    // position. Row limits are 0 and 23.
    s.CursorRight(500);
    EXPECT_EQ(s.Cursor().column, 80);
    s.CursorUp(100, false);
    EXPECT_EQ(s.Cursor().row, 0);
    s.CursorDown(100, false);
    EXPECT_EQ(s.Cursor().row, 23);
    // With false as the second argument, a move past the bottom edge stops there. An origin still
    // at 0 shows that it did not scroll.
    EXPECT_EQ(s.Origin(), 0);
}

TEST(ScreenBuffer, PutCharsIgnoresPositionsOffTheScreen) {
    ScreenBuffer s(80, 24);
    s.PutChars(-1, 0, Bytes("x"), 1);
    // Column 80 is a legal cursor position, so 81 is the first one beyond it. Likewise row 24 is
    // the spare row, and 25 lies below that.
    s.PutChars(81, 0, Bytes("x"), 1);
    s.PutChars(0, 25, Bytes("x"), 1);
    s.PutChars(0, -1, Bytes("x"), 1);
    // Runs through row 24 to take in the spare. Expecting "<absent>" is stricter than expecting
    // blanks: a rejected call must not even create a line.
    for (int r = 0; r <= 24; ++r) {
        EXPECT_EQ(RowText(s, r), "<absent>");
    }
    // "a" and "b" land in columns 78 and 79, and "cd" is dropped. Unlike WriteText, PutChars does
    // not carry the rest to the next row.
    s.PutChars(78, 0, Bytes("abcd"), 4); // cut at the last column
    EXPECT_EQ(RowText(s, 0), std::string(78, ' ') + "ab");
}

TEST(ScreenBuffer, CellsTakeCurrentColoursAndAttribute) {
    ScreenBuffer s(80, 24);
    s.SetForeground(MakeColorRef(255, 0, 0));
    s.SetBackground(MakeColorRef(0, 0, 255));
    s.SetAttribute(AttrBold | AttrUnderline);
    Write(s, "hi");
    const ScreenBuffer::Line* l = s.ScreenLine(0);
    // Stops the test on a null line, since the checks below dereference it.
    ASSERT_TRUE(l);
    EXPECT_EQ(l->colors[1].foreground, MakeColorRef(255, 0, 0));
    EXPECT_EQ(l->colors[1].background, MakeColorRef(0, 0, 255));
    EXPECT_EQ(l->attributes[1], AttrBold | AttrUnderline);
    // The rest of a new line has the defaults.
    EXPECT_EQ(l->colors[2], s.DefaultColors());
    EXPECT_EQ(l->attributes[2], 0);
}

TEST(ScreenBuffer, RegionScrollDropsTheTopLineAndKeepsTheScrollBack) {
    ScreenBuffer s(80, 24);
    for (int r = 0; r < 24; ++r) {
        s.SetCursor(0, r);
        Write(s, "row" + std::to_string(r));
    }
    // Both bounds are inclusive and zero-based, so the region is rows 4 to 9. A line feed on row 9
    // drops "row4", moves rows 5 to 9 up by one and blanks row 9, leaving the rows outside alone.
    s.SetScrollRegion(4, 9);
    s.SetCursor(0, 9);
    s.LineFeed();
    EXPECT_EQ(s.Origin(), 0);
    EXPECT_EQ(s.Cursor().row, 9);
    EXPECT_EQ(RowText(s, 3), "row3");
    EXPECT_EQ(RowText(s, 4), "row5");
    EXPECT_EQ(RowText(s, 8), "row9");
    EXPECT_EQ(RowText(s, 9), "");
    EXPECT_EQ(RowText(s, 10), "row10");
    EXPECT_EQ(SlotText(s, -1), "<absent>"); // nothing went to the scroll-back
}

TEST(ScreenBuffer, WholeScreenScrollFeedsTheScrollBack) {
    ScreenBuffer s(80, 24);
    // Gives the screen and its spare row real lines and moves the origin from 0 to 24. The line
    // feed then makes it 25, so "top", written at slot 24, ends up just above the screen.
    s.ClearScreen();
    Write(s, "top");
    s.SetCursor(0, 23);
    s.LineFeed();
    EXPECT_EQ(s.Origin(), 25);
    EXPECT_EQ(s.View(), 25);
    EXPECT_EQ(SlotText(s, 24), "top"); // the newest scroll-back line
    EXPECT_EQ(RowText(s, 23), "");     // the former spare, blank
    EXPECT_EQ(RowText(s, 24), "");     // a newly allocated spare
    EXPECT_EQ(s.Cursor().row, 23);
}

TEST(ScreenBuffer, ScrollDownStaysInTheRegion) {
    ScreenBuffer s(80, 24);
    for (int r = 0; r < 24; ++r) {
        s.SetCursor(0, r);
        Write(s, "row" + std::to_string(r));
    }
    s.SetScrollRegion(2, 5);
    s.SetCursor(0, 2);
    // With true, moving up from the region's top row scrolls the region down instead of stopping.
    // Rows 2 to 4 move to 3 to 5, and "row5" falls off the bottom.
    s.CursorUp(1, true);
    EXPECT_EQ(RowText(s, 1), "row1");
    EXPECT_EQ(RowText(s, 2), "");
    EXPECT_EQ(RowText(s, 3), "row2");
    EXPECT_EQ(RowText(s, 5), "row4");
    EXPECT_EQ(RowText(s, 6), "row6");
    EXPECT_EQ(s.Origin(), 0);
}

TEST(ScreenBuffer, HoldKeepsTheViewUntilItsLineIsReused) {
    ScreenBuffer s(80, 24);
    s.SetHoldFlag(true);
    Write(s, "held");
    s.SetCursor(0, 23);
    const long view = s.View();
    // These 1975 feeds bring the origin to 1975 and the spare row to slot 1999, the last free one.
    // One more puts the spare in slot 2000, which wraps to slot 0, where the held view begins, and
    // blanks its text.
    for (int i = 0; i < 2000 - 24 - 1; ++i) {
        s.LineFeed();
    }
    EXPECT_EQ(s.View(), view);
    EXPECT_EQ(SlotText(s, view), "held");
    s.LineFeed(); // the 2000 - rows-th scroll reuses the view's top slot
    EXPECT_EQ(s.View(), view);
    EXPECT_EQ(SlotText(s, view), "");
    s.SetHoldFlag(false);
    // After the hold ends, a further line feed brings the view back to the origin.
    s.LineFeed();
    EXPECT_EQ(s.View(), s.Origin());
}

TEST(ScreenBuffer, ClearScreenKeepsTheOldScreenInTheScrollBack) {
    ScreenBuffer s(80, 24);
    Write(s, "first");
    s.SetCursor(3, 5);
    s.SetForeground(MakeColorRef(1, 2, 3));
    s.SetAttribute(AttrBold);
    s.SetScrollRegion(3, 7);
    // Clearing moves the origin on by the 24 rows instead of wiping the lines, so the old top row
    // sits at Origin() - 24. The colours, the cursor and the region are reset, but the attribute
    // is kept.
    s.ClearScreen();
    EXPECT_EQ(s.Origin(), 24);
    EXPECT_EQ(s.View(), 24);
    EXPECT_EQ(SlotText(s, s.Origin() - 24), "first");
    EXPECT_EQ(s.Cursor().row, 0);
    EXPECT_EQ(s.Cursor().column, 0);
    EXPECT_EQ(s.CurrentColors(), s.DefaultColors());
    EXPECT_EQ(s.Attribute(), AttrBold);
    EXPECT_EQ(s.RegionTop(), 0);
    EXPECT_EQ(s.RegionBottom(), 23);
    for (int r = 0; r <= 24; ++r) {
        EXPECT_EQ(RowText(s, r), "") << r;
    }
}

TEST(ScreenBuffer, EraseFromStartOfScreen) {
    ScreenBuffer s(80, 24);
    for (int r = 0; r < 8; ++r) {
        s.SetCursor(0, r);
        Write(s, std::string(20, 'a' + r));
    }
    s.SetCursor(10, 5);
    s.EraseFromStartOfScreen();
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(RowText(s, r), "<absent>");
    }
    // The cell under the cursor is not erased: columns 0 to 9 are blanked, and column 10 keeps its
    // "f". Rows wholly above lose their lines and read "<absent>".
    EXPECT_EQ(RowText(s, 5), std::string(10, ' ') + std::string(10, 'f'));
    EXPECT_EQ(RowText(s, 6), std::string(20, 'g'));
    EXPECT_EQ(s.Cursor().row, 5);
    EXPECT_EQ(s.Cursor().column, 10);
}

TEST(ScreenBuffer, EraseToEndOfScreenAndLine) {
    ScreenBuffer s(80, 24);
    for (int r = 0; r < 4; ++r) {
        s.SetCursor(0, r);
        Write(s, "0123456789");
    }
    s.SetCursor(4, 1);
    // This direction includes the cursor's cell, so row 1 keeps only columns 0 to 3. The rows
    // below lose their lines.
    s.EraseToEndOfScreen();
    EXPECT_EQ(RowText(s, 0), "0123456789");
    EXPECT_EQ(RowText(s, 1), "0123");
    EXPECT_EQ(RowText(s, 2), "<absent>");
    s.SetCursor(4, 0);
    // Stops short of the cursor's cell: with the cursor at column 4, the "4" survives.
    s.EraseToCursor();
    EXPECT_EQ(RowText(s, 0), "    456789");
    s.EraseLine();
    EXPECT_EQ(RowText(s, 0), "<absent>");
}

TEST(ScreenBuffer, InsertAndDeleteLinesInTheRegion) {
    ScreenBuffer s(80, 24);
    for (int r = 0; r < 24; ++r) {
        s.SetCursor(0, r);
        Write(s, "row" + std::to_string(r));
    }
    s.SetScrollRegion(0, 9);
    s.SetCursor(3, 5);
    // Rows 5 to 9 shift down by two inside the region, so the old "row8" and "row9" are lost and
    // row 9 shows "row7".
    s.InsertLines(2);
    EXPECT_EQ(RowText(s, 4), "row4");
    EXPECT_EQ(RowText(s, 5), "");
    EXPECT_EQ(RowText(s, 6), "");
    EXPECT_EQ(RowText(s, 7), "row5");
    EXPECT_EQ(RowText(s, 9), "row7");
    EXPECT_EQ(RowText(s, 10), "row10");
    // Removes the two blank rows just inserted and "row5". "row6" and "row7" move up to rows 5 and
    // 6, and three blanks fill rows 7 to 9.
    s.DeleteLines(3);
    EXPECT_EQ(RowText(s, 5), "row6");
    EXPECT_EQ(RowText(s, 6), "row7");
    EXPECT_EQ(RowText(s, 7), "");
    EXPECT_EQ(RowText(s, 9), "");
    EXPECT_EQ(RowText(s, 10), "row10");
    EXPECT_EQ(s.Cursor().row, 5);
    // Counts below 1 do nothing; huge counts blank the rest of the region.
    s.InsertLines(0);
    s.DeleteLines(-4);
    EXPECT_EQ(RowText(s, 5), "row6");
    s.DeleteLines(30000);
    for (int r = 5; r <= 9; ++r) {
        EXPECT_EQ(RowText(s, r), "");
    }
    EXPECT_EQ(RowText(s, 4), "row4");
    EXPECT_EQ(RowText(s, 10), "row10");
}

TEST(ScreenBuffer, DeleteLinesOnTheBottomRowBlanksIt) {
    ScreenBuffer s(80, 24);
    s.SetCursor(0, 23);
    Write(s, "last");
    s.SetCursor(0, 23);
    // There is no row below to pull up, so the count covers just the cursor's own row.
    s.DeleteLines(1);
    EXPECT_EQ(RowText(s, 23), "");
}

TEST(ScreenBuffer, SetScrollRegionZeroZeroIsTheWholeScreen) {
    ScreenBuffer s(80, 24);
    s.SetScrollRegion(5, 10);
    EXPECT_EQ(s.RegionTop(), 5);
    // Taken literally this would be a region of row 0 alone; the pair means a reset instead.
    s.SetScrollRegion(0, 0);
    EXPECT_EQ(s.RegionTop(), 0);
    EXPECT_EQ(s.RegionBottom(), 23);
}

TEST(ScreenBuffer, TabStopsEveryEightColumns) {
    ScreenBuffer s(80, 24);
    s.Tab();
    EXPECT_EQ(s.Cursor().column, 8);
    // The next multiple of eight is 80, which is no cell of the row, so Tab runs to the end
    // position.
    s.SetCursor(75, 0);
    s.Tab();
    EXPECT_EQ(s.Cursor().column, 80); // no stop left: the end of the row
    s.ClearAllTabStops();
    s.SetCursor(0, 0);
    s.SetTabStop(3, true);
    s.Tab();
    EXPECT_EQ(s.Cursor().column, 3);
    s.Tab();
    EXPECT_EQ(s.Cursor().column, 80);
}

TEST(ScreenBuffer, BackspaceDestructiveBlanksTheCell) {
    ScreenBuffer s(80, 24);
    Write(s, "abc");
    // Moves from column 3 to 2 and leaves the "c". The destructive call then moves to column 1 and
    // blanks the cell it arrives on, the "b", not the one it left.
    s.Backspace(false);
    EXPECT_EQ(s.Cursor().column, 2);
    EXPECT_EQ(RowText(s, 0), "abc");
    s.Backspace(true);
    EXPECT_EQ(s.Cursor().column, 1);
    EXPECT_EQ(RowText(s, 0), "a c");
    s.SetCursor(0, 0);
    s.Backspace(false);
    EXPECT_EQ(s.Cursor().column, 0);
}

TEST(ScreenBuffer, ScrollingReusesLinesInsteadOfAllocating) {
    ScreenBuffer s(80, 24);
    s.SetCursor(0, 23);
    // 10000 feeds go round the 2000-slot ring about five times. The count stays within 2002 only
    // if a scroll takes over the line already in its slot.
    for (int i = 0; i < 10000; ++i) {
        Write(s, "line");
        s.LineFeed();
        s.CarriageReturn();
    }
    EXPECT_LE(s.LinesAllocated(), static_cast<std::size_t>(ScreenBuffer::RingLines + 2));
}

TEST(ScreenBuffer, ResizingKeepsAWholeScreenRegionWhole) {
    ScreenBuffer s(80, 24);
    // Fill the whole ring, so that the rows gained hold old lines.
    s.SetCursor(0, 23);
    // More than 2000 feeds leave old text in the slots below the spare row. Growing to 30 rows
    // brings those slots onto the screen as rows 25 to 29, where the oldest scroll-back must not
    // show.
    for (int i = 0; i < 2100; ++i) {
        Write(s, "old");
        s.LineFeed();
        s.CarriageReturn();
    }
    s.SetSize(100, 30);
    // The region covered all 24 rows before, so its bottom grows with the screen from 23 to 29.
    EXPECT_EQ(s.RegionBottom(), 29);
    for (int r = 25; r < 30; ++r) {
        EXPECT_EQ(RowText(s, r), "<absent>") << r;
    }
    EXPECT_EQ(RowText(s, 22), "old");
    s.SetSize(500, 0); // beyond the model: clamped
    EXPECT_EQ(s.Cols(), ScreenBuffer::LineCells);
    EXPECT_EQ(s.Rows(), 1);
}

TEST(ScreenBuffer, DirtyRowsFollowWrites) {
    ScreenBuffer s(80, 24);
    s.ClearScreen();
    // Drops the dirt left by the clear, so that what follows comes from the write alone.
    s.ClearDirt();
    s.SetCursor(5, 3);
    Write(s, "abc");
    EXPECT_TRUE(s.HasDirt());
    EXPECT_FALSE(s.AllDirty());
    // Ranges are half-open: three characters from column 5 give 5 to 8. A clean row has from equal
    // to to.
    EXPECT_EQ(s.DirtyOf(3).from, 5);
    EXPECT_EQ(s.DirtyOf(3).to, 8);
    EXPECT_EQ(s.DirtyOf(2).from, s.DirtyOf(2).to);
}

TEST(ScreenBuffer, AWholeScreenScrollMovesTheDirtWithThePicture) {
    ScreenBuffer s(80, 24);
    s.ClearScreen();
    s.ClearDirt();
    s.SetCursor(5, 3);
    Write(s, "abc");
    s.SetCursor(0, 23);
    s.LineFeed();
    // The dirty range of row 3 travels with its text to row 1. Row 3 now shows the untouched
    // former row 5 and so must be clean.
    s.LineFeed();
    // The picture moves up two rows: "abc" now shows in row 1, the two rows
    // that came in are new.
    EXPECT_FALSE(s.AllDirty());
    EXPECT_EQ(s.ScrolledLines(), 2);
    EXPECT_EQ(s.DirtyOf(1).from, 5);
    EXPECT_EQ(s.DirtyOf(1).to, 8);
    EXPECT_EQ(s.DirtyOf(3).from, s.DirtyOf(3).to);
    EXPECT_NE(s.DirtyOf(22).from, s.DirtyOf(22).to);
    EXPECT_NE(s.DirtyOf(23).from, s.DirtyOf(23).to);
    // A screenful or more of scrolling, a view in the scroll-back, or hold:
    // the whole window is drawn again.
    for (int i = 0; i < 22; ++i) {
        s.LineFeed();
    }
    EXPECT_TRUE(s.AllDirty());
    EXPECT_EQ(s.ScrolledLines(), 0);
    s.ClearDirt();
    s.SetView(s.Origin() - 5);
    // Cleared again after the view moves, so that the count read below belongs to the feed alone.
    s.ClearDirt();
    s.LineFeed();
    EXPECT_EQ(s.ScrolledLines(), 0);
    s.SetView(s.Origin());
    s.SetHoldFlag(true);
    s.ClearDirt();
    s.LineFeed();
    EXPECT_EQ(s.ScrolledLines(), 0);
}

TEST(ScreenBuffer, HoldsTheWidestVt100Screen) {
    ScreenBuffer s(132, 24);
    EXPECT_EQ(s.Cols(), 132);
    Write(s, std::string(133, 'w'));
    EXPECT_EQ(RowText(s, 0), std::string(132, 'w'));
    EXPECT_EQ(RowText(s, 1), "w");
}

} // namespace
} // namespace talma

namespace talma {
namespace {

TEST(MouseReport, ShortAndSgrForms) {
    struct Case {
        MouseEvent e;
        bool sgr;
        const char* bytes;
    };
    // Events list kind, button, column and row. The short form adds 32 to the button and 33 to
    // zero-based positions: column 4 gives 37, "%". It sends 3 for a release, hence "#", while SGR
    // keeps the button and ends in "m". In SGR, motion adds 32 and the two flags 24, making 56,
    // and button 5 becomes 65. Column 222 gives 255, the last value a byte holds; 223 would need
    // 256, so the report is empty.
    const Case cases[] = {
        {{MouseEvent::Press, 0, 0, 0}, false, "\x1b[M !!"},
        {{MouseEvent::Release, 2, 4, 2}, false, "\x1b[M#%#"},
        {{MouseEvent::Release, 2, 4, 2}, true, "\x1b[<2;5;3m"},
        {{MouseEvent::Motion, 0, 9, 0, true, true}, true, "\x1b[<56;10;1M"},
        {{MouseEvent::Press, 5, 0, 0}, true, "\x1b[<65;1;1M"},
        // Beyond what a byte carries only the SGR form can tell.
        {{MouseEvent::Press, 0, 223, 0}, false, ""},
        {{MouseEvent::Press, 0, 222, 0}, false, "\x1b[M \xFF!"},
        {{MouseEvent::Press, 0, 300, 0}, true, "\x1b[<0;301;1M"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MouseReport(c.e, c.sgr), c.bytes) << c.e.column << "," << c.e.button;
    }
}

// Erasing, inserting and scrolling in a coloured background: an xterm fills
// what they blank with that colour, a VT100 with the default one.
TEST(ScreenBuffer, BackgroundColourEraseByOperation) {
    const ColorRef blue = MakeColorRef(0, 0, 205);
    struct Op {
        const char* name;
        void (*run)(ScreenBuffer&);
        int row; // a row the operation blanks
        // Blanks written in place take the text's colours either way.
        bool textColours = false;
    };
    // Each row number is one that the operation blanks. Deleting two lines at row 3 blanks rows 22
    // and 23, scrolling up by three blanks 21 to 23, and scrolling down by three blanks 0 to 2.
    const Op ops[] = {
        {"ED 2", [](ScreenBuffer& s) { s.ClearScreen(); }, 10},
        {"ED 0",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 5);
             s.EraseToEndOfScreen();
         },
         20},
        {"ED 1",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 5);
             s.EraseFromStartOfScreen();
         },
         2},
        {"EL 2",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 7);
             s.EraseLine();
         },
         7},
        {"EL 0",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 7);
             s.EraseToEndOfLine();
         },
         7, true},
        {"ECH",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 7);
             s.EraseCharacters(80);
         },
         7, true},
        {"IL",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 3);
             s.InsertLines(2);
         },
         4},
        {"DL",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 3);
             s.DeleteLines(2);
         },
         23},
        {"SU", [](ScreenBuffer& s) { s.ScrollRegionBy(3, true); }, 22},
        {"SD", [](ScreenBuffer& s) { s.ScrollRegionBy(3, false); }, 1},
        {"LF at the bottom",
         [](ScreenBuffer& s) {
             s.SetCursor(0, 23);
             s.LineFeed();
         },
         23},
        {"region scroll",
         [](ScreenBuffer& s) {
             s.SetScrollRegion(2, 9);
             s.SetCursor(0, 9);
             s.LineFeed();
         },
         9},
    };
    for (const EraseColoring coloring :
         {EraseColoring::CurrentBackground, EraseColoring::Default}) {
        for (const Op& op : ops) {
            ScreenBuffer s;
            s.SetEraseColoring(coloring);
            // The text is written before blue and the underline are set, so a blue cell found
            // later can only come from the operation under test.
            for (int r = 0; r < 24; ++r) {
                s.SetCursor(0, r);
                Write(s, "text on the line");
            }
            s.SetAttribute(AttrUnderline);
            s.SetBackground(blue);
            op.run(s);
            const bool bce = coloring == EraseColoring::CurrentBackground;
            const ScreenBuffer::Line* l = s.ScreenLine(op.row);
            for (int c = 0; c < s.Cols(); ++c) {
                // A missing line counts as default colours. When the current background is used
                // for erasing, a row therefore can't just lose its line: it would read as default
                // and fail the check.
                const ColorRef bg = l ? l->colors[c].background : s.DefaultColors().background;
                // The condition groups as (bce || op.textColours) ? blue : default, so in-place
                // blanks are expected blue in both modes.
                ASSERT_EQ(bg, bce || op.textColours ? blue : s.DefaultColors().background)
                    << op.name << " bce " << bce << " column " << c;
                if (bce && l) {
                    ASSERT_EQ(l->attributes[c], 0) << op.name; // the colour, not the underline
                }
            }
        }
    }
    // ED 2 of an xterm: every cell of the new screen blue, the text's colour
    // back to the default as a clear leaves it.
    ScreenBuffer s;
    s.SetEraseColoring(EraseColoring::CurrentBackground);
    s.SetBackground(blue);
    s.ClearScreen();
    for (int r = 0; r < s.Rows(); ++r) {
        ASSERT_NE(s.ScreenLine(r), nullptr);
        EXPECT_EQ(s.ScreenLine(r)->colors[s.Cols() - 1].background, blue) << r;
    }
}

// The ring's size is a setting: the newest lines and the screen stay when
// it changes; ESC [ 3 J empties the scroll-back, cheaply when it is empty.
TEST(ScreenBuffer, RingSizeAndClearingTheScrollback) {
    ScreenBuffer s;
    // Line i is written on row 23 and pushed up by its feed, so the last one, 2999, ends on row
    // 22. The slot above the screen is 23 lines earlier: 2976.
    for (int i = 0; i < 3000; ++i) {
        s.SetCursor(0, 23);
        Write(s, "line " + std::to_string(i));
        s.LineFeed();
    }
    s.SetRingSize(10000);
    EXPECT_EQ(s.RingSize(), 10000);
    EXPECT_EQ(RowText(s, 22), "line 2999");
    EXPECT_EQ(SlotText(s, s.Origin() - 1), "line 2976");
    // The old ring's lines all came along: its oldest is the new ring's.
    EXPECT_EQ(SlotText(s, s.Origin() + 25 - 2000), "line 1002");
    EXPECT_EQ(s.LineAt(s.Origin() + 25 - 2001), nullptr);
    EXPECT_EQ(s.View(), s.Origin());
    // 12000 more lines overfill the 10000 slots. The same sum gives the oldest survivor: 14999 -
    // 9997 = 5002.
    for (int i = 3000; i < 15000; ++i) {
        s.SetCursor(0, 23);
        Write(s, "line " + std::to_string(i));
        s.LineFeed();
    }
    EXPECT_EQ(SlotText(s, s.Origin() + 25 - 10000), "line 5002");
    s.SetRingSize(50); // too small for a screen: the least there is
    EXPECT_EQ(s.RingSize(), ScreenBuffer::MinRingLines);
    EXPECT_EQ(RowText(s, 22), "line 14999");
    EXPECT_LE(s.LinesAllocated(), 10000u + 300u);

    // Starts from a view inside the scroll-back, which must return to the screen once the lines it
    // showed are gone.
    s.SetView(s.Origin() - 40);
    s.ClearScrollback();
    EXPECT_EQ(s.View(), s.Origin());
    EXPECT_EQ(RowText(s, 22), "line 14999");
    // The last k is RingSize() - 25. One more would wrap round to the spare row, which belongs to
    // the screen and is not cleared.
    for (int k = 1; k < s.RingSize() - s.Rows(); ++k) {
        ASSERT_EQ(s.LineAt(s.Origin() - k), nullptr) << k;
    }
    for (int i = 0; i < 100000; ++i) {
        s.ClearScrollback(); // a host that sends it in a loop
    }
    EXPECT_EQ(RowText(s, 22), "line 14999");
}

// A line the text wrapped from is marked: the line and the next are one
// line of the host's.
TEST(ScreenBuffer, AutowrapMarksTheLineItLeaves) {
    ScreenBuffer s(10, 4);
    // Columns 0 to 9 take "a" to "j", and "klm" goes to row 1. Only the row that overflowed
    // carries the mark.
    Write(s, "abcdefghijklm");
    ASSERT_NE(s.ScreenLine(0), nullptr);
    EXPECT_TRUE(s.ScreenLine(0)->wrapped);
    EXPECT_FALSE(s.ScreenLine(1)->wrapped);
    s.SetCursor(0, 2);
    // Nine digits and one three-byte UTF-8 character make 12 bytes. The character is two cells
    // wide and only column 9 is free, so it moves to row 3 whole, and row 2 is marked although its
    // last cell was not filled.
    s.WriteUnicode(Bytes("123456789\xe6\x97\xa5"), 12); // the wide one goes on
    EXPECT_TRUE(s.ScreenLine(2)->wrapped);
    s.ClearScreen();
    EXPECT_FALSE(s.ScreenLine(0)->wrapped);
}

} // namespace
} // namespace talma
