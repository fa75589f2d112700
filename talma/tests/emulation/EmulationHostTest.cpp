// The emulation host without a window: which modules it takes, the pieces
// it feeds them, the cap on a module that never stops reporting blocks, and
// the settings it hands the shipped module, and the shipped module's
// packed blocks against the same blocks taken one by one.

#include "emulation/EmulationHost.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace talma {
namespace {

// Starts from the program's directory, so the tests find their modules whatever the working
// directory is.
std::string Module(const std::string& name) {
    return platform::joinPath(platform::programDirectory(), "modules/" + name);
}

struct Recorder : ReplyTarget {
    std::string sent;
    void SendData(const char* d, std::size_t n) override { sent.append(d, n); }
};

TEST(EmulationHost, TakesOnlyCompleteModulesOfVersionOneOrLater) {
    using R = EmulationHost::LoadResult;
    // A module without a version counts as too old, not as unloadable. The last two cases, a
    // module that is refused and a file that is missing, give the same result.
    const struct {
        const char* file;
        R result;
    } cases[] = {
        {.file = "all/v10.so", .result = R::Loaded},
        {.file = "all/old.so", .result = R::TooOld},
        {.file = "all/noversion.so", .result = R::TooOld},
        {.file = "all/nomapkey.so", .result = R::NotLoaded},
        {.file = "all/missing.so", .result = R::NotLoaded},
    };
    // Screen and host are new for each file, so a module loaded in one case cannot make the next
    // one look loaded.
    for (const auto& c : cases) {
        ScreenBuffer screen;
        EmulationHost host(screen);
        EXPECT_EQ(host.Load(Module(c.file)), c.result) << c.file;
        EXPECT_EQ(host.HasEmulation(), c.result == R::Loaded) << c.file;
        EXPECT_EQ(host.Feed("ab", 2), c.result == R::Loaded) << c.file;
    }
}

TEST(EmulationHost, FeedsInPiecesTheInterfaceAllowsAndUnloadStops) {
    ScreenBuffer screen;
    EmulationHost host(screen);
    ASSERT_EQ(host.Load(Module("all/v10.so")), EmulationHost::LoadResult::Loaded);
    EXPECT_EQ(host.Name(), "Test One");
    // 70000 bytes are more than one piece may hold, so the host has to split them. The module
    // notes the largest piece it was given, which must be exactly the limit.
    const std::string big(70000, 'x');
    EXPECT_TRUE(host.Feed(big.data(), big.size()));
    platform::SharedLibrary lib; // the same loaded image: its counters
    // The system keeps one image per loaded file, so this second load sees the counters that the
    // host's feeding changed. It has to happen before Unload, while the host still holds the
    // image.
    ASSERT_TRUE(lib.load(Module("all/v10.so")));
    EXPECT_EQ(lib.function<unsigned (*)()>("LargestFeed")(), EmulationHost::MaxFeed);
    host.Unload();
    EXPECT_FALSE(host.HasEmulation());
    EXPECT_FALSE(host.Feed("x", 1));
    EXPECT_EQ(host.Name(), "Test One"); // the last module's name stays
}

TEST(EmulationHost, AModuleThatNeverStopsIsCappedPerPiece) {
    ScreenBuffer screen;
    EmulationHost host(screen);
    ASSERT_EQ(host.Load(Module("runaway/endless.so")), EmulationHost::LoadResult::Loaded);
    // One byte is one piece, and this module always has another block ready, so without the cap
    // the call would never return.
    EXPECT_TRUE(host.Feed("x", 1));
    EXPECT_EQ(host.BlocksApplied(),
              static_cast<unsigned long long>(EmulationHost::MaxBlocksPerDrain));
    EmulationMessage key{};
    key.message = EMULATION_WM_KEYDOWN;
    // A key is followed by a drain of its own with a fresh cap, and the counter runs on: twice the
    // cap in total.
    host.KeyDown(key);
    EXPECT_EQ(host.BlocksApplied(),
              2ull * static_cast<unsigned long long>(EmulationHost::MaxBlocksPerDrain));
}

// GetBlockCount promises only non-zero while blocks are pending: a module
// that says 0xFFFF for two blocks gets two GetBlock calls. Blink, dim,
// strike-through and invisible are version-2 bits: from a version-1 module
// they do nothing, so its text stays visible.
TEST(EmulationHost, ACountIsAFlagAndVersionOneHasOnlyItsAttributeBits) {
    const struct {
        const char* file;
        std::uint8_t attribute;
    } cases[] = {{"flag/flag1.so", 0}, {"flag/flag2.so", 8 | 32 | 64 | 128}};
    for (const auto& c : cases) {
        ScreenBuffer screen;
        EmulationHost host(screen);
        ASSERT_EQ(host.Load(Module(c.file)), EmulationHost::LoadResult::Loaded) << c.file;
        EXPECT_TRUE(host.Feed("ab", 2));
        EXPECT_EQ(host.BlocksApplied(), 2u) << c.file;
        const ScreenBuffer::Line* row = screen.ScreenLine(0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Bytes(0, 3), "ab ") << c.file;
        EXPECT_EQ(row->attributes[0], c.attribute) << c.file;
        EXPECT_EQ(row->attributes[1], c.attribute) << c.file;
    }
}

TEST(EmulationHost, TheShippedModuleKeepsItsSettingsInTheProgramsHome) {
    // The settings file takes the module's base name in capitals, with its directory dropped and
    // .so replaced by .INI.
    EXPECT_EQ(EmulationHost::SettingsFileName("/x/vt100.so"), "VT100.INI");
    platform::ProfileFile vt(platform::settingsHome("talma") + "/VT100.INI");
    // Both settings are written before the module is loaded, since it has to find them when it
    // starts.
    ASSERT_TRUE(vt.writeString("VT100", "Answerback", "from the home"));
    ASSERT_TRUE(vt.writeString("VT100", "CRMovesDown", "1"));
    ScreenBuffer screen;
    EmulationHost host(screen);
    Recorder r;
    host.SetReplyTarget(&r);
    ASSERT_EQ(host.Load(platform::joinPath(platform::programDirectory(), "../bin/vt100.so")),
              EmulationHost::LoadResult::Loaded);
    // The literal is in two parts because a hex escape takes as many hex digits as follow, and the
    // a would become part of it. The four bytes are ENQ, which asks for the answerback, then a, CR
    // and b.
    host.Feed("\x05"
              "a\rb",
              4);
    EXPECT_EQ(r.sent, "from the home");
    EXPECT_EQ(screen.Cursor().row, 1); // CR moved down
}

// Everything a screen shows: characters, colours, attributes, cursor.
std::string Picture(const ScreenBuffer& s) {
    std::string out;
    // Goes one row past the last, so that a difference just below the visible rows is found as
    // well.
    for (int r = 0; r <= s.Rows(); ++r) {
        const ScreenBuffer::Line* l = s.ScreenLine(r);
        if (!l) {
            out += "-";
            continue;
        }
        // sizeof takes the whole arrays rather than the columns in view, so stray changes to the
        // right of the screen count too.
        out.append(reinterpret_cast<const char*>(l->characters), sizeof l->characters);
        out.append(reinterpret_cast<const char*>(l->colors), sizeof l->colors);
        out.append(reinterpret_cast<const char*>(l->attributes), sizeof l->attributes);
        out += l->Text(0, ScreenBuffer::LineCells);
    }
    // These values may not show yet, but they decide how the next text looks and where it goes, so
    // a difference here would surface only later.
    const ColorPair c = s.CurrentColors();
    out += std::to_string(s.Cursor().column) + "," + std::to_string(s.Cursor().row) + "," +
           std::to_string(c.foreground) + "," + std::to_string(c.background) + "," +
           std::to_string(s.Attribute()) + "," + std::to_string(s.RegionTop()) + "," +
           std::to_string(s.RegionBottom());
    return out;
}

TEST(EmulationHost, PackedBlocksShowWhatBlocksOneByOneShow) {
    const std::string path = platform::joinPath(platform::programDirectory(), "../bin/vt100.so");
    platform::SharedLibrary lib;
    ASSERT_TRUE(lib.load(path));
    EmulationEntryPoints packed;
    // The entry points lead into this library's code, so lib has to stay loaded for as long as a
    // host attached to them is in use.
    packed.Resolve(lib);
    ASSERT_NE(packed.getBlocks, nullptr);
    EmulationEntryPoints single = packed;
    // Without this entry the host has to fetch blocks one at a time; everything else is the same
    // module.
    single.getBlocks = nullptr;

    // Colours with and without text between them, runs longer than a
    // block, a cursor report and absolute moves that wait for the cursor,
    // an erase that takes pending colours, ED 3, REP, a region, tabs,
    // line graphics, a reset and an identification request.
    std::string in;
    // The foreground changes with each word and the background every eight words, so colour
    // changes and short texts alternate all the time.
    for (int i = 0; i < 300; ++i) {
        in += "\x1b[" + std::to_string(i % 3) + ";" + std::to_string(30 + i % 8) + ";" +
              std::to_string(40 + i / 8 % 8) + "mword" + std::to_string(i) + "\x1b[0m ";
        // Colours are set and followed by an erase without any text between, so the erase must
        // already use them. Both conditions also hold for i = 0.
        if (i % 37 == 0) {
            in += "\x1b[1;4;7m\x1b[38;5;" + std::to_string(i % 256) + "m\x1b[48;2;1;2;3m\x1b[K";
        }
        if (i % 51 == 0) {
            in += "\x1b[6n\x1b[5G\x1b[" + std::to_string(i % 20) + "d\x1b[31m\x1b[3J\x1b[2J";
        }
    }
    in += std::string(3000, 'x') + "\x1b[200b\r\n\t|\t|\x1b(0lqqk\x1b(B\x1b[5;10r\x1b[7m\n\n\n";
    in += "\x1b[24;80H\x1b[1Jend\x1b[c\x1b" "c\x1b[33mafter reset\x1b[0K";

    // Pieces of one byte cut each escape sequence at each place, pieces of seven cut at shifting
    // places, and the large ones leave most sequences whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{2049}}) {
        ScreenBuffer a, b;
        EmulationHost ha(a), hb(b);
        Recorder ra, rb;
        ha.SetReplyTarget(&ra);
        hb.SetReplyTarget(&rb);
        ASSERT_EQ(ha.Attach(packed, path), EmulationHost::LoadResult::Loaded);
        ASSERT_EQ(hb.Attach(single, path), EmulationHost::LoadResult::Loaded);
        for (std::size_t i = 0; i < in.size(); i += piece) {
            const std::size_t n = std::min(piece, in.size() - i);
            ha.Feed(in.data() + i, n);
            hb.Feed(in.data() + i, n);
            // Comparing after each piece, not just at the end, names the place where the two
            // screens first part; later output could cover the difference.
            ASSERT_EQ(Picture(a), Picture(b)) << "piece " << piece << " at byte " << i;
        }
        EXPECT_EQ(ra.sent, rb.sent);
        // A cursor report ends in R. Without this check, two hosts that sent nothing at all would
        // also compare equal.
        EXPECT_NE(ra.sent.find("R"), std::string::npos); // the cursor report came
        // The blocks inside a pack are counted singly, so both ways give the same number.
        EXPECT_EQ(ha.BlocksApplied(), hb.BlocksApplied());
    }
}

TEST(EmulationHost, TellsVersionTwoFromVersionAndKeepsVersionOneAsItWas) {
    // The same module but for its version: kind 2 text shows for major 2
    // only, and only a major-2 module hears the version-2 calls.
    for (const char* file : {"v2/unicode1.so", "v2/unicode2.so"}) {
        const bool v2 = std::string(file) == "v2/unicode2.so";
        ScreenBuffer screen(80, 24);
        EmulationHost host(screen);
        // Set before there is a module: the host keeps the choice and passes it on when one of
        // version 2 is loaded.
        host.SetCharacterSet(EMULATION_CHARSET_CP437);
        ASSERT_EQ(host.Load(Module(file)), EmulationHost::LoadResult::Loaded) << file;
        EXPECT_EQ(host.Version2(), v2) << file;
        platform::SharedLibrary lib;
        ASSERT_TRUE(lib.load(Module(file)));
        const auto charset = lib.function<const char* (*)()>("ToldCharset");
        const auto size = lib.function<unsigned (*)()>("ToldSize");
        // The module packs the size it was told into one number, columns * 1000 + rows: 80 x 24
        // reads as 80024, and 0 means it was never told.
        const auto calls = lib.function<unsigned (*)()>("SizeCalls");
        EXPECT_EQ(std::string(charset()), v2 ? "CP437" : "") << file;
        EXPECT_EQ(host.ModuleCharacterSet(), v2 ? "CP437" : "") << file;
        EXPECT_EQ(size(), v2 ? 80024u : 0u) << file;
        // The three bytes are one character in UTF-8, and it takes two cells, hence the two cells
        // read back below.
        host.Feed("\xE6\x97\xA5", 3);
        const ScreenBuffer::Line* l = screen.ScreenLine(0);
        // For version 1 the text block is ignored, so the line may not exist at all; that counts
        // the same as two blanks.
        EXPECT_EQ(l ? l->Text(0, 2) : std::string("  "), v2 ? "\xE6\x97\xA5" : "  ") << file;
        // A version-2 module supplies its own list of types; for version 1 the host offers the
        // module's name instead.
        EXPECT_EQ(host.TerminalTypes(),
                  v2 ? (std::vector<std::string>{"TEST-256", "TEST"})
                     : std::vector<std::string>{"Unicode One"})
            << file;
        // A new size is told once, before the next bytes are parsed.
        const unsigned before = calls();
        // Two feeds follow, yet the count may grow by one only: the second must find the size
        // already told.
        screen.SetSize(132, 50);
        host.Feed("a", 1);
        host.Feed("b", 1);
        EXPECT_EQ(size(), v2 ? 132050u : 0u) << file;
        EXPECT_EQ(calls() - before, v2 ? 1u : 0u) << file;
        // With a module loaded the change is passed on at once; no bytes have to be fed first.
        host.SetCharacterSet(EMULATION_CHARSET_UTF8);
        EXPECT_EQ(std::string(charset()), v2 ? "UTF-8" : "") << file;
    }
}

TEST(EmulationHost, TheShippedModuleNamesItselfAsItsTerminalType) {
    ScreenBuffer screen;
    EmulationHost host(screen);
    EXPECT_TRUE(host.TerminalTypes().empty());
    ASSERT_EQ(host.Load(platform::joinPath(platform::programDirectory(), "../bin/vt100.so")),
              EmulationHost::LoadResult::Loaded);
    // This module gives no list of its own, so the single entry is its name; before loading the
    // list was empty.
    EXPECT_EQ(host.TerminalTypes(), std::vector<std::string>{host.Name()});
}

} // namespace
} // namespace talma
