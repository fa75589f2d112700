// The xterm-class module's parser and keys, driven directly: input sequences
// and the blocks they must give, also when split at every byte and fed one
// byte at a time; bad input (invalid UTF-8, huge parameters, a 1 MB title);
// keys and characters and the bytes they send; and the built module loaded
// as the program loads it.

#include "../../../tools/fuzz/common/Utf8Check.h"
#include "../support/BlockCapture.h"
#include "XtermEmulation.h"

#include "platform/core/Locations.h"
#include "platform/core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using xterm::XtermEmulation;

// Feeds deliveries and lists the blocks; neighbouring text blocks are joined
// (a split cuts texts, nothing else). The cursor the module reads stays at
// row 3, column 9; every text block must be whole UTF-8 of at most the
// block's size.
struct Harness {
    // Zero-based, column first: {8, 2} is the row 3, column 9 of the cases. Blocks are captured
    // and not applied, so nothing in the harness moves it: "\x1b[10G" gives cursor:3,10 because
    // the row is read from here, and a position report sent after text still says 3;9. It stands
    // before emulation, which is given its address, so it is initialised first and destroyed last.
    EmulationCursor cursor{8, 2};
    XtermEmulation emulation{&cursor};
    blockcapture::Capture capture;

    // The name must be accepted: a misspelt character set in a case fails here too, and not just
    // through puzzling differences in the blocks.
    explicit Harness(const char* charset = EMULATION_CHARSET_UTF8) {
        EXPECT_TRUE(emulation.SetCharacterSet(charset));
    }
    // Empties the emulation's queue into capture. The UTF-8 and size checks sit here because
    // capture joins neighbouring texts: once joined, a character cut between two blocks would look
    // whole again.
    void Drain() {
        EmulationBlock b;
        while (emulation.BlockCount() != 0) {
            emulation.NextBlock(b);
            if (b.kind == EMULATION_UNICODE_TEXT || b.kind == EMULATION_TITLE) {
                EXPECT_LE(b.count, EMULATION_BLOCK_TEXT_MAX);
                EXPECT_TRUE(fuzzchecks::Utf8(b.data, b.count)) << blockcapture::Format(b);
            }
            capture.Add(b);
        }
    }
    // Drains after each delivery, so blocks are collected at the same points as the input is cut.
    // Sequences left unfinished by one call stay inside the emulation and must be completed by the
    // next.
    void Feed(const std::string& s) {
        emulation.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        Drain();
    }
    std::string Output() const { return capture.Output(); }
};

// A macro and not a constant, so that the compiler can join it with the string literals beside it
// in the table. It is U+FFFD in UTF-8.
#define FFFD "\xef\xbf\xbd"

// input is a std::string so that it can hold a NUL, but then the length must be given, as the "bel
// nul del" case does with 5; a bare literal would end at the NUL. charset comes last with a
// default, so UTF-8 cases leave it out.
struct Case {
    const char* name;
    std::string input;
    std::string blocks;
    const char* charset = EMULATION_CHARSET_UTF8;
};

// Positions in the expected blocks are row,column from 1, and colours print as blue, green, red:
// 38;2;1;2;3 gives fg:030201. The attr number is a sum of bits: underline 1, bold 2 and inverse
// 16, so 1;4 gives attr:3. Rendition blocks are expected just before something is drawn or erased,
// not at the sequence that changed them, which is why a colour set and replaced with nothing drawn
// leaves no trace.
const std::vector<Case>& Cases() {
    // Built at the first call and shared by the tests below. Two results worked out: in region 5
    // to 10 with origin mode on, row 3 becomes 5 + 3 - 1 = 7, while row 30 is held at 10. Palette
    // colour 110 is 16 + 2*36 + 3*6 + 4, so its red, green and blue levels are 2, 3 and 4, that is
    // 87, AF and D7, printed as D7AF87.
    static const std::vector<Case> cases = {
        // Text and controls.
        {"ascii", "hello", "text:'hello'"},
        {"controls", "a\rb\nc\bd\te\x0b\x0c",
         "text:'a' cr text:'b' lf text:'c' bs text:'d' tab text:'e' lf lf"},
        {"bel nul del ignored",
         std::string("a\x07\0\x7f"
                     "b",
                     5),
         "text:'ab'"},
        {"utf-8",
         "\xc3\xa9\xe2\x97\x8f\xe6\x97\xa5\xe6\x9c\xac"
         "e\xcc\x81\xf0\x9f\x98\x80",
         "text:'\xc3\xa9\xe2\x97\x8f\xe6\x97\xa5\xe6\x9c\xac"
         "e\xcc\x81\xf0\x9f\x98\x80'"},
        // Invalid UTF-8: each bad part is one U+FFFD, the next character survives.
        {"overlongs",
         "\xc0\xaf"
         "a\xe0\x80\xaf"
         "b\xf0\x8f\xbf\xbf"
         "c",
         "text:'" FFFD FFFD "a" FFFD FFFD FFFD "b" FFFD FFFD FFFD FFFD "c'"},
        {"surrogate", "\xed\xa0\x80x", "text:'" FFFD FFFD FFFD "x'"},
        {"lone continuation bytes", "\x80\xbfx", "text:'" FFFD FFFD "x'"},
        {"past U+10FFFF", "\xf4\x90\x80\x80\xf5y", "text:'" FFFD FFFD FFFD FFFD FFFD "y'"},
        {"cut by a character", "\xe6\x97z\xf0\x9f\x98\xc3\xa9", "text:'" FFFD "z" FFFD "\xc3\xa9'"},
        {"cut by a control", "\xe6\x97\r\xe6\x97\x1b[Hz",
         "text:'" FFFD "' cr text:'" FFFD "' cursor:1,1 text:'z'"},
        {"c1 written in utf-8 not shown",
         "a\xc2\x9b"
         "b\xc2\xa0",
         "text:'ab\xc2\xa0'"},
        // Cursor.
        {"cup", "\x1b[5;10H\x1b[H\x1b[;7f", "cursor:5,10 cursor:1,1 cursor:1,7"},
        {"moves", "\x1b[A\x1b[3B\x1b[0C\x1b[12D\x1b[2E\x1b[F",
         "up:1,0 down:3,0 right:1 left:12 cr down:2,0 cr up:1,0"},
        {"ind ri nel",
         "\x1b"
         "D\x1bM\x1b"
         "E",
         "down:1,1 up:1,1 cr down:1,1"},
        {"cha vpa need the cursor", "\x1b[10G\x1b[5d", "cursor:3,10 cursor:5,9"},
        {"origin mode", "\x1b[5;10r\x1b[?6h\x1b[3;7H\x1b[30;1H\x1b[?6l",
         "region:5,10 cursor:1,1 cursor:5,1 cursor:7,7 cursor:10,1 cursor:1,1"},
        {"region reset and bad region", "\x1b[r\x1b[9;3r", "region:0,0 cursor:1,1"},
        {"save restore",
         "\x1b"
         "7\x1b"
         "8\x1b[s\x1b[u",
         "save restore save restore"},
        {"restore brings back the rendition",
         "\x1b[31m\x1b"
         "7\x1b[32mx\x1b"
         "8y",
         "save attr:0 fg:00CD00 bg:default text:'x' restore fg:0000CD text:'y'"},
        {"tabs", "\x1bH\x1b[g\x1b[0g\x1b[3g\x1b[2I",
         "set-tab clear-tab clear-tab clear-tabs tab tab"},
        // Erasing and editing.
        {"erase display", "\x1b[J\x1b[0J\x1b[1J\x1b[3J",
         "erase-eos erase-eos erase-bos ech:1 clear-scrollback"},
        {"erase line", "\x1b[K\x1b[1K\x1b[2K", "erase-eol erase-bol ech:1 erase-line"},
        {"double underline", "\x1b[21mx\x1b[4my\x1b[4:2mz\x1b[24mw",
         "attr:0 attr:1 fg:default bg:default underline:2 text:'x' underline:1 text:'y' "
         "underline:2 text:'z' attr:0 underline:1 text:'w'"},
        {"ed 2 keeps the cursor, region and colours", "\x1b[2;20r\x1b[44m\x1b[2J",
         "region:2,20 cursor:1,1 attr:0 fg:default bg:EE0000 clear region:2,20 bg:EE0000 "
         "cursor:3,9"},
        {"characters lines scrolling",
         "\x1b[2@\x1b[3P\x1b[4X\x1b[L\x1b[4M\x1b[2S\x1b[T\x1b[1;2;3;4;5T",
         "ich:2 dch:3 ech:4 insert-lines:1 delete-lines:4 scroll-up:2 scroll-down:1"},
        {"erases paint with the new colours", "\x1b[41m\x1b[X",
         "attr:0 fg:default bg:0000CD ech:1"},
        {"insert mode makes room for each character's cells",
         "\x1b[4ha\xe6\x97\xa5"
         "e\xcc\x81\xff\x1b[4lc",
         "ich:1 text:'a' ich:2 text:'\xe6\x97\xa5' ich:1 text:'e\xcc\x81' ich:1 text:'" FFFD "c'"},
        {"insert mode and a character cut short", "\x1b[4h\xe6\x97z\xe6\x97\r",
         "ich:1 text:'" FFFD "' ich:1 text:'z' ich:1 text:'" FFFD "' cr"},
        {"rep", "x\x1b[3b\xe6\x97\xa5\x1b[2b", "text:'xxxx\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5'"},
        // Modes.
        {"alternate screen 1049", "\x1b[?1049h\x1b[?1049h\x1b[2J\x1b[?1049l",
         "save mode:2,1 erase-bos erase-eos erase-bos erase-eos mode:2,0 restore"},
        {"alternate screen 1047 and 47", "\x1b[?1047h\x1b[?1047l\x1b[?47h\x1b[?47l",
         "mode:2,1 erase-bos erase-eos mode:2,0 mode:2,1 mode:2,0"},
        {"modes", "\x1b[?7l\x1b[?25l\x1b[?5h\x1b[?2004h\x1b[?1h\x1b[?7;25h",
         "mode:1,0 mode:4,0 mode:3,1 mode:5,1 mode:8,1 mode:1,1 mode:4,1"},
        {"mouse", "\x1b[?1000h\x1b[?1006h\x1b[?1002h\x1b[?1002l\x1b[?1003l\x1b[?1006l",
         "mode:6,1000 mode:7,1 mode:6,1002 mode:6,0 mode:7,0"},
        {"deccolm", "\x1b[?3h\x1b[?3l", "columns:132 columns:80"},
        {"decscusr", "\x1b[5 q\x1b[ q\x1b[9 q", "cursor-style:5 cursor-style:0 cursor-style:6"},
        {"decaln", "\x1b#8", "fill:69 region:0,0 cursor:1,1"},
        {"decstr", "\x1b[3;9r\x1b[!p",
         "region:3,9 cursor:1,1 mode:4,1 mode:1,1 mode:8,0 region:0,0"},
        // Rendition.
        {"sgr basic", "\x1b[1;4;31;42mx", "attr:0 attr:3 fg:0000FF bg:00CD00 text:'x'"},
        {"sgr reset", "\x1b[7ma\x1b[0mb",
         "attr:0 attr:16 fg:default bg:default text:'a' attr:0 text:'b'"},
        {"sgr more attributes", "\x1b[2;5;8;9mx\x1b[22;25;28;29my",
         "attr:0 attr:232 fg:default bg:default text:'x' attr:0 text:'y'"},
        {"sgr underline styles", "\x1b[4:3mx\x1b[4:0my\x1b[21mz",
         "attr:0 attr:1 fg:default bg:default text:'x' attr:0 text:'y' attr:1 underline:2 "
         "text:'z'"},
        {"sgr bright", "\x1b[92;104mx", "attr:0 fg:00FF00 bg:FF5C5C text:'x'"},
        {"sgr 256", "\x1b[38;5;196;48;5;244mx\x1b[38;5;110my",
         "attr:0 fg:0000FF bg:808080 text:'x' fg:D7AF87 text:'y'"},
        {"sgr direct", "\x1b[38;2;1;2;3;48;2;250;251;252mx", "attr:0 fg:030201 bg:FCFBFA text:'x'"},
        {"sgr colon forms", "\x1b[38:2:1:2:3mx\x1b[38:2::4:5:6;48:5:21my",
         "attr:0 fg:030201 bg:default text:'x' fg:060504 bg:FF0000 text:'y'"},
        {"sgr colon then more", "\x1b[38:5:1;1mx", "attr:0 attr:2 fg:0000FF bg:default text:'x'"},
        {"sgr underline colour skipped", "\x1b[58:2::1:2:3;4mx",
         "attr:0 attr:1 fg:default bg:default text:'x'"},
        {"sgr malformed extended colour", "\x1b[31;38;5mx", "attr:0 fg:0000CD bg:default text:'x'"},
        {"sgr changes with nothing drawn cost nothing", "\x1b[31m\x1b[1;7m\x1b[0m\x1b[32mx\x1b[33m",
         "attr:0 fg:00CD00 bg:default text:'x'"},
        // Strings.
        {"title", "\x1b]0;h\xc3\xa9llo\x07x\x1b]2;t\x1b\\y",
         "title:'h\xc3\xa9llo' text:'x' title:'t' text:'y'"},
        {"title cleaned",
         "\x1b]2;a\tb\xff"
         "c\x07\x1b]2;\x07",
         "title:'ab" FFFD "c' title:''"},
        {"other strings ignored", "\x1b]1;icon\x07\x1b]52;c;eA==\x07\x1bP1$rq\"p\x1b\\z",
         "text:'z'"},
        {"osc aborted", "\x1b]2;abc\x18x", "text:'x'"},
        // Replies.
        {"da", "\x1b[c\x1b[0c\x1b[>c\x1bZ",
         "send:'\x1b[?62;22c' send:'\x1b[?62;22c' send:'\x1b[>1;10;0c' send:'\x1b[?62;22c'"},
        {"dsr", "\x1b[5nab\x1b[6n\x1b[?6n",
         "send:'\x1b[0n' text:'ab' send:'\x1b[3;9R' send:'\x1b[?3;9;1R'"},
        {"cpr in origin mode", "\x1b[2;20r\x1b[?6h\x1b[6n",
         "region:2,20 cursor:1,1 cursor:2,1 send:'\x1b[2;9R'"},
        {"size report", "\x1b[18t", "send:'\x1b[8;24;80t'"},
        // Parser edges.
        {"controls inside csi", "\x1b[2\r;3H", "cr cursor:2,3"},
        {"can aborts", "\x1b[12\x18q", "text:'q'"},
        {"esc restarts", "\x1b[12\x1b[3A", "up:3,0"},
        {"private finals ignored", "\x1b[>4;1m\x1b[=c\x1b[?1$pok", "text:'ok'"},
        {"many params", "\x1b[" + std::string(20000, ';') + "1mX",
         "attr:0 fg:default bg:default text:'X'"},
        {"huge param", "\x1b[99999999999999A\x1b[99999999999;99999999999H",
         "up:65535,0 cursor:65535,65535"},
        // Character sets.
        {"line graphics", "\x1b(0lqkx\x1b(Bq",
         "text:'\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xe2\x94\x82q'"},
        {"rep of line graphics", "\x1b(0q\x1b[2b", "text:'\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80'"},
        {"shift out to g1 and uk", "\x1b)0\x0eq\x0fq\x1b(A#", "text:'\xe2\x94\x80q\xc2\xa3'"},
        {"latin-1", "caf\xe9 \xff", "text:'caf\xc3\xa9 \xc3\xbf'", EMULATION_CHARSET_LATIN1},
        {"latin-1 c1 controls",
         "\x9b"
         "5;3Hx\x85y\x9d"
         "2;t\x9c\x90"
         "dcs\x9cz",
         "cursor:5,3 text:'x' cr down:1,1 text:'y' title:'t' text:'z'", EMULATION_CHARSET_LATIN1},
        {"latin-1 title", "\x1b]2;\xe9\x07", "title:'\xc3\xa9'", EMULATION_CHARSET_LATIN1},
        {"cp437", "\xc9\xcd\xbb\xb0\xc3\xa9",
         "text:'\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\x91\xe2\x94\x9c\xe2\x8c\x90'",
         EMULATION_CHARSET_CP437},
        {"cp437 title", "\x1b]2;\x82t\x07", "title:'\xc3\xa9t'", EMULATION_CHARSET_CP437},
    };
    return cases;
}

// Gives a fresh terminal, so modes, colours or half-read sequences of one run cannot reach
// another. It is made on the heap because emulation holds the address of the cursor beside it: a
// Harness that was copied or moved would still point at the old one's cursor.
std::unique_ptr<Harness> Start(const Case& c) {
    return std::make_unique<Harness>(c.charset);
}

// The plain reading of the table. When this passes and the two tests after it fail, the sequences
// themselves are understood and the fault lies in what the parser keeps between deliveries.
TEST(Xterm, SequencesGiveTheirBlocks) {
    blockcapture::ExpectWhole(Cases(), Start);
}

// A cut can fall inside an escape sequence, a number or a character: "\x1b[5;10H" cut after the 5
// must still give cursor:5,10, and the first bytes of a character must wait without being shown as
// U+FFFD.
TEST(Xterm, SplitAtEveryByteGivesTheSameBlocks) {
    blockcapture::ExpectSplitAtEveryByte(Cases(), Start);
}

// Goes further than a single cut: a four-byte character is resumed three times in a row, and a
// parameter list at each digit and separator.
TEST(Xterm, OneByteAtATime) {
    blockcapture::ExpectOneByteAtATime(Cases(), Start);
}

// The pattern is one "a" and two ideographs, 7 bytes, repeated to 7000 bytes. 1021 is 145 * 7 + 6,
// so a cut there would fall after the second byte of an ideograph.
TEST(Xterm, LongTextIsCutBetweenCharacters) {
    // 1021 is not a multiple of 3: a block cut by size alone would split one.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += i % 3 ? "\xe6\x97\xa5" : "a";
    }
    Harness h;
    h.Feed(text);
    // Output shows the texts joined, so this proves that nothing was lost or doubled at the cuts.
    // A cut inside a character is caught earlier, by the check on single blocks in Drain.
    EXPECT_EQ(h.Output(), "text:'" + text + "'");
}

TEST(Xterm, HugeTitleIsCutNotStored) {
    // 1 MB of two-byte characters in the main window's 2049-byte deliveries.
    std::string in = "\x1b]2;";
    // Starts from the 4 bytes of the title's opening and adds 2 at a time, so it stops at exactly
    // 1048576 bytes, before the BEL that ends the title.
    while (in.size() < (1u << 20)) {
        in += "\xc3\xa9";
    }
    in += "\x07ok";
    Harness h;
    // The characters begin at even offsets and 2049 is odd, so every second delivery boundary cuts
    // one in half: the first at 2049, while the next, at 4098, falls between two.
    for (std::size_t i = 0; i < in.size(); i += 2049) {
        h.Feed(in.substr(i, 2049));
    }
    // Must stop the test on failure, since both blocks are indexed below. Two blocks also mean
    // that the dropped part of the title did not come out as text or as further titles.
    ASSERT_EQ(h.capture.blocks.size(), 2u);
    std::string expected = "title:'";
    // kTitleMax counts bytes and each character here takes two, so half as many are kept. The
    // division rounds down, which fits a cut between characters whether the limit is even or odd.
    for (std::size_t i = 0; i < XtermEmulation::kTitleMax / 2; ++i) {
        expected += "\xc3\xa9";
    }
    EXPECT_EQ(h.capture.blocks[0], expected + "'");
    EXPECT_EQ(h.capture.blocks[1], "text:'ok'");
}

// Random bytes, rich in escapes and UTF-8 parts, fed whole and in random
// pieces: the same blocks either way, and every text block valid.
TEST(Xterm, RandomInputSplitAnywhereGivesTheSameBlocks) {
    // Pieces of sequences as well as whole ones, so random joins give valid, broken and nested
    // input. "\x9b" and "\x9c" begin and end sequences in a Latin-1 session but are stray bytes in
    // UTF-8. The pieces are added as C strings, so none may contain a NUL.
    static const char* const kParts[] = {
        "\x1b[", "\x1b]", "\x1b", ";",    ":",      "1",    "38",   "5",    "2",    "m",    "H",
        "?",     "1049",  "h",    "\x07", "\x1b\\", "\xc3", "\xa9", "\xe6", "\x97", "\xf0", "\x9f",
        "\x80",  "\xff",  "\r\n", "x",    "\x18",   "\x9b", "\x9c", "b",    "6n",   "J",    "2",
    };
    for (const char* cs :
         {EMULATION_CHARSET_UTF8, EMULATION_CHARSET_LATIN1, EMULATION_CHARSET_CP437}) {
        // The fixed seed, made anew for each character set, gives all three the same inputs and
        // cuts. The generator's numbers are laid down by the C++ standard and used with a plain
        // remainder, so a failing round can be repeated on another platform.
        std::mt19937 rng(42);
        for (int round = 0; round < 200; ++round) {
            std::string in;
            while (in.size() < 300) {
                in += kParts[rng() % (sizeof kParts / sizeof *kParts)];
            }
            Harness whole(cs);
            whole.Feed(in);
            Harness pieces(cs);
            // Deliveries of 1 to 17 bytes. The length is never 0, so the loop always moves on, and
            // substr shortens the last piece when n passes the end.
            for (std::size_t i = 0; i < in.size();) {
                const std::size_t n = 1 + rng() % 17;
                pieces.Feed(in.substr(i, n));
                i += n;
            }
            // Input that ends in an unfinished sequence or character leaves it pending in both
            // terminals alike, so the outputs can still be compared without finishing it.
            ASSERT_EQ(pieces.Output(), whole.Output()) << cs << " round " << round;
        }
    }
}

TEST(Xterm, ResetLeavesTheAlternateScreenAndRestoresModes) {
    Harness h;
    // Turns on what the reset must undo: alternate screen, application cursor keys, application
    // keypad, bracketed paste, a scrolling region of rows 3 to 9 and origin mode.
    h.Feed("\x1b[?1049h\x1b[?1h\x1b=\x1b[?2004h\x1b[3;9r\x1b[?6h");
    // Drops the blocks of the setup from the capture only. The emulation keeps the modes, so what
    // follows is the reset's own output.
    h.capture.blocks.clear();
    h.Feed("\x1b"
           "c");
    const std::string out = h.Output();
    // rfind with position 0 tests that the output starts with this text. The order counts: the
    // alternate screen is left before the clearing, so the clear falls on the main screen. Tab
    // stops are set again from column 9 in steps of 8, and those after column 17 are not compared.
    EXPECT_EQ(out.rfind("mode:2,0 mode:1,1 mode:3,0 mode:4,1 mode:5,0 mode:6,0 mode:7,0 mode:8,0 "
                        "cursor-style:0 attr:0 clear fg:default bg:default clear-tabs cursor:1,9 "
                        "set-tab cursor:1,17 set-tab",
                        0),
              0u)
        << out;
    // The blocks tell the screen, but key encoding depends on flags the emulation holds itself.
    // They must fall back too, or the arrow keys would go on sending "\x1bOA" after the reset.
    EXPECT_FALSE(h.emulation.AlternateScreen());
    EXPECT_FALSE(h.emulation.CursorKeysApplication());
    EXPECT_FALSE(h.emulation.KeypadApplication());
    h.capture.blocks.clear();
    // With origin mode and the region of rows 3 to 9 still in force this would give cursor:3,1.
    h.Feed("\x1b[H"); // origin mode is off again
    EXPECT_EQ(h.Output(), "cursor:1,1");
}

TEST(Xterm, AnswerbackAndCarriageReturnSetting) {
    Harness h;
    // The first value answers ENQ (0x05), the second makes a received CR move down as well.
    // Without it a CR gives just cr, as in the "controls" case.
    h.emulation.SetSettings({"talma here", true});
    h.Feed("\x05"
           "a\rb");
    EXPECT_EQ(h.Output(), "send:'talma here' text:'a' cr lf text:'b'");
}

TEST(Xterm, CharacterSetChangeFinishesAHalfCharacter) {
    Harness h;
    h.Feed("\xe6\x97");
    // The two bytes waiting for a third can no longer be completed, since the next byte belongs to
    // another character set. They come out as one U+FFFD, and then E9 is read as a Latin-1 é.
    EXPECT_TRUE(h.emulation.SetCharacterSet("latin-1"));
    h.Feed("\xe9");
    EXPECT_EQ(h.Output(), "text:'" FFFD "\xc3\xa9'");
    // An unknown name is refused and the set in use stays as it was.
    EXPECT_FALSE(h.emulation.SetCharacterSet("EBCDIC"));
    EXPECT_EQ(h.emulation.CharacterSet(), xterm::Charset::Latin1);
}

// --- keys ---------------------------------------------------------------------

std::string SentBy(XtermEmulation& e) {
    // Takes the whole queue but returns just the bytes meant for the host; other blocks are
    // dropped. The queue is empty afterwards, so a second call returns only what was sent since,
    // and a call whose result is ignored clears the way for the next check.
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

// Bits that are added to the key message's repeat count, as in 1 | kShift, and so must not overlap
// it.
constexpr std::int32_t kShift = EMULATION_KEY_SHIFT, kCtrl = EMULATION_KEY_CONTROL,
                       kAlt = EMULATION_KEY_ALT;

// Held modifiers become one number: 1, plus 1 for Shift, 2 for Alt and 4 for Control. Shift, Alt
// and Control together give 8, hence "\x1b[1;8B"; Control with Shift gives 6, hence "\x1b[15;6~".
TEST(Xterm, KeyEncodings) {
    // A null pointer means that the emulation must leave the key alone: KeyDown returns 0 and
    // nothing is sent.
    struct Key {
        std::uint16_t vk;
        std::int32_t mods;
        const char* normal;      // cursor keys in normal mode
        const char* application; // in application mode
    };
    // vk holds Windows virtual-key codes: 37 to 40 are the arrows, 33 to 36 Page Up, Page Down,
    // End and Home, and 112 to 123 are F1 to F12. Application mode changes the unmodified arrows,
    // Home and End; with a modifier held, both columns agree.
    const Key keys[] = {
        {38, 0, "\x1b[A", "\x1bOA"},
        {40, 0, "\x1b[B", "\x1bOB"},
        {39, 0, "\x1b[C", "\x1bOC"},
        {37, 0, "\x1b[D", "\x1bOD"},
        {38, kShift, "\x1b[1;2A", "\x1b[1;2A"},
        {37, kAlt, "\x1b[1;3D", "\x1b[1;3D"},
        {39, kCtrl, "\x1b[1;5C", "\x1b[1;5C"},
        {40, kShift | kAlt | kCtrl, "\x1b[1;8B", "\x1b[1;8B"},
        {36, 0, "\x1b[H", "\x1bOH"},
        {35, 0, "\x1b[F", "\x1bOF"},
        {35, kCtrl, "\x1b[1;5F", "\x1b[1;5F"},
        {45, 0, "\x1b[2~", "\x1b[2~"},
        {46, 0, "\x1b[3~", "\x1b[3~"},
        {46, kShift, "\x1b[3;2~", "\x1b[3;2~"},
        {33, 0, "\x1b[5~", "\x1b[5~"},
        {34, 0, "\x1b[6~", "\x1b[6~"},
        {34, kCtrl, "\x1b[6;5~", "\x1b[6;5~"},
        {112, 0, "\x1bOP", "\x1bOP"},
        {115, 0, "\x1bOS", "\x1bOS"},
        {112, kShift, "\x1b[1;2P", "\x1b[1;2P"},
        {116, 0, "\x1b[15~", "\x1b[15~"},
        {117, 0, "\x1b[17~", "\x1b[17~"},
        {121, 0, "\x1b[21~", "\x1b[21~"},
        {122, 0, "\x1b[23~", "\x1b[23~"},
        {123, 0, "\x1b[24~", "\x1b[24~"},
        {116, kCtrl | kShift, "\x1b[15;6~", "\x1b[15;6~"},
        {8, 0, "\x7f", "\x7f"},
        {8, kCtrl, "\x08", "\x08"},
        {8, kAlt, "\x1b\x7f", "\x1b\x7f"},
        {9, kShift, "\x1b[Z", "\x1b[Z"},
        // Left to the program: local scroll-back, paste, typed characters.
        {33, kShift, nullptr, nullptr},
        {34, kShift, nullptr, nullptr},
        {45, kShift, nullptr, nullptr},
        {9, 0, nullptr, nullptr},
        {'A', 0, nullptr, nullptr},
    };
    for (bool app : {false, true}) {
        XtermEmulation e;
        const std::string mode = app ? "\x1b[?1h" : "\x1b[?1l";
        e.Feed(reinterpret_cast<const std::uint8_t*>(mode.data()), mode.size());
        // Discards the block that reports the mode change, so the first key's check starts from an
        // empty queue.
        SentBy(e);
        for (const Key& k : keys) {
            EmulationMessage m{0, EMULATION_WM_KEYDOWN, k.vk, 1 | k.mods, 0};
            const char* want = app ? k.application : k.normal;
            EXPECT_EQ(e.KeyDown(m), want ? 1 : 0) << k.vk << " mods " << k.mods;
            // The empty string stands in for null because a std::string must not be compared with
            // a null pointer. It also checks that a key left to the program sent nothing.
            EXPECT_EQ(SentBy(e), want ? want : "") << k.vk << " mods " << k.mods << " app " << app;
        }
    }
    // Alt held as the window reports it: a system key-down.
    XtermEmulation e;
    // Windows reports a key pressed with Alt as a system key-down. It must be encoded like the
    // ordinary message with the Alt bit in the table: 1 + 2 gives the 3.
    EmulationMessage altUp{0, EMULATION_WM_SYSKEYDOWN, 38, 1 | kAlt, 0};
    EXPECT_EQ(e.KeyDown(altUp), 1);
    EXPECT_EQ(SentBy(e), "\x1b[1;3A");
}

TEST(Xterm, KeypadApplicationMode) {
    XtermEmulation e;
    EmulationMessage seven{0, EMULATION_WM_KEYDOWN, 96 + 7, 1, 0};
    EXPECT_EQ(e.KeyDown(seven), 0); // numeric mode: the digit is typed
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b="), 2);
    EXPECT_EQ(e.KeyDown(seven), 1);
    // The window still delivers the typed character after a key-down that was already answered.
    // Sending it too would give the host both "\x1bOw" and "7".
    EmulationMessage digit{0, EMULATION_WM_CHAR, '7', 1, 0};
    EXPECT_EQ(e.MapKey(digit), 2); // swallowed
    // Both Enter keys have virtual-key code 13; the extended flag marks the one on the keypad.
    EmulationMessage enter{0, EMULATION_WM_KEYDOWN, 13, 1 | EMULATION_KEY_EXTENDED, 0};
    EXPECT_EQ(e.KeyDown(enter), 1);
    // The return value 2 does not by itself show that the digit was held back, as characters that
    // are sent return it as well. The proof is that no "7" stands between the two sequences. The
    // letter for a digit counts up from "p" for 0, so 7 is "w".
    EXPECT_EQ(SentBy(e), "\x1bOw\x1bOM");
}

TEST(Xterm, CharactersInTheSessionsCharacterSet) {
    // units are UTF-16, one message each, as the window delivers them; the other fields are the
    // bytes expected in each character set.
    struct Char {
        std::vector<std::uint16_t> units;
        const char* utf8;
        const char* latin1;
        const char* cp437;
    };
    // The pair D83D DE00 is 10000 + 3D * 400 + 200 = 1F600 in hex. Where a set lacks the
    // character, one "?" is sent for the pair, not one for each half. The rows share one
    // emulation, so a half left over from one row would spoil the next.
    const Char chars[] = {
        {{'a'}, "a", "a", "a"},
        {{0xE9}, "\xc3\xa9", "\xe9", "\x82"},
        {{0x2500}, "\xe2\x94\x80", "?", "\xc4"},
        {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80", "?", "?"},
        {{0xDE00}, "", "", ""},         // half a character
        {{0xD83D, 'b'}, "b", "b", "b"}, // the half is dropped, the next kept
        {{13}, "\r", "\r", "\r"},
    };
    for (const char* cs :
         {EMULATION_CHARSET_UTF8, EMULATION_CHARSET_LATIN1, EMULATION_CHARSET_CP437}) {
        XtermEmulation e;
        e.SetCharacterSet(cs);
        for (const Char& c : chars) {
            for (std::uint16_t u : c.units) {
                EmulationMessage m{0, EMULATION_WM_CHAR, u, 1, 0};
                // Returns 2 even for a first half that has sent nothing yet, and for a half that
                // is dropped: the character is taken either way.
                EXPECT_EQ(e.MapKey(m), 2);
            }
            // The comparison with a std::string is by content; two char pointers would be compared
            // by address.
            const std::string want = cs == std::string(EMULATION_CHARSET_UTF8)     ? c.utf8
                                     : cs == std::string(EMULATION_CHARSET_LATIN1) ? c.latin1
                                                                                   : c.cp437;
            EXPECT_EQ(SentBy(e), want) << cs << " " << c.units[0];
        }
    }
    XtermEmulation e;
    EmulationMessage altX{0, EMULATION_WM_SYSCHAR, 'x', 1 | kAlt, 0};
    EXPECT_EQ(e.MapKey(altX), 2);
    EXPECT_EQ(SentBy(e), "\x1bx");
    // Sets new-line mode, in which Enter sends CR LF; in the table above, without it, the same
    // character sent CR alone.
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b[20h"), 5);
    EmulationMessage enter{0, EMULATION_WM_CHAR, 13, 1, 0};
    EXPECT_EQ(e.MapKey(enter), 2);
    EXPECT_EQ(SentBy(e), "\r\n");
    // Backspace's key-down sent DEL: its character is not sent again.
    EmulationMessage bs{0, EMULATION_WM_KEYDOWN, 8, 1, 0};
    EmulationMessage bsChar{0, EMULATION_WM_CHAR, 8, 1, 0};
    e.KeyDown(bs);
    // The return value is the same as for a character that is sent, so the single DEL expected
    // below is what shows that the second message added nothing.
    EXPECT_EQ(e.MapKey(bsChar), 2);
    EXPECT_EQ(SentBy(e), "\x7f");
}

// --- the built module -----------------------------------------------------------

TEST(Xterm, ModuleSpeaksVersionTwo) {
    platform::SharedLibrary lib;
    // Found from the test program's own directory, so the result does not depend on where the test
    // is started.
    const std::string path = platform::joinPath(platform::programDirectory(), "../bin/xterm.so");
    ASSERT_TRUE(lib.load(path)) << lib.errorText();
    auto name = lib.function<EmulationNameProc>("EmulationName");
    auto version = lib.function<VersionProc>("Version");
    auto types = lib.function<TerminalTypesProc>("TerminalTypes");
    auto pageKeys = lib.function<PageKeysProc>("PageKeys");
    // The start and end functions are looked up by number, the others by name, so the module must
    // keep these two numbers as well as its names.
    auto start = lib.function<StartEmulationProc>(1);
    auto end = lib.function<EndEmulationProc>(2);
    auto setCharset = lib.function<SetCharacterSetProc>("SetCharacterSet");
    auto setSize = lib.function<SetScreenSizeProc>("SetScreenSize");
    auto feed = lib.function<NewBlockProc>("NewBlock");
    auto getBlocks = lib.function<GetBlocksProc>("GetBlocks");
    // Checked before the first call, because calling through a missing function's null pointer
    // would crash the test. Some are checked for presence alone and not called here.
    ASSERT_TRUE(name && version && types && pageKeys && start && end && setCharset && setSize &&
                feed && getBlocks && lib.function<GetBlockCountProc>("GetBlockCount") &&
                lib.function<GetBlockProc>("GetBlock") &&
                lib.function<NewKeyDownProc>("NewKeyDown") && lib.function<MapKeyProc>("MapKey") &&
                lib.function<SetSettingsAccessProc>("SetSettingsAccess"));
    EXPECT_STREQ(name(), "XTERM");
    EXPECT_NE(pageKeys(), 0);
    // Both start at values other than the expected 2 and 0, so a function that leaves one of them
    // unwritten fails.
    std::uint16_t major = 0, minor = 9;
    version(&major, &minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    std::vector<std::string> list;
    // The names lie one after another, each with its own NUL, and an empty name ends the list; a
    // list without that last NUL would be read past its end.
    for (const char* t = types(); *t; t += std::strlen(t) + 1) {
        list.emplace_back(t);
    }
    EXPECT_EQ(list, (std::vector<std::string>{"XTERM-256COLOR", "XTERM", "VT100"}));

    // Its settings as the program hands them: the answerback and CR moving
    // down come from them.
    struct Ini {
        // Writes at most size bytes to out, counting the closing NUL, and returns the length
        // without it. Keys other than the two it knows get the caller's default.
        static std::uint16_t Read(void*, const char* section, const char* key, const char* def,
                                  char* out, std::uint16_t size) {
            std::string v = std::string(section) == "XTERM" && std::string(key) == "Answerback"
                                ? "an answerback longer than thirty bytes"
                            : std::string(section) == "XTERM" && std::string(key) == "CRMovesDown"
                                ? "1"
                                : def;
            v = v.substr(0, size - 1u);
            std::memcpy(out, v.c_str(), v.size() + 1);
            return static_cast<std::uint16_t>(v.size());
        }
        static int Write(void*, const char*, const char*, const char*) { return 0; }
    };
    // Static, so the pointer handed to the module stays valid even if it is used after the call.
    static const EmulationSettings ini{nullptr, &Ini::Read, &Ini::Write};
    lib.function<SetSettingsAccessProc>("SetSettingsAccess")(&ini);
    // Checks only that the function exists; it is not called.
    EXPECT_TRUE(lib.function<SetupEmulationProc>("SetupEmulation"));

    EmulationCursor cursor{0, 0};
    const EmulationInstance h = start(1, &cursor);
    setSize(h, 100, 40);
    setCharset(h, EMULATION_CHARSET_LATIN1);
    // One input for four results: a character above ASCII, a size report, an ENQ for the
    // answerback and a CR, which must also move down.
    const std::string in = "\xe9\x1b[18t\x05\r";
    feed(h, reinterpret_cast<const std::uint8_t*>(in.data()),
         static_cast<std::uint16_t>(in.size()));
    std::uint32_t size = 0;
    const std::uint8_t* p = getBlocks(h, &size);
    // Copied by size, since the packed blocks contain NULs. The copy also keeps the comparison
    // independent of the module's memory.
    const std::string packed(reinterpret_cast<const char*>(p), size);
    // Each text or reply is a two-byte kind, a two-byte length, low byte first, and its data: 0b
    // 00 is 11, the length of "\x1b[8;40;100t", and 1e 00 is 30, where the 38-byte answerback was
    // cut. The CR and the move down take 8 bytes each, the kind and six zeros. The total of 21 +
    // 34 + 16 must be given, because the literal holds NULs.
    EXPECT_EQ(packed,
              std::string("\x02\x00\x02\x00\xc3\xa9\xa0\x00\x0b\x00\x1b[8;40;100t"
                          "\xa0\x00\x1e\x00"
                          "an answerback longer than thir"
                          "\x03\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00",
                          21 + 34 + 16));
    end(1, h);
}

} // namespace
