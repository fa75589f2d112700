#include "screen/ScreenBuffer.h"

#include "screen/MouseReport.h"

#include <gtest/gtest.h>

#include <string>

namespace talma {
namespace {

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
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

std::string SlotText(const ScreenBuffer& s, long slot) {
    const ScreenBuffer::Line* l = s.LineAt(slot);
    if (!l) {
        return "<absent>";
    }
    std::string t = l->Bytes(0, s.Cols());
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

void Write(ScreenBuffer& s, const std::string& text) {
    s.WriteText(Bytes(text), static_cast<int>(text.size()));
}

TEST(ScreenBuffer, WrapIndexReducesAnyLineNumber) {
    EXPECT_EQ(ScreenBuffer::WrapIndex(-1), 1999);
    EXPECT_EQ(ScreenBuffer::WrapIndex(2000), 0);
    EXPECT_EQ(ScreenBuffer::WrapIndex(-2001), 1999);
    EXPECT_EQ(ScreenBuffer::WrapIndex(4123), 123);
}

TEST(ScreenBuffer, WriteTextWrapsAtTheLastColumn) {
    struct Case {
        int length;
        int cursorRow;
        int cursorCol;
        int firstRowLength;
        int secondRowLength;
    };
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
        EXPECT_EQ(RowText(s, 1),
                  c.secondRowLength < 0 ? "<absent>" : std::string(c.secondRowLength, 'x'))
            << c.length;
    }
}

TEST(ScreenBuffer, CharacterAfterAFullRowGoesToTheNextRow) {
    ScreenBuffer s(80, 24);
    Write(s, std::string(80, 'a'));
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
    s.EraseToEndOfLine();
    EXPECT_EQ(RowText(s, 0), "0123456789");
    s.EraseToEndOfLine(true);
    EXPECT_EQ(RowText(s, 0), "012345678");
    s.CarriageReturn();
    EXPECT_FALSE(s.WrapPending());
    s.CursorRight(50);
    EXPECT_TRUE(s.WrapPending());
    s.CursorLeft(1);
    EXPECT_FALSE(s.WrapPending());
    EXPECT_EQ(s.Cursor().column, 9);
    s.SetCursor(200, 50); // kept on the screen, the wrap pending
    EXPECT_EQ(s.Cursor().column, 10);
    EXPECT_EQ(s.Cursor().row, 3);
    EXPECT_TRUE(s.WrapPending());
    s.SetSize(8, 4);
    EXPECT_EQ(s.Cursor().column, 8);
    EXPECT_TRUE(s.WrapPending());
    s.ClearScreen();
    EXPECT_FALSE(s.WrapPending());
}

TEST(ScreenBuffer, CountZeroMovesByOne) {
    ScreenBuffer s(80, 24);
    s.SetCursor(10, 10);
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
    s.CursorRight(500);
    EXPECT_EQ(s.Cursor().column, 80);
    s.CursorUp(100, false);
    EXPECT_EQ(s.Cursor().row, 0);
    s.CursorDown(100, false);
    EXPECT_EQ(s.Cursor().row, 23);
    EXPECT_EQ(s.Origin(), 0);
}

TEST(ScreenBuffer, PutCharsIgnoresPositionsOffTheScreen) {
    ScreenBuffer s(80, 24);
    s.PutChars(-1, 0, Bytes("x"), 1);
    s.PutChars(81, 0, Bytes("x"), 1);
    s.PutChars(0, 25, Bytes("x"), 1);
    s.PutChars(0, -1, Bytes("x"), 1);
    for (int r = 0; r <= 24; ++r) {
        EXPECT_EQ(RowText(s, r), "<absent>");
    }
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
    for (int i = 0; i < 2000 - 24 - 1; ++i) {
        s.LineFeed();
    }
    EXPECT_EQ(s.View(), view);
    EXPECT_EQ(SlotText(s, view), "held");
    s.LineFeed(); // the 2000 - rows-th scroll reuses the view's top slot
    EXPECT_EQ(s.View(), view);
    EXPECT_EQ(SlotText(s, view), "");
    s.SetHoldFlag(false);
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
    s.EraseToEndOfScreen();
    EXPECT_EQ(RowText(s, 0), "0123456789");
    EXPECT_EQ(RowText(s, 1), "0123");
    EXPECT_EQ(RowText(s, 2), "<absent>");
    s.SetCursor(4, 0);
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
    s.InsertLines(2);
    EXPECT_EQ(RowText(s, 4), "row4");
    EXPECT_EQ(RowText(s, 5), "");
    EXPECT_EQ(RowText(s, 6), "");
    EXPECT_EQ(RowText(s, 7), "row5");
    EXPECT_EQ(RowText(s, 9), "row7");
    EXPECT_EQ(RowText(s, 10), "row10");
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
    s.DeleteLines(1);
    EXPECT_EQ(RowText(s, 23), "");
}

TEST(ScreenBuffer, SetScrollRegionZeroZeroIsTheWholeScreen) {
    ScreenBuffer s(80, 24);
    s.SetScrollRegion(5, 10);
    EXPECT_EQ(s.RegionTop(), 5);
    s.SetScrollRegion(0, 0);
    EXPECT_EQ(s.RegionTop(), 0);
    EXPECT_EQ(s.RegionBottom(), 23);
}

TEST(ScreenBuffer, TabStopsEveryEightColumns) {
    ScreenBuffer s(80, 24);
    s.Tab();
    EXPECT_EQ(s.Cursor().column, 8);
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
    for (int i = 0; i < 2100; ++i) {
        Write(s, "old");
        s.LineFeed();
        s.CarriageReturn();
    }
    s.SetSize(100, 30);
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
    s.ClearDirt();
    s.SetCursor(5, 3);
    Write(s, "abc");
    EXPECT_TRUE(s.HasDirt());
    EXPECT_FALSE(s.AllDirty());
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

} // namespace
} // namespace talma
