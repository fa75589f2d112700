// The built xterm module loaded as the program loads it, run by the emulation
// host into the screen: UTF-8 text lands in the right cells with the right
// widths and the cursor the host reads back, a full-screen program on the
// alternate screen leaves the shell's screen as it was, direct colours reach
// the cells, a bad byte split between deliveries costs one cell, and a title
// reaches the window's owner.

#include "emulation/EmulationHost.h"
#include "platform/core/Locations.h"

#include <gtest/gtest.h>

#include <string>

namespace talma {
namespace {

struct Replies : ReplyTarget {
    std::string sent;
    void SendData(const char* data, std::size_t n) override { sent.append(data, n); }
};

struct Terminal {
    ScreenBuffer screen{80, 24};
    EmulationHost host{screen};
    Replies replies;
    std::string title;

    explicit Terminal(const char* charset = EMULATION_CHARSET_UTF8) {
        const std::string path = platform::joinPath(platform::programDirectory(), "../bin/xterm.so");
        EXPECT_EQ(host.Load(path), EmulationHost::LoadResult::Loaded) << path;
        EXPECT_EQ(host.Major(), 2);
        host.SetReplyTarget(&replies);
        host.SetTitleHandler([this](const std::string& t) { title = t; });
        host.SetCharacterSet(charset);
    }
    void Feed(const std::string& bytes) { EXPECT_TRUE(host.Feed(bytes.data(), bytes.size())); }
    std::string Row(int r) const {
        const ScreenBuffer::Line* l = screen.ScreenLine(r);
        if (!l) {
            return ""; // never written
        }
        std::string t = l->Text(0, 80);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    std::uint32_t Cell(int r, int c) const { return screen.ScreenLine(r)->characters[c]; }
};

TEST(XtermScreen, UnicodeTextTakesItsCells) {
    Terminal t;
    // e, bullet, two wide ideographs, e with a combining acute, a wide emoji.
    t.Feed("\xc3\xa9\xe2\x97\x8f\xe6\x97\xa5\xe6\x9c\xac" "e\xcc\x81\xf0\x9f\x98\x80|\x1b[6n");
    EXPECT_EQ(t.Row(0), "\xc3\xa9\xe2\x97\x8f\xe6\x97\xa5\xe6\x9c\xac" "e\xcc\x81\xf0\x9f\x98\x80|");
    EXPECT_EQ(Cell::Code(t.Cell(0, 0)), U'\u00e9');
    EXPECT_EQ(Cell::Code(t.Cell(0, 1)), U'\u25cf');
    EXPECT_TRUE(t.Cell(0, 2) & Cell::Wide);
    EXPECT_TRUE(t.Cell(0, 3) & Cell::Continuation);
    EXPECT_EQ(Cell::Code(t.Cell(0, 4)), U'\u672c');
    EXPECT_TRUE(t.Cell(0, 6) & Cell::Marks);
    EXPECT_EQ(Cell::Code(t.Cell(0, 7)), U'\U0001F600');
    EXPECT_EQ(Cell::Code(t.Cell(0, 9)), U'|');
    EXPECT_EQ(t.replies.sent, "\x1b[1;11R");
}

TEST(XtermScreen, AlternateScreenGivesTheShellsScreenBack) {
    Terminal t;
    t.Feed("$ less file\r\n\x1b[?1049h\x1b[H\x1b[44mpage one\x1b[5;5Hmore");
    EXPECT_TRUE(t.screen.AlternateScreen());
    EXPECT_EQ(t.Row(0), "page one");
    t.Feed("\x1b[0m\x1b[?1049l\x1b[6n");
    EXPECT_FALSE(t.screen.AlternateScreen());
    EXPECT_EQ(t.Row(0), "$ less file");
    EXPECT_EQ(t.Row(4), "");
    EXPECT_EQ(t.replies.sent, "\x1b[2;1R");
}

TEST(XtermScreen, ColoursAndModesReachTheScreen) {
    Terminal t;
    t.Feed("\x1b[38;2;1;2;3;48;5;196mX\x1b[?25l\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b[4 q");
    const ColorPair c = t.screen.ScreenLine(0)->colors[0];
    EXPECT_EQ(c.foreground, MakeColorRef(1, 2, 3));
    EXPECT_EQ(c.background, MakeColorRef(255, 0, 0));
    const ScreenModes& m = t.screen.Modes();
    EXPECT_FALSE(m.cursorVisible);
    EXPECT_TRUE(m.bracketedPaste);
    EXPECT_EQ(m.mouse, 1002);
    EXPECT_TRUE(m.mouseSgr);
    EXPECT_EQ(m.cursorStyle, 4);
}

TEST(XtermScreen, BadByteSplitBetweenDeliveriesCostsOneCell) {
    Terminal t;
    t.Feed("a\xe6\x97");
    t.Feed("z\xe6");
    t.Feed("\x97");
    t.Feed("\xa5");
    EXPECT_EQ(t.Row(0), "a\xef\xbf\xbdz\xe6\x97\xa5");
}

TEST(XtermScreen, EraseRightAfterAFullLineTakesTheLastColumn) {
    // After a full line the cursor is on the last column with the wrap
    // pending: erasing to the end of the line or screen blanks that cell.
    const std::string full(80, '0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"EL 0", full + "\x1b[K"},
        {"EL 0 by number", full + "\x1b[0K"},
        {"ED 0", full + "\x1b[J"},
        {"ED 0 with a line below", "\r\nbelow\x1b[H" + full + "\x1b[0J"},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.Feed(c.bytes);
        EXPECT_EQ(t.Row(0), full.substr(0, 79)) << c.what;
        EXPECT_EQ(t.Row(1), "") << c.what;
        // The host reads the cursor back on the last column.
        t.Feed("\x1b[6n");
        EXPECT_EQ(t.replies.sent, "\x1b[1;80R") << c.what;
    }
}

TEST(XtermScreen, InsertModePushesTheLineRight) {
    Terminal t;
    t.Feed("abc\r\x1b[4h\xe6\x97\xa5-\x1b[4lX");
    EXPECT_EQ(t.Row(0), "\xe6\x97\xa5-Xbc");
}

TEST(XtermScreen, SingleByteSessionsAndTheTitle) {
    Terminal latin1(EMULATION_CHARSET_LATIN1);
    latin1.Feed("caf\xe9\x1b]2;caf\xe9\x07");
    EXPECT_EQ(latin1.Row(0), "caf\xc3\xa9");
    EXPECT_EQ(latin1.title, "caf\xc3\xa9");
    Terminal cp437(EMULATION_CHARSET_CP437);
    cp437.Feed("\xc9\xcd\xbb");
    EXPECT_EQ(cp437.Row(0), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
}

} // namespace
} // namespace talma
