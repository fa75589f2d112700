// The version-2 blocks applied to the screen: Unicode text in cells of the
// right width, the character and scroll verbs, modes, the alternate screen,
// DECCOLM, the fill and the title; and the same kinds ignored for a
// version-1 module.

#include "emulation/BlockInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace talma {
namespace {

// Both arguments are cut to 16 bits, as the block carries them, so 0xFFFF passes unchanged and is
// the largest value a test can hand over. Arguments left out are 0.
EmulationBlock Args(int kind, int a = 0, int b = 0) {
    EmulationBlock blk{};
    EmulationBlockSetArgs(&blk, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(a),
                          static_cast<std::uint16_t>(b));
    return blk;
}

// The count is the string's own length, while at most EMULATION_BLOCK_TEXT_MAX bytes are copied.
// Longer text therefore has to be cut into several blocks to arrive whole, as the test of odd code
// points does.
EmulationBlock Text(const std::string& s, int kind = EMULATION_UNICODE_TEXT) {
    EmulationBlock blk{};
    blk.kind = static_cast<std::uint16_t>(kind);
    blk.count = static_cast<std::uint16_t>(s.size());
    std::memcpy(blk.data, s.data(), std::min<std::size_t>(s.size(), EMULATION_BLOCK_TEXT_MAX));
    return blk;
}

// Positions in a block count from 1, but Cells and Cursor() count from 0: At(2, 3) is row 1,
// column 2. A column beyond the width stops at the last one, so the tables can use At(1, 10) for
// the last cell of a 5-column row.
EmulationBlock At(int row, int col) {
    return Args(EMULATION_CURSOR_POSITION, row, col);
}
// The second argument is a value and not just a switch: the mouse mode takes a number such as
// 1002.
EmulationBlock Mode(int mode, int on) {
    return Args(EMULATION_SET_MODE, mode, on);
}

// Row r's first n cells, "|" between them; the right half of a wide
// character shows as "»", an erased cell as " ".
std::string Cells(const ScreenBuffer& s, int r, int n) {
    // ScreenLine can give null for a row; the loop below then shows n blanks, so an expected
    // string need not tell such a row from an erased one.
    const ScreenBuffer::Line* l = s.ScreenLine(r);
    std::string out;
    for (int c = 0; c < n; ++c) {
        if (c) {
            out += '|';
        }
        if (!l) {
            // This test has to come before the right-half test, which reads the line.
            out += ' ';
        } else if (l->characters[c] & Cell::Continuation) {
            // Asked before Text, because Text on a right half returns the whole wide character,
            // and "日" would then show twice in the row.
            out += "»";
        } else {
            out += l->Text(c, c + 1);
        }
    }
    return out;
}

// A screen of four rows with an interpreter on it. The interpreter is built from the screen and so
// must be declared after it. Tests feed blocks through Apply and then read the screen directly.
struct Screen {
    ScreenBuffer screen;
    BlockInterpreter in{screen};
    // The module's major version decides which block kinds the interpreter accepts, so it is set
    // before the first block. With 1 the new kinds are ignored.
    explicit Screen(int major = 2, int cols = 10) : screen(cols, 4) { in.SetVersion(major); }
    void Apply(const std::vector<EmulationBlock>& blocks) {
        for (const EmulationBlock& b : blocks) {
            in.Apply(b);
        }
    }
};

// Each case applies its blocks to a fresh screen five columns wide, then compares the first two
// rows and the cursor. The narrow width makes wrapping and pushing characters off the line cheap
// to reach: "abcdef" already puts its f on the second row.
TEST(Version2Blocks, TextAndVerbsLandInTheRightCells) {
    struct Case {
        const char* what;
        std::vector<EmulationBlock> blocks;
        const char* row0;
        const char* row1;
        // Counted from 0. Column 5 means the row is full and the wrap is still pending: the cursor
        // stands past the last cell until the next character arrives.
        int col, row;
    };
    // To trace one: "abcdef" fills row 0 with a to e and wraps f to row 1. At(1, 2) puts the
    // cursor on b, column 1. Inserting 2 moves b and c to columns 3 and 4, while d and e fall off
    // the end and do not flow to row 1, which keeps its f. A wide character that loses one half,
    // by overwriting, deleting or pushing, must leave a blank in the other, since half a character
    // cannot be drawn.
    const Case cases[] = {
        {"narrow non-ASCII", {Text("aé●x")}, "a|é|●|x| ", " | | | | ", 4, 0},
        {"wide takes two cells", {Text("日本")}, "日|»|本|»| ", " | | | | ", 4, 0},
        {"emoji is wide", {Text("\xF0\x9F\x98\x80!")}, "\xF0\x9F\x98\x80|»|!| | ", " | | | | ", 3,
         0},
        {"combining mark joins its character", {Text("e\xCC\x81x")}, "e\xCC\x81|x| | | ",
         " | | | | ", 2, 0},
        {"a mark in the next block still joins", {Text("e"), Text("\xCC\x81")}, "e\xCC\x81| | | | ",
         " | | | | ", 1, 0},
        {"a mark joins a wide character", {Text("日\xE2\x80\x8D")}, "日\xE2\x80\x8D|»| | | ",
         " | | | | ", 2, 0},
        {"a mark at column 0 gets a blank of its own", {Text("\xCC\x81")}, " \xCC\x81| | | | ",
         " | | | | ", 1, 0},
        {"a mark after the last column joins the last cell",
         {At(1, 10), Text("e\xCC\x81")}, " | | | |e\xCC\x81", " | | | | ", 5, 0},
        {"wide at the last column wraps", {At(1, 10), Text("日")}, " | | | | ", "日|»| | | ", 2, 1},
        {"overwriting the right half blanks the left", {Text("日"), At(1, 2), Text("x")},
         " |x| | | ", " | | | | ", 2, 0},
        {"overwriting the left half blanks the right", {Text("日"), At(1, 1), Text("x")},
         "x| | | | ", " | | | | ", 1, 0},
        {"a wide character over half of another", {Text("a日"), At(1, 3), Text("本")},
         "a| |本|»| ", " | | | | ", 4, 0},
        {"single-byte text over a wide one", {Text("日"), At(1, 2), Text("x", EMULATION_TEXT)},
         " |x| | | ", " | | | | ", 2, 0},
        {"invalid UTF-8 shows replacement characters",
         {Text("\xFF" "a\xC0\xAF\xED\xA0\x80\xE6\x97")},
         "\xEF\xBF\xBD|a|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD", "\xEF\xBF\xBD| | | | ", 1, 1},
        {"controls in text are replacement characters", {Text("a\x01" "b")},
         "a|\xEF\xBF\xBD|b| | ", " | | | | ", 3, 0},
        {"widths as the Unicode data gives them",
         {Text("a\xC2\xAD\xE2\x80\x8B\xE3\x80\x80\xEF\xBC\xA1")},
         "a|\xC2\xAD\xE2\x80\x8B|\xE3\x80\x80|»| ", "\xEF\xBC\xA1|»| | | ", 2, 1},
        {"insert characters", {Text("abcdef"), At(1, 2), Args(EMULATION_INSERT_CHARACTERS, 2)},
         "a| | |b|c", "f| | | | ", 1, 0},
        {"insert pushes a wide character off the line",
         {At(1, 4), Text("日"), At(1, 1), Args(EMULATION_INSERT_CHARACTERS, 1)}, " | | | | ",
         " | | | | ", 0, 0},
        {"delete characters", {Text("abcdef"), At(1, 2), Args(EMULATION_DELETE_CHARACTERS, 2)},
         "a|d|e| | ", "f| | | | ", 1, 0},
        {"delete the left half of a wide character",
         {Text("a日b"), At(1, 2), Args(EMULATION_DELETE_CHARACTERS, 1)}, "a| |b| | ",
         " | | | | ", 1, 0},
        {"erase characters moves nothing",
         {Text("abcdef"), At(1, 2), Args(EMULATION_ERASE_CHARACTERS, 3)}, "a| | | |e",
         "f| | | | ", 1, 0},
        {"scroll up keeps the cursor",
         {Text("a"), At(2, 1), Text("b"), Args(EMULATION_SCROLL_UP, 1)}, "b| | | | ",
         " | | | | ", 1, 1},
        {"scroll down keeps the cursor",
         {Text("a"), At(2, 1), Text("b"), Args(EMULATION_SCROLL_DOWN, 1)}, " | | | | ",
         "a| | | | ", 1, 1},
        {"without autowrap the last column is overwritten",
         {Mode(EMULATION_MODE_AUTOWRAP, 0), Text("abcdefghijkl")}, "a|b|c|d|l", " | | | | ", 4,
         0},
        {"without autowrap a wide character stays on the line",
         {Mode(EMULATION_MODE_AUTOWRAP, 0), At(1, 10), Text("日")}, " | | |日|»", " | | | | ", 4,
         0},
        {"fill screen leaves the cursor", {At(2, 3), Args(EMULATION_FILL_SCREEN, 'E')},
         "E|E|E|E|E", "E|E|E|E|E", 2, 1},
        {"fill with a wide character", {Args(EMULATION_FILL_SCREEN, 0x65E5)}, "日|»|日|»| ",
         "日|»|日|»| ", 0, 0},
        {"odd code points fill as replacement", {Args(EMULATION_FILL_SCREEN, 0xD800)},
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD", 0, 0},
        {"erase to the end after a full line takes the last column",
         {Text("abcde"), Args(EMULATION_ERASE_TO_END_OF_LINE)}, "a|b|c|d| ", " | | | | ", 5, 0},
        {"erase to the end of the screen after a full line",
         {At(2, 1), Text("vw"), At(1, 1), Text("abcde"), Args(EMULATION_ERASE_TO_END_OF_SCREEN)},
         "a|b|c|d| ", " | | | | ", 5, 0},
        {"columns without an owner that grows: cleared, width kept",
         {Text("abc"), At(2, 2), Args(EMULATION_SET_COLUMNS, 132)}, " | | | | ", " | | | | ", 0,
         0},
    };
    for (const Case& c : cases) {
        // A new screen for each case, so modes such as autowrap off do not leak into the next one.
        Screen s(2, 5);
        s.Apply(c.blocks);
        EXPECT_EQ(Cells(s.screen, 0, 5), c.row0) << c.what;
        EXPECT_EQ(Cells(s.screen, 1, 5), c.row1) << c.what;
        EXPECT_EQ(s.screen.Cursor().column, c.col) << c.what;
        EXPECT_EQ(s.screen.Cursor().row, c.row) << c.what;
        // Matters for the case that asks for 132 columns: with no columns handler set, the screen
        // is cleared but must keep its five columns.
        EXPECT_EQ(s.screen.Cols(), 5) << c.what;
    }
}

// Covers what the five-column table cannot show: how marks are stored in a line, how many are
// kept, and how Text treats a range that cuts a wide character.
TEST(Version2Blocks, TheLastColumnsAndLongMarkRunsStayInTheirCells) {
    Screen s;
    // The mark after a full row joins the last character, not the next row.
    s.Apply({At(1, 9), Text("xe\xCC\x81")});
    // At(1, 9) is column 8, so x lands there and e in column 9, the last. The mark arrives while
    // the wrap is pending and has to look back to column 9.
    EXPECT_EQ(s.screen.ScreenLine(0)->Text(9, 10), "e\xCC\x81");
    // Column 10 is past the end: the mark joined without using up the pending wrap.
    EXPECT_EQ(s.screen.Cursor().column, 10);
    // A flood of marks keeps a few and never grows the line without end.
    std::string flood = "a";
    // 300 marks of two bytes each after one letter, all meant for the same cell.
    for (int i = 0; i < 300; ++i) {
        flood += "\xCC\x81";
    }
    s.Apply({At(3, 1), Text(flood)});
    const ScreenBuffer::Line* l = s.screen.ScreenLine(2);
    char32_t marks[Cell::MaxMarks];
    // MarksOf writes into the caller's array, which therefore needs room for Cell::MaxMarks
    // entries.
    EXPECT_EQ(l->MarksOf(0, marks), Cell::MaxMarks);
    // The line's own store is checked too: reading back few marks would not prove that the others
    // were dropped.
    EXPECT_EQ(l->marks.size(), static_cast<std::size_t>(Cell::MaxMarks));
    // Text from a wide character's right half takes the character whole.
    s.Apply({At(2, 1), Text("a日b")});
    // In "a日b" the wide character covers columns 1 and 2 and b is in column 3. The range starts at
    // column 2, the right half, and still gives the whole character.
    EXPECT_EQ(s.screen.ScreenLine(1)->Text(2, 4), "日b");
    // A range that ends between the halves gives the whole character as well, so a caller joining
    // neighbouring ranges can get it twice.
    EXPECT_EQ(s.screen.ScreenLine(1)->Text(1, 2), "日");
    // Overwriting the cell drops its marks.
    s.Apply({At(3, 1), Text("b")});
    // The mark store belongs to the line, so an entry left behind would outlive its character and
    // could join the b.
    EXPECT_TRUE(s.screen.ScreenLine(2)->marks.empty());
    EXPECT_EQ(s.screen.ScreenLine(2)->Text(0, 1), "b");
}

// Feeds malformed text and extreme arguments, then asks mainly that the cursor is still within
// bounds. The exact picture is left to the other tests.
TEST(Version2Blocks, OddCodePointsAndCountsNeverCrash) {
    Screen s;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    // Every byte, every 4-byte form up to the top, and bad arguments.
    for (std::uint32_t c = 0x10000; c < 0x110000; c += 0x3FF) {
        // Encodes c as four UTF-8 bytes: 0x10000 becomes F0 90 80 80. The step of 0x3FF fits the
        // range exactly, so the 1,026th and last value is 0x10FFFF, the highest code point, as F4
        // 8F BF BF.
        all += static_cast<char>(0xF0 | (c >> 18));
        all += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        all += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        all += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The cuts go by bytes and not by characters, so a sequence may be split between two blocks
    // and each part must be survived by itself.
    for (std::size_t at = 0; at < all.size(); at += EMULATION_BLOCK_TEXT_MAX) {
        s.Apply({Text(all.substr(at, EMULATION_BLOCK_TEXT_MAX))});
    }
    for (int kind = 24; kind <= 28; ++kind) {
        // The counts are nothing, one, just below, at and just above the width of 10, and the
        // largest an argument can hold. Each is tried at the last column of the first row and at
        // the start of the last row, where an unchecked count would run out of the line or the
        // screen soonest.
        for (int a : {0, 1, 9, 10, 11, 0xFFFF}) {
            s.Apply({At(1, 10), Args(kind, a), At(4, 1), Args(kind, a)});
        }
    }
    s.Apply({Args(EMULATION_FILL_SCREEN, 0xFFFF), Args(EMULATION_CURSOR_STYLE, 0xFFFF),
             Mode(0xFFFF, 1), Mode(EMULATION_MODE_MOUSE, 77), Args(EMULATION_SET_COLUMNS, 0)});
    EmulationBlock over = Text("abc");
    over.count = 0xFFFF; // more than the record holds: cut
    s.Apply({over});
    // 77 is no mouse mode the screen takes, so the mode stays at 0.
    EXPECT_EQ(s.screen.Modes().mouse, 0);
    // A style of 0xFFFF ends as 6 and is not stored as given.
    EXPECT_EQ(s.screen.Modes().cursorStyle, 6);
    // The column may equal the width, which is the pending wrap; the row has no such state and
    // must stay below 4.
    EXPECT_LE(s.screen.Cursor().column, 10);
    EXPECT_LT(s.screen.Cursor().row, 4);
}

// The interpreter only stores these modes in the screen; the test reads them back there, then
// checks that a reset restores the defaults.
TEST(Version2Blocks, ModesAreKeptForTheWindow) {
    Screen s;
    s.Apply({Mode(EMULATION_MODE_REVERSE_SCREEN, 1), Mode(EMULATION_MODE_CURSOR_VISIBLE, 0),
             Mode(EMULATION_MODE_BRACKETED_PASTE, 1), Mode(EMULATION_MODE_MOUSE, 1002),
             Mode(EMULATION_MODE_MOUSE_SGR, 1), Mode(EMULATION_MODE_APPLICATION_CURSOR, 1),
             Args(EMULATION_CURSOR_STYLE, 4)});
    const ScreenModes& m = s.screen.Modes();
    EXPECT_TRUE(m.reverse);
    EXPECT_FALSE(m.cursorVisible);
    EXPECT_TRUE(m.bracketedPaste);
    EXPECT_EQ(m.mouse, 1002);
    EXPECT_TRUE(m.mouseSgr);
    EXPECT_TRUE(m.applicationCursor);
    EXPECT_EQ(m.cursorStyle, 4);
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1)});
    // The reset also has to leave the alternate screen, or the next session would start on it.
    s.screen.ResetModes();
    EXPECT_FALSE(s.screen.AlternateScreen());
    EXPECT_FALSE(s.screen.Modes().reverse);
    EXPECT_TRUE(s.screen.Modes().cursorVisible);
    // After a reset the style is -1, a value no block can set: 0xFFFF, the same bits, ends as 6.
    EXPECT_EQ(s.screen.Modes().cursorStyle, -1);
}

// The main screen is put aside while the alternate one shows. Its text, colours and scroll-back
// position must come back unchanged, whatever was scrolled, cleared or resized in between.
TEST(Version2Blocks, TheAlternateScreenHasNoScrollBackAndGivesTheMainOneBack) {
    Screen s;
    s.Apply({Text("main"), Args(EMULATION_LINE_FEED), Args(EMULATION_CARRIAGE_RETURN),
             Text("second")});
    // Noted before the switch; it would move if lines scrolled off the alternate screen were kept.
    const int origin = s.screen.Origin();
    const ColorPair colors = s.screen.ScreenLine(0)->colors[0];
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1)});
    EXPECT_TRUE(s.screen.AlternateScreen());
    EXPECT_EQ(Cells(s.screen, 0, 4), " | | | ");
    s.Apply({At(1, 1), Text("alt")});
    // 30 line feeds on four rows scroll far past the bottom, which on the main screen would add to
    // the scroll-back.
    for (int i = 0; i < 30; ++i) {
        s.Apply({Args(EMULATION_LINE_FEED)});
    }
    s.Apply({Text("end"), Args(EMULATION_CLEAR_SCREEN), Text("x")});
    EXPECT_EQ(s.screen.Origin(), origin); // nothing went to the scroll-back
    // The x in the first cell also shows that clearing the screen sends the cursor home.
    EXPECT_EQ(Cells(s.screen, 0, 4), "x| | | ");
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 0)});
    EXPECT_FALSE(s.screen.AlternateScreen());
    EXPECT_EQ(Cells(s.screen, 0, 4), "m|a|i|n");
    EXPECT_EQ(Cells(s.screen, 1, 6), "s|e|c|o|n|d");
    EXPECT_EQ(s.screen.ScreenLine(0)->colors[0], colors);
    // Twice on, once off: one alternate screen.
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1), Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1),
             Text("y"), Mode(EMULATION_MODE_ALTERNATE_SCREEN, 0)});
    // If the second switch-on saved again, it would store the alternate screen over the main one,
    // and the text here would be lost.
    EXPECT_EQ(Cells(s.screen, 0, 4), "m|a|i|n");
    // A size change while the alternate screen shows keeps the main one.
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1)});
    // Shrinks to two rows and grows to six while the main screen is out of sight, so the saved
    // lines have to survive both changes.
    s.screen.SetSize(10, 2);
    s.screen.SetSize(10, 6);
    s.Apply({Mode(EMULATION_MODE_ALTERNATE_SCREEN, 0)});
    EXPECT_EQ(Cells(s.screen, 0, 4), "m|a|i|n");
}

// The interpreter asks the handler before it changes the width, and the handler's answer decides.
// A granted change also clears the screen, widens the scroll region to all rows and returns the
// cursor to the first column.
TEST(Version2Blocks, ColumnsChangeWhenTheOwnerSaysTheWindowCanShowThem) {
    Screen s;
    std::vector<int> asked;
    // Records each width asked for, so the test can also tell which requests did not reach the
    // owner.
    s.in.SetColumnsHandler([&](int cols) {
        asked.push_back(cols);
        return cols <= 132;
    });
    s.Apply({Args(EMULATION_SCROLL_REGION, 2, 3), Text("abc"),
             Args(EMULATION_SET_COLUMNS, 132)});
    EXPECT_EQ(s.screen.Cols(), 132);
    EXPECT_EQ(s.screen.Rows(), 4);
    // The region was rows 2 to 3, counted from 1. It is now 0 to 3 counted from 0, which is the
    // whole screen.
    EXPECT_EQ(s.screen.RegionTop(), 0);
    EXPECT_EQ(s.screen.RegionBottom(), 3);
    EXPECT_EQ(Cells(s.screen, 0, 3), " | | ");
    EXPECT_EQ(s.screen.Cursor().column, 0);
    s.Apply({Args(EMULATION_SET_COLUMNS, 200), Args(EMULATION_SET_COLUMNS, 80)});
    // The refused 200 left the width at 132, and the 80 after it was still granted.
    EXPECT_EQ(s.screen.Cols(), 80);
    EXPECT_EQ(asked, (std::vector<int>{132, 80})); // 200 is beyond the screen model
}

// Titles drop control characters, where Unicode text shows them as replacement characters. In the
// second title BEL, ESC and the two-byte control C2 9B vanish and the harmless "[2J" stays, while
// the invalid FF becomes U+FFFD. An empty title is still passed on, so a host can clear the old
// one.
TEST(Version2Blocks, TheTitleGoesToTheOwnerAsCleanText) {
    Screen s;
    std::vector<std::string> titles;
    s.in.SetTitleHandler([&](const std::string& t) { titles.push_back(t); });
    s.Apply({Text("vim \xE2\x80\x94 notes", EMULATION_TITLE),
             Text("a\x07" "b\x1b[2J\xC2\x9B" "c\xFF", EMULATION_TITLE), Text("", EMULATION_TITLE)});
    EXPECT_EQ(titles, (std::vector<std::string>{"vim \xE2\x80\x94 notes",
                                                "ab[2Jc\xEF\xBF\xBD", ""}));
    // Text kinds read their count of bytes and no more, as a packed stream
    // that ends on a short one holds (the sanitizer build sees any more).
    for (const int kind : {int{EMULATION_TITLE}, int{EMULATION_UNICODE_TEXT},
                           int{EMULATION_SEND_TO_HOST}}) {
        // A heap vector of exactly two bytes, so that reading a third is an access out of bounds.
        const std::vector<std::uint8_t> two{'h', 'i'};
        s.in.Apply(static_cast<std::uint16_t>(kind), 2, two.data());
    }
    EXPECT_EQ(titles.back(), "hi");
}

// Applied from their parts, as a packed stream hands them on: a short text
// kind at the very end of the stream is read for its count of bytes only.
TEST(Version2Blocks, ShortTextKindsAreReadNoFurtherThanTheirCount) {
    // Collects what the interpreter sends back to the host. It is declared before the screen and
    // so outlives the interpreter that holds its address.
    struct Sink : ReplyTarget {
        std::string sent;
        void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
    } sink;
    Screen s;
    s.in.SetReplyTarget(&sink);
    std::string title;
    s.in.SetTitleHandler([&](const std::string& t) { title = t; });
    for (const int kind : {int(EMULATION_TITLE), int(EMULATION_UNICODE_TEXT), int(EMULATION_SEND_TO_HOST)}) {
        const std::vector<std::uint8_t> stream(1, 'h'); // exactly the text, nothing after it
        s.in.Apply(static_cast<std::uint16_t>(kind), 1, stream.data());
    }
    EXPECT_EQ(title, "h");
    // Only the Unicode text reached the screen; had the other two kinds written there too, the
    // second cell would not be blank.
    EXPECT_EQ(Cells(s.screen, 0, 2), "h| ");
    EXPECT_EQ(sink.sent, "h");
}

// The same blocks that change a version-2 screen are sent to a version-1 one, where just the plain
// "ab" may take effect.
TEST(Version2Blocks, AVersionOneModulesBlocksOfTheNewKindsAreIgnored) {
    Screen s(1);
    std::vector<std::string> titles;
    s.in.SetTitleHandler([&](const std::string& t) { titles.push_back(t); });
    s.Apply({Text("ab", EMULATION_TEXT), Text("日本"), Args(EMULATION_INSERT_CHARACTERS, 1),
             Args(EMULATION_FILL_SCREEN, 'E'), Mode(EMULATION_MODE_ALTERNATE_SCREEN, 1),
             Mode(EMULATION_MODE_AUTOWRAP, 0), Text("t", EMULATION_TITLE),
             Args(EMULATION_SCROLL_DOWN, 1)});
    EXPECT_EQ(Cells(s.screen, 0, 4), "a|b| | ");
    // Column 2 is right after "ab": the ignored text did not even move the cursor.
    EXPECT_EQ(s.screen.Cursor().column, 2);
    EXPECT_FALSE(s.screen.AlternateScreen());
    EXPECT_TRUE(s.screen.Modes().autowrap);
    EXPECT_TRUE(titles.empty());
    // Its erase after a full line starts past the end, as it always did.
    Screen full(1, 5);
    // "abcde" leaves the cursor at column 5, past the last cell, so nothing is erased and the e
    // stays. With version 2 the same blocks erase the e, as the table above shows.
    full.Apply({Text("abcde", EMULATION_TEXT), Args(EMULATION_ERASE_TO_END_OF_LINE)});
    EXPECT_EQ(Cells(full.screen, 0, 5), "a|b|c|d|e");
}

} // namespace
} // namespace talma
