// The VT100 module's parser and keys, driven directly: input sequences and
// the blocks they must give (also when split at every byte), keys and the
// bytes they send in both cursor-key modes.

#include "Vt100Emulation.h"

#include "../support/BlockCapture.h"
#include "emulation/BlockInterpreter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using talma::BlockInterpreter;
using talma::ScreenBuffer;

// Block kinds as this suite prints them: Unicode text apart from
// single-byte text, a fill as its character.
const blockcapture::Style kStyle{"utext", "erase-chars", true};

// Feeds the deliveries, applies every block to a screen and lists them;
// neighbouring text blocks of one kind are joined (splits cut texts, nothing
// else).
struct Harness {
    // Declared first because the interpreter and the emulation are both built from it: members are
    // constructed in the order of declaration, so the screen and its cursor must exist before
    // those two.
    ScreenBuffer screen{80, 24};
    BlockInterpreter interpreter{screen};
    // The emulation gets the address of the screen's own cursor, seen as the module's
    // EmulationCursor, so the two types must agree in layout and the screen must stay where it is
    // while the emulation lives.
    vt100::Vt100Emulation emulation{reinterpret_cast<const EmulationCursor*>(&screen.Cursor())};
    blockcapture::Capture capture{kStyle, {}};

    // Takes blocks until the queue is empty. Each one is applied to the screen before the next is
    // fetched, which keeps the cursor the emulation points at in step with the blocks already
    // handed out. In "dsr 6 after text" the cursor is put at column 7 and two characters are
    // drawn, so the report must say 3;9.
    void Drain() {
        EmulationBlock b;
        while (emulation.BlockCount() != 0) {
            emulation.NextBlock(b);
            interpreter.Apply(b);
            capture.Add(b);
        }
    }
    // Passes the length explicitly, so NUL bytes inside the input reach the parser. The queue is
    // drained after every delivery, which leaves only the emulation's own state to link one
    // delivery to the next.
    void Feed(const std::string& s) {
        emulation.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        Drain();
    }
    std::string Output() const { return capture.Output(); }
};

struct Case {
    const char* name;
    // A std::string rather than a C string, since an input may hold a NUL: "bel and nul ignored"
    // gives its length, 4, to keep the bytes after the NUL.
    std::string input;
    // What Capture::Output must give for the input: block names with their values, separated by
    // spaces, or empty when the input must produce nothing.
    std::string blocks;
    const char* charset = nullptr; // the session's, when one is told
};

// Colours are written blue, green, red, so the direct colour 1;2;3 is expected as 030201 and plain
// red as 0000AA. Attribute values are bit sums: underline 1, bold 2, inverse 16. Bits are added by
// a block of their own, but removing one takes attr:0 followed by what remains: bold and underline
// (3) less bold gives "attr:0 attr:1".
const std::vector<Case>& Cases() {
    // Some literals are cut right after \x1b because a hex escape takes in every hex digit that
    // follows: an ESC directly followed by D, E, 7, 8 or b would otherwise be read as one longer
    // number. The compiler joins the pieces again.
    static const std::vector<Case> cases = {
        {"text", "hello", "text:'hello'"},
        {"controls", "a\rb\nc\bd\te\x0b\x0c",
         "text:'a' cr text:'b' lf text:'c' bs text:'d' tab text:'e' lf lf"},
        {"bel and nul ignored", std::string("a\x07\0b", 4), "text:'ab'"},
        {"cup", "\x1b[5;10H", "cursor:5,10"},
        {"cup defaults", "\x1b[H\x1b[;7f", "cursor:1,1 cursor:1,7"},
        {"moves", "\x1b[A\x1b[3B\x1b[0C\x1b[12D", "up:1,0 down:3,0 right:1 left:12"},
        {"ind ri nel",
         "\x1b"
         "D\x1bM\x1b"
         "E",
         "down:1,1 up:1,1 cr down:1,1"},
        {"erase display", "\x1b[J\x1b[0J\x1b[1J\x1b[3J", "erase-eos erase-eos erase-bos erase-chars:1"},
        {"erase line", "\x1b[K\x1b[1K\x1b[2K", "erase-eol erase-bol erase-chars:1 erase-line"},
        {"insert delete lines", "\x1b[L\x1b[4M", "insert-lines:1 delete-lines:4"},
        {"region", "\x1b[3;20r", "region:3,20 cursor:1,1"},
        {"region reset", "\x1b[r", "region:0,0 cursor:1,1"},
        {"save restore",
         "\x1b"
         "7\x1b"
         "8\x1b[s\x1b[u",
         "save restore save restore"},
        {"tabs", "\x1bH\x1b[g\x1b[0g\x1b[3g", "set-tab clear-tab clear-tab clear-tabs"},
        {"sgr basic", "\x1b[1;4;31;42mx", "attr:0 attr:3 fg:5555FF bg:00AA00 text:'x'"},
        {"sgr reset", "\x1b[7ma\x1b[0mb",
         "attr:0 attr:16 fg:default bg:default text:'a' attr:0 text:'b'"},
        {"sgr only adds", "\x1b[4ma\x1b[1mb",
         "attr:0 attr:1 fg:default bg:default text:'a' attr:2 text:'b'"},
        {"sgr clears one bit", "\x1b[1;4ma\x1b[22mb",
         "attr:0 attr:3 fg:default bg:default text:'a' attr:0 attr:1 text:'b'"},
        {"sgr bright", "\x1b[92;104mx", "attr:0 fg:55FF55 bg:FF5555 text:'x'"},
        {"sgr blink brightens background", "\x1b[44;5mx", "attr:0 fg:default bg:FF5555 text:'x'"},
        {"sgr default colours", "\x1b[31;41ma\x1b[39;49mb",
         "attr:0 fg:0000AA bg:0000AA text:'a' fg:default bg:default text:'b'"},
        {"sgr 256 and direct", "\x1b[38;5;196;48;2;1;2;3mx", "attr:0 fg:0000FF bg:030201 text:'x'"},
        {"sgr 27 24", "\x1b[7;4ma\x1b[27mb\x1b[24mc",
         "attr:0 attr:17 fg:default bg:default text:'a' attr:0 attr:1 text:'b' attr:0 text:'c'"},
        {"sgr changes with nothing drawn cost nothing", "\x1b[31m\x1b[1;7m\x1b[0m\x1b[32mx\x1b[33m",
         "attr:0 fg:00AA00 bg:default text:'x'"},
        {"sgr before an erase", "\x1b[44m\x1b[K\x1b[45m\b\x1b[J",
         "attr:0 fg:default bg:AA0000 erase-eol bs bg:AA00AA erase-eos"},
        {"da", "\x1b[c\x1b[0c\x1b[>c", "send:'\x1b[?1;2c' send:'\x1b[?1;2c'"},
        {"dsr 5", "\x1b[5n", "send:'\x1b[0n'"},
        {"dsr 6 after text", "ab\x1b[3;7Hxy\x1b[6n",
         "text:'ab' cursor:3,7 text:'xy' send:'\x1b[3;9R'"},
        {"osc ignored", "\x1b]0;a title\x07x\x1b]2;t\x1b\\y", "text:'xy'"},
        {"dcs ignored", "\x1bP1$rq\"p\x1b\\z", "text:'z'"},
        {"controls inside csi", "\x1b[2\r;3H", "cr cursor:2,3"},
        {"can aborts", "\x1b[12\x18q", "text:'q'"},
        {"esc restarts", "\x1b[12\x1b[3A", "up:3,0"},
        {"unsupported skipped", "\x1b[2@\x1b[3P\x1b[4X\x1b[2S\x1b[?1049h\x1b[4hok", "text:'ok'"},
        {"many params", "\x1b[" + std::string(20000, ';') + "1mX",
         "attr:0 fg:default bg:default text:'X'"},
        {"huge param", "\x1b[99999999999999A", "up:65535,0"},
        {"line graphics", "\x1b(0lqkx\x1b(Bq", "utext:'┌─┐│' text:'q'"},
        {"shift out to g1", "\x1b)0\x0eq\x0fq", "utext:'─' text:'q'"},
        {"every special graphic", "\x1b(0_`abcdefghijklmnopqrstuvwxyz{|}~",
         "utext:' ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·'"},
        {"graphics leave the rest of ascii", "\x1b(0AZ^\x1b)0\x0ex", "text:'AZ^' utext:'│'"},
        {"alternate rom sets are the standard ones", "\x1b(1q\x1b(2q", "text:'qq'"},
        {"unknown set is us ascii", "\x1b(0\x1b(Kq", "text:'q'"},
        {"british pound", "\x1b(A#a\x1b)A\x0e#\x0f\x1b(B#", "utext:'£' text:'a' utext:'£' text:'#'"},
        {"rep of a graphic", "\x1b(0q\x1b[2b", "utext:'───'"},
        {"decaln", "\x1b[3;10r\x1b#8", "region:3,10 cursor:1,1 fill:E region:0,0 cursor:1,1"},
        {"double size lines ignored", "\x1b#3\x1b#6x", "text:'x'"},
        {"deccolm", "\x1b[?3h\x1b[?3l", "columns:132 columns:80"},
        {"deccolm drops the margins", "\x1b[5;10r\x1b[?3h\x1b[?6h",
         "region:5,10 cursor:1,1 columns:132 cursor:1,1"},
        {"decawm decscnm dectcem decckm", "\x1b[?7l\x1b[?5h\x1b[?25l\x1b[?1h\x1b[?7;25h\x1b[?5;1l",
         "mode:1,0 mode:3,1 mode:4,0 mode:8,1 mode:1,1 mode:4,1 mode:3,0 mode:8,0"},
        {"decom positions", "\x1b[5;10r\x1b[?6h\x1b[H\x1b[3;4H\x1b[99;1H\x1b[?6l",
         "region:5,10 cursor:1,1 cursor:5,1 cursor:5,1 cursor:7,4 cursor:10,1 cursor:1,1"},
        {"decom vpa", "\x1b[5;10r\x1b[?6h\x1b[3;7H\x1b[2d",
         "region:5,10 cursor:1,1 cursor:5,1 cursor:7,7 cursor:6,7"},
        {"decom cursor report", "\x1b[5;10r\x1b[?6h\x1b[3;7H\x1b[6n",
         "region:5,10 cursor:1,1 cursor:5,1 cursor:7,7 send:'\x1b[3;7R'"},
        {"decom bottom margin by default", "\x1b[;20r\x1b[?6h\x1b[99H", "region:0,20 cursor:1,1 cursor:1,1 cursor:20,1"},
        {"decstbm homes to the top margin in origin mode", "\x1b[?6h\x1b[4;9r",
         "cursor:1,1 region:4,9 cursor:4,1"},
        {"decstbm of one line refused", "\x1b[5;5r\x1b[9;3r\x1b[24;30r", ""},
        {"decsc decrc rendition and sets", "\x1b[1;4;31m\x1b(0\x1b" "7\x1b[0m\x1b(Bq\x1b" "8q",
         "save attr:0 fg:default bg:default text:'q' restore attr:3 fg:5555FF utext:'─'"},
        {"decsc decrc shift state", "\x1b)0\x0e\x1b" "7\x0fq\x1b" "8q", "save text:'q' restore attr:0 fg:default bg:default utext:'─'"},
        {"decrc without decsc gives the defaults", "\x1b[7m\x1b(0\x1b" "8q",
         "restore attr:0 fg:default bg:default text:'q'"},
        {"decsc decrc origin mode", "\x1b[5;10r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[H",
         "region:5,10 cursor:1,1 cursor:5,1 save cursor:1,1 restore cursor:5,1"},
        {"backspace after the last column", "\x1b[1;80Hx\bY", "cursor:1,80 text:'x' left:1 bs text:'Y'"},
        {"text after a tab to the end", "\x1b[1;75H\tZ", "cursor:1,75 tab left:1 text:'Z'"},
        {"cursor right to the end", "\x1b[1;70H\x1b[99CQ", "cursor:1,70 right:99 left:1 text:'Q'"},
        {"report after the last column", "\x1b[1;80Hx\x1b[6n",
         "cursor:1,80 text:'x' left:1 send:'\x1b[1;80R'"},
        {"no wrap waiting inside the line", "ab\bc\td", "text:'ab' bs text:'c' tab text:'d'"},
        {"decreqtparm", "\x1b[x\x1b[1x\x1b[2x",
         "send:'\x1b[2;1;1;128;128;1;0x' send:'\x1b[3;1;1;128;128;1;0x'"},
        {"utf-8", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b", "text:'a' utext:'é€😀' text:'b'",
         EMULATION_CHARSET_UTF8},
        {"utf-8 bad bytes", "\xc3(\xff\xe2\x82\x1b[A\xed\xa0\x80\xc0\xaf",
         "utext:'\xEF\xBF\xBD' text:'(' utext:'\xEF\xBF\xBD\xEF\xBF\xBD' up:1,0 "
         "utext:'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'",
         EMULATION_CHARSET_UTF8},
        {"utf-8 graphics", "\x1b(0q\xc3\xa9", "utext:'─é'", EMULATION_CHARSET_UTF8},
        {"latin-1", "\xe9\xa3x", "utext:'é£' text:'x'", EMULATION_CHARSET_LATIN1},
        {"cp437 keeps bytes", "\xc9\xcd", "text:'\xc9\xcd'", EMULATION_CHARSET_CP437},
        {"cp437 bytes print", "\xc9\xcd\xbb\xb0", "text:'\xc9\xcd\xbb\xb0'"},
        {"cha vpa", "\x1b[5;5H\x1b[10G\x1b[3d", "cursor:5,5 cursor:5,10 cursor:3,10"},
        {"rep", "x\x1b[3b", "text:'xxxx'"},
        {"enq without answerback", "\x05", ""},
    };
    return cases;
}

// Must run before the first Feed, so that the whole input is decoded in the chosen set. A case
// with no charset leaves the emulation at its default, which "cp437 bytes print" relies on.
void Tell(Harness& h, const Case& c) {
    if (c.charset) {
        h.emulation.SetCharacterSet(c.charset);
    }
}

// Every call builds a new harness, so no parser state, modes or captured blocks pass from one run
// to another. It lives on the heap because the emulation holds a pointer into the harness's own
// screen: handing over the unique_ptr leaves that address unchanged, while moving the harness
// itself would not.
std::unique_ptr<Harness> Start(const Case& c) {
    auto h = std::make_unique<Harness>();
    Tell(*h, c);
    return h;
}

TEST(Vt100, SequencesGiveTheirBlocks) {
    blockcapture::ExpectWhole(Cases(), Start);
}

// A cut may fall inside an escape sequence, a parameter or a UTF-8 character, and the parser has
// to resume there. Text cut in two comes out as two blocks, which the capture joins, so the same
// expected strings serve here.
TEST(Vt100, SplitAtEveryByteGivesTheSameBlocks) {
    blockcapture::ExpectSplitAtEveryByte(Cases(), Start);
}

// Here state has to survive several deliveries in a row: the four bytes of the emoji in the
// "utf-8" case arrive in four feeds and must still give one character.
TEST(Vt100, OneByteAtATime) {
    blockcapture::ExpectOneByteAtATime(Cases(), Start);
}

TEST(Vt100, AnswerbackAndCarriageReturnSetting) {
    Harness h;
    // The first setting is the reply to ENQ (byte 5), the second makes each received CR act as CR
    // and LF. Without the first, ENQ gives nothing, as the last entry of the table shows.
    h.emulation.SetSettings({"talma here", true});
    // The literal is cut because "\x05a" would be read as the single byte 0x5A.
    h.Feed("\x05"
           "a\rb");
    EXPECT_EQ(h.Output(), "send:'talma here' text:'a' cr lf text:'b'");
}

TEST(Vt100, EraseWholeScreenKeepsCursorRegionAndColours) {
    Harness h;
    // The order matters: setting the region homes the cursor, so the cursor is placed after it and
    // the erase comes last.
    h.Feed("\x1b[2;20r\x1b[31m\x1b[5;6H\x1b[2J");
    // The screen counts from 0 and the sequences from 1, so 5;6 becomes row 4, column 5, and the
    // region 2;20 becomes 1 to 19.
    EXPECT_EQ(h.screen.Cursor().row, 4);
    EXPECT_EQ(h.screen.Cursor().column, 5);
    EXPECT_EQ(h.screen.RegionTop(), 1);
    EXPECT_EQ(h.screen.RegionBottom(), 19);
    EXPECT_EQ(h.screen.CurrentColors().foreground, 0x0000AAu);
}

TEST(Vt100, ResetRestoresTabStopsAndModes) {
    Harness h;
    // Clears all tab stops, turns on application cursor keys and keypad, then resets with ESC c.
    // The reset has to reach two places: the key modes kept by the emulation and the tab stops
    // kept by the screen.
    h.Feed("\x1b[3g\x1b[?1h\x1b=\x1b"
           "c");
    EXPECT_FALSE(h.emulation.CursorKeysApplication());
    EXPECT_FALSE(h.emulation.KeypadApplication());
    // From column 0 a tab reaches column 8 only if the stops cleared above are back at every
    // eighth column.
    h.screen.SetCursor(0, 0);
    h.screen.Tab();
    EXPECT_EQ(h.screen.Cursor().column, 8);
}

// Empties the queue and returns the bytes meant for the host, joined in order; blocks of other
// kinds are dropped. Because nothing is left behind, the next call shows only what was queued
// since.
std::string SentBy(vt100::Vt100Emulation& e) {
    std::string s;
    EmulationBlock b;
    while (e.BlockCount() != 0) {
        e.NextBlock(b);
        if (b.kind == EMULATION_SEND_TO_HOST) {
            s.append(reinterpret_cast<const char*>(b.data), b.count);
        }
    }
    return s;
}

TEST(Vt100, KeysInBothCursorKeyModes) {
    struct Key {
        // A Windows virtual-key code: 37 to 40 are the arrows, 33 to 36 Page Up, Page Down, End
        // and Home, 45 and 46 Insert and Delete, 112 and 115 F1 and F4, 8 Backspace. Only the
        // arrows differ between the two modes.
        unsigned vk;
        const char* normal;
        const char* application;
    };
    const Key keys[] = {
        {38, "\x1b[A", "\x1bOA"},   {40, "\x1b[B", "\x1bOB"},   {39, "\x1b[C", "\x1bOC"},
        {37, "\x1b[D", "\x1bOD"},   {36, "\x1b[1~", "\x1b[1~"}, {35, "\x1b[4~", "\x1b[4~"},
        {45, "\x1b[2~", "\x1b[2~"}, {46, "\x1b[3~", "\x1b[3~"}, {33, "\x1b[5~", "\x1b[5~"},
        {34, "\x1b[6~", "\x1b[6~"}, {112, "\x1bOP", "\x1bOP"},  {115, "\x1bOS", "\x1bOS"},
        {8, "\x7f", "\x7f"},
    };
    for (bool app : {false, true}) {
        vt100::Vt100Emulation e;
        const std::string mode = app ? "\x1b[?1h" : "\x1b[?1l";
        e.Feed(reinterpret_cast<const std::uint8_t*>(mode.data()), mode.size());
        // Throws away the mode block that the sequence queued, so that the checks below start from
        // an empty queue.
        SentBy(e);
        for (const Key& k : keys) {
            EmulationMessage m{0, EMULATION_WM_KEYDOWN, static_cast<std::uint16_t>(k.vk), 1, 0};
            // A result of 1 means the emulation took the key and queued its bytes; 0 means it left
            // the key to the caller.
            EXPECT_EQ(e.KeyDown(m), 1) << k.vk;
            EXPECT_EQ(SentBy(e), app ? k.application : k.normal) << k.vk << " app " << app;
        }
        // Keys the module leaves alone go on to the function-key strings.
        EmulationMessage f5{0, EMULATION_WM_KEYDOWN, 116, 1, 0};
        EXPECT_EQ(e.KeyDown(f5), 0);
        EmulationMessage letter{0, EMULATION_WM_KEYDOWN, 'A', 1, 0};
        EXPECT_EQ(e.KeyDown(letter), 0);
    }
}

TEST(Vt100, BackspaceSwallowsItsCharacterAndEnterIsCr) {
    vt100::Vt100Emulation e;
    EmulationMessage bs{0, EMULATION_WM_KEYDOWN, 8, 1, 0};
    // Queues the DEL byte and also notes that the character message belonging to this key press is
    // to be swallowed.
    e.KeyDown(bs);
    EmulationMessage ch{0, EMULATION_WM_CHAR, 8, 1, 0};
    // A result of 2 means the character must not be sent as typed. The note is used up here, so
    // the same message counts as Ctrl+H the next time.
    EXPECT_EQ(e.MapKey(ch), 2);
    EXPECT_EQ(SentBy(e), "\x7f");
    // Ctrl+H types 8 without the Backspace key: sent as it is.
    EXPECT_EQ(e.MapKey(ch), 0);
    EmulationMessage enter{0, EMULATION_WM_CHAR, 13, 1, 0};
    EXPECT_EQ(e.MapKey(enter), 0); // the character 13 goes out unchanged
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b[20h"), 5);
    // New-line mode (ESC [ 20 h) is now on, so the emulation queues CR LF itself and holds back
    // the plain CR, which would otherwise go out as well.
    EXPECT_EQ(e.MapKey(enter), 2);
    EXPECT_EQ(SentBy(e), "\r\n");
}

TEST(Vt100, KeypadModes) {
    vt100::Vt100Emulation e;
    // The number pad's digits have the codes 96 to 105, so this is its 7, not the 7 of the main
    // row.
    EmulationMessage seven{0, EMULATION_WM_KEYDOWN, 96 + 7, 1, 0};
    EXPECT_EQ(e.KeyDown(seven), 0); // numeric mode: the digit is typed
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b="), 2);
    EXPECT_EQ(e.KeyDown(seven), 1);
    EmulationMessage digit{0, EMULATION_WM_CHAR, '7', 1, 0};
    // The key press has already queued ESC O w, so the character 7 that follows must be swallowed
    // or the host would get both.
    EXPECT_EQ(e.MapKey(digit), 2);
    // Both Enter keys have code 13; only the extended flag marks the one on the keypad.
    EmulationMessage enter{0, EMULATION_WM_KEYDOWN, 13, 1 | EMULATION_KEY_EXTENDED, 0};
    EXPECT_EQ(e.KeyDown(enter), 1);
    EmulationMessage minus{0, EMULATION_WM_KEYDOWN, 109, 1, 0};
    EXPECT_EQ(e.KeyDown(minus), 1);
    // The bytes appear in the order of the key presses. Neither the 7 pressed in numeric mode nor
    // the swallowed character has added anything.
    EXPECT_EQ(SentBy(e), "\x1bOw\x1bOM\x1bOm");
    EmulationMessage mainEnter{0, EMULATION_WM_KEYDOWN, 13, 1, 0};
    // Without the extended flag this is the main Enter, which application keypad mode must leave
    // alone.
    EXPECT_EQ(e.KeyDown(mainEnter), 0);
}

} // namespace
