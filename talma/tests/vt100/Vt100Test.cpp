// The VT100 module's parser and keys, driven directly: input sequences and
// the blocks they must give (also when split at every byte), keys and the
// bytes they send in both cursor-key modes.

#include "Vt100Emulation.h"

#include "emulation/BlockInterpreter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using talma::BlockInterpreter;
using talma::ScreenBuffer;

std::string Format(const EmulationBlock& b) {
    char buf[64];
    switch (b.kind) {
    case EMULATION_TEXT:
    case EMULATION_SEND_TO_HOST:
        return std::to_string(b.kind) + ":'" +
               std::string(reinterpret_cast<const char*>(b.data), b.count) + "'";
    case EMULATION_CURSOR_POSITION:
    case EMULATION_SCROLL_REGION:
        std::snprintf(buf, sizeof buf, "%d:%d,%d", b.kind, EmulationBlockArgA(&b),
                      EmulationBlockArgB(&b));
        return buf;
    case EMULATION_CURSOR_UP:
    case EMULATION_CURSOR_DOWN:
        std::snprintf(buf, sizeof buf, "%d:%d,%d", b.kind, EmulationBlockArgA(&b), b.data[2]);
        return buf;
    case EMULATION_CURSOR_RIGHT:
    case EMULATION_CURSOR_LEFT:
    case EMULATION_INSERT_LINES:
    case EMULATION_DELETE_LINES:
    case EMULATION_ATTRIBUTE:
        std::snprintf(buf, sizeof buf, "%d:%d", b.kind, EmulationBlockArgA(&b));
        return buf;
    case EMULATION_FOREGROUND:
    case EMULATION_BACKGROUND:
        if (EmulationBlockColor(&b) == EMULATION_DEFAULT_COLOR) {
            return std::to_string(b.kind) + ":default";
        }
        std::snprintf(buf, sizeof buf, "%d:%06X", b.kind, EmulationBlockColor(&b));
        return buf;
    default:
        return std::to_string(b.kind);
    }
}

// Feeds the deliveries, applies every block to a screen and lists them;
// neighbouring text blocks are joined (splits cut texts, nothing else).
struct Harness {
    ScreenBuffer screen{80, 24};
    BlockInterpreter interpreter{screen};
    vt100::Vt100Emulation emulation{reinterpret_cast<const EmulationCursor*>(&screen.Cursor())};
    std::vector<std::string> blocks;

    void Drain() {
        EmulationBlock b;
        while (emulation.BlockCount() != 0) {
            emulation.NextBlock(b);
            interpreter.Apply(b);
            std::string f = Format(b);
            if (b.kind == EMULATION_TEXT && !blocks.empty() && blocks.back().rfind("0:'", 0) == 0) {
                blocks.back().pop_back();
                blocks.back() += f.substr(3);
            } else {
                blocks.push_back(f);
            }
        }
    }
    void Feed(const std::string& s) {
        emulation.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        Drain();
    }
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
        s += (s.empty() ? "" : " ") + x;
    }
    return s;
}

struct Case {
    const char* name;
    std::string input;
    std::string blocks;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"text", "hello", "0:'hello'"},
        {"controls", "a\rb\nc\bd\te\x0b\x0c", "0:'a' 3 0:'b' 4 0:'c' 5 0:'d' 6 0:'e' 4 4"},
        {"bel and nul ignored", std::string("a\x07\0b", 4), "0:'ab'"},
        {"cup", "\x1b[5;10H", "1:5,10"},
        {"cup defaults", "\x1b[H\x1b[;7f", "1:1,1 1:1,7"},
        {"moves", "\x1b[A\x1b[3B\x1b[0C\x1b[12D", "7:1,0 9:3,0 8:1 10:12"},
        {"ind ri nel",
         "\x1b"
         "D\x1bM\x1b"
         "E",
         "9:1,1 7:1,1 3 9:1,1"},
        {"erase display", "\x1b[J\x1b[0J\x1b[1J\x1b[3J", "18 18 20"},
        {"erase line", "\x1b[K\x1b[1K\x1b[2K", "17 19 21"},
        {"insert delete lines", "\x1b[L\x1b[4M", "22:1 23:4"},
        {"region", "\x1b[3;20r", "64:3,20 1:1,1"},
        {"region reset", "\x1b[r", "64:0,0 1:1,1"},
        {"save restore",
         "\x1b"
         "7\x1b"
         "8\x1b[s\x1b[u",
         "48 49 48 49"},
        {"tabs", "\x1bH\x1b[g\x1b[0g\x1b[3g", "65 66 66 67"},
        {"sgr basic", "\x1b[1;4;31;42m", "34:0 34:3 32:5555FF 33:00AA00"},
        {"sgr reset", "\x1b[7m\x1b[0m", "34:0 34:16 32:default 33:default 34:0"},
        {"sgr only adds", "\x1b[4m\x1b[1m", "34:0 34:1 32:default 33:default 34:2"},
        {"sgr clears one bit", "\x1b[1;4m\x1b[22m", "34:0 34:3 32:default 33:default 34:0 34:1"},
        {"sgr bright", "\x1b[92;104m", "34:0 32:55FF55 33:FF5555"},
        {"sgr blink brightens background", "\x1b[44;5m", "34:0 32:default 33:FF5555"},
        {"sgr default colours", "\x1b[31;41m\x1b[39;49m",
         "34:0 32:0000AA 33:0000AA 32:default 33:default"},
        {"sgr 256 and direct", "\x1b[38;5;196;48;2;1;2;3m", "34:0 32:0000FF 33:030201"},
        {"sgr 27 24", "\x1b[7;4m\x1b[27m\x1b[24m",
         "34:0 34:17 32:default 33:default 34:0 34:1 34:0"},
        {"da", "\x1b[c\x1b[0c\x1b[>c", "160:'\x1b[?1;2c' 160:'\x1b[?1;2c'"},
        {"dsr 5", "\x1b[5n", "160:'\x1b[0n'"},
        {"dsr 6 after text", "ab\x1b[3;7Hxy\x1b[6n", "0:'ab' 1:3,7 0:'xy' 160:'\x1b[3;9R'"},
        {"osc ignored", "\x1b]0;a title\x07x\x1b]2;t\x1b\\y", "0:'xy'"},
        {"dcs ignored", "\x1bP1$rq\"p\x1b\\z", "0:'z'"},
        {"controls inside csi", "\x1b[2\r;3H", "3 1:2,3"},
        {"can aborts", "\x1b[12\x18q", "0:'q'"},
        {"esc restarts", "\x1b[12\x1b[3A", "7:3,0"},
        {"unsupported skipped", "\x1b[2@\x1b[3P\x1b[4X\x1b[2S\x1b[?1049h\x1b[4hok", "0:'ok'"},
        {"many params", "\x1b[" + std::string(20000, ';') + "1mX",
         "34:0 32:default 33:default 0:'X'"},
        {"huge param", "\x1b[99999999999999A", "7:65535,0"},
        {"line graphics", "\x1b(0lqkx\x1b(Bq", "0:'+-+|q'"},
        {"shift out to g1", "\x1b)0\x0eq\x0fq", "0:'-q'"},
        {"cp437 bytes print", "\xc9\xcd\xbb\xb0", "0:'\xc9\xcd\xbb\xb0'"},
        {"cha vpa", "\x1b[5;5H\x1b[10G\x1b[3d", "1:5,5 1:5,10 1:3,10"},
        {"rep", "x\x1b[3b", "0:'xxxx'"},
        {"enq without answerback", "\x05", ""},
    };
    return cases;
}

TEST(Vt100, SequencesGiveTheirBlocks) {
    for (const Case& c : Cases()) {
        Harness h;
        h.Feed(c.input);
        EXPECT_EQ(Join(h.blocks), c.blocks) << c.name;
    }
}

TEST(Vt100, SplitAtEveryByteGivesTheSameBlocks) {
    for (const Case& c : Cases()) {
        if (c.input.size() > 200) {
            continue;
        }
        for (std::size_t k = 1; k < c.input.size(); ++k) {
            Harness h;
            h.Feed(c.input.substr(0, k));
            h.Feed(c.input.substr(k));
            EXPECT_EQ(Join(h.blocks), c.blocks) << c.name << " split at " << k;
        }
    }
}

TEST(Vt100, OneByteAtATime) {
    for (const Case& c : Cases()) {
        Harness h;
        for (char ch : c.input) {
            h.Feed(std::string(1, ch));
        }
        EXPECT_EQ(Join(h.blocks), c.blocks) << c.name;
    }
}

TEST(Vt100, AnswerbackAndCarriageReturnSetting) {
    Harness h;
    h.emulation.SetSettings({"talma here", true});
    h.Feed("\x05"
           "a\rb");
    EXPECT_EQ(Join(h.blocks), "160:'talma here' 0:'a' 3 4 0:'b'");
}

TEST(Vt100, EraseWholeScreenKeepsCursorRegionAndColours) {
    Harness h;
    h.Feed("\x1b[2;20r\x1b[31m\x1b[5;6H\x1b[2J");
    EXPECT_EQ(h.screen.Cursor().row, 4);
    EXPECT_EQ(h.screen.Cursor().column, 5);
    EXPECT_EQ(h.screen.RegionTop(), 1);
    EXPECT_EQ(h.screen.RegionBottom(), 19);
    EXPECT_EQ(h.screen.CurrentColors().foreground, 0x0000AAu);
}

TEST(Vt100, ResetRestoresTabStopsAndModes) {
    Harness h;
    h.Feed("\x1b[3g\x1b[?1h\x1b=\x1b"
           "c");
    EXPECT_FALSE(h.emulation.CursorKeysApplication());
    EXPECT_FALSE(h.emulation.KeypadApplication());
    h.screen.SetCursor(0, 0);
    h.screen.Tab();
    EXPECT_EQ(h.screen.Cursor().column, 8);
}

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
        SentBy(e);
        for (const Key& k : keys) {
            EmulationMessage m{0, EMULATION_WM_KEYDOWN, static_cast<std::uint16_t>(k.vk), 1, 0};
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
    e.KeyDown(bs);
    EmulationMessage ch{0, EMULATION_WM_CHAR, 8, 1, 0};
    EXPECT_EQ(e.MapKey(ch), 2);
    EXPECT_EQ(SentBy(e), "\x7f");
    // Ctrl+H types 8 without the Backspace key: sent as it is.
    EXPECT_EQ(e.MapKey(ch), 0);
    EmulationMessage enter{0, EMULATION_WM_CHAR, 13, 1, 0};
    EXPECT_EQ(e.MapKey(enter), 0); // the character 13 goes out unchanged
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b[20h"), 5);
    EXPECT_EQ(e.MapKey(enter), 2);
    EXPECT_EQ(SentBy(e), "\r\n");
}

TEST(Vt100, KeypadModes) {
    vt100::Vt100Emulation e;
    EmulationMessage seven{0, EMULATION_WM_KEYDOWN, 96 + 7, 1, 0};
    EXPECT_EQ(e.KeyDown(seven), 0); // numeric mode: the digit is typed
    e.Feed(reinterpret_cast<const std::uint8_t*>("\x1b="), 2);
    EXPECT_EQ(e.KeyDown(seven), 1);
    EmulationMessage digit{0, EMULATION_WM_CHAR, '7', 1, 0};
    EXPECT_EQ(e.MapKey(digit), 2);
    EmulationMessage enter{0, EMULATION_WM_KEYDOWN, 13, 1 | EMULATION_KEY_EXTENDED, 0};
    EXPECT_EQ(e.KeyDown(enter), 1);
    EmulationMessage minus{0, EMULATION_WM_KEYDOWN, 109, 1, 0};
    EXPECT_EQ(e.KeyDown(minus), 1);
    EXPECT_EQ(SentBy(e), "\x1bOw\x1bOM\x1bOm");
    EmulationMessage mainEnter{0, EMULATION_WM_KEYDOWN, 13, 1, 0};
    EXPECT_EQ(e.KeyDown(mainEnter), 0);
}

} // namespace
