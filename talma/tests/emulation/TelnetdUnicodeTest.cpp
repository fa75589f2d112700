// The Unicode screen against a real telnetd on loopback: a shell in a UTF-8
// locale prints accented, symbol, wide, combining and emoji characters
// through the xterm module into the screen; the cells, their widths and the
// cursor the host reads back with ESC [ 6 n agree; less leaves the shell's
// screen as it was; a direct colour reaches its cell exactly.

#include "ChainRig.h"

#include "emulation/EmulationHost.h"
#include "peers/RealServers.h"
#include "platform/core/Locations.h"

#include <gtest/gtest.h>

#include <string>

using namespace talma;
using namespace layertest;

namespace {

// The chain as the main window builds it, the module's host on its bytes,
// and the module's answers sent back to the host.
struct Session : ReplyTarget {
    ChainRig rig{"XTERM-256COLOR"};
    ScreenBuffer screen{80, 24};
    EmulationHost host{screen};
    std::size_t fed = 0;

    bool Load() {
        const std::string path = platform::joinPath(platform::programDirectory(), "../bin/xterm.so");
        if (host.Load(path) != EmulationHost::LoadResult::Loaded) {
            return false;
        }
        host.SetReplyTarget(this);
        host.SetCharacterSet(EMULATION_CHARSET_UTF8);
        return host.Version2();
    }
    void SendData(const char* data, std::size_t n) override { rig.terminal->SendData(data, n); }
    void Take() {
        if (rig.received.size() > fed) {
            host.Feed(rig.received.data() + fed, rig.received.size() - fed);
            fed = rig.received.size();
        }
    }
    bool Until(const std::function<bool()>& done, int ms = 30000) {
        return pumpUntil(
            [&] {
                Take();
                return done();
            },
            ms);
    }
    // Everything after `from` in what the host sent.
    bool Saw(const std::string& what, std::size_t from = 0) {
        return Until([&] { return rig.received.find(what, from) != std::string::npos; });
    }
    std::string Row(int r) const {
        const ScreenBuffer::Line* l = screen.ScreenLine(r);
        if (!l) {
            return "";
        }
        std::string t = l->Text(0, screen.Cols());
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    std::uint32_t Word(int r, int c) const {
        const ScreenBuffer::Line* l = screen.ScreenLine(r);
        return l ? l->characters[c] : 0;
    }
    void Run(const std::string& command) { rig.terminal->SendText((command + "\r").c_str()); }
};

TEST(TelnetdUnicode, ShellOutputLandsInTheRightCellsAndTheHostReadsTheCursor) {
    peers::TelnetdServer server;
    if (!server.start()) {
        if (peers::TelnetdServer::available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    Session s;
    ASSERT_TRUE(s.Load());
    s.rig.terminal->Open({"127.0.0.1", server.port()});
    ASSERT_TRUE(s.rig.waitStatus(1));
    ASSERT_TRUE(s.Until([&] {
        return s.rig.received.find("$ ") != std::string::npos ||
               s.rig.received.find("# ") != std::string::npos;
    })) << s.rig.received;
    s.Run("export LANG=C.UTF-8 TERM=xterm-256color PS1='> '");
    ASSERT_TRUE(s.Saw("> ")) << s.rig.received;

    // Home on a clear screen, then é ● 日本 e+U+0301 U+1F600 and a bar,
    // the cursor asked for, and the host shows in hex what came back.
    std::size_t mark = s.rig.received.size();
    s.Run("stty -icanon -echo; printf '\\033[2J\\033[H\\303\\251\\342\\227\\217"
          "\\346\\227\\245\\346\\234\\254e\\314\\201\\360\\237\\230\\200|\\033[6n'; "
          "r=$(dd bs=1 count=7 2>/dev/null | od -An -tx1 | tr -d ' \\n'); "
          "stty icanon echo; printf '\\033[5;1H=%s=\\n' \"$r\"");
    ASSERT_TRUE(s.Saw("=1b5b313b313152=", mark)) << s.rig.received.substr(mark);
    EXPECT_EQ(s.Row(0), "\xC3\xA9\xE2\x97\x8F\xE6\x97\xA5\xE6\x9C\xAC"
                        "e\xCC\x81\xF0\x9F\x98\x80|");
    EXPECT_EQ(Cell::Code(s.Word(0, 0)), U'\u00E9');
    EXPECT_EQ(Cell::Code(s.Word(0, 1)), U'\u25CF');
    EXPECT_TRUE(s.Word(0, 2) & Cell::Wide);
    EXPECT_TRUE(s.Word(0, 3) & Cell::Continuation);
    EXPECT_TRUE(s.Word(0, 4) & Cell::Wide);
    EXPECT_TRUE(s.Word(0, 6) & Cell::Marks);
    EXPECT_TRUE(s.Word(0, 7) & Cell::Wide);
    EXPECT_EQ(Cell::Code(s.Word(0, 9)), U'|');

    // A direct colour, exactly.
    mark = s.rig.received.size();
    s.Run("printf '\\033[3;1H\\033[38;2;1;2;3;48;2;250;128;7mC\\033[0m\\n'; echo done");
    ASSERT_TRUE(s.Saw("done\r\n", mark));
    ASSERT_TRUE(s.Until([&] { return s.Row(2) == "C"; })) << s.Row(2);
    EXPECT_EQ(s.screen.ScreenLine(2)->colors[0], (ColorPair{MakeColorRef(1, 2, 3),
                                                            MakeColorRef(250, 128, 7)}));

    // less on the alternate screen; quitting shows the shell's lines again.
    mark = s.rig.received.size();
    s.Run("clear; echo before less; seq 1 200 > /tmp/talma-less-$$; less /tmp/talma-less-$$; "
          "rm -f /tmp/talma-less-$$");
    ASSERT_TRUE(s.Until([&] { return s.screen.AlternateScreen() && s.Row(0) == "1"; }))
        << s.rig.received.substr(mark);
    EXPECT_EQ(s.Row(1), "2");
    s.rig.terminal->SendText("q");
    ASSERT_TRUE(s.Until([&] { return !s.screen.AlternateScreen(); }))
        << s.rig.received.substr(mark);
    ASSERT_TRUE(s.Until([&] { return s.Row(0).find("before less") != std::string::npos; }))
        << s.Row(0) << "|" << s.Row(1);

    s.Run("exit");
    EXPECT_TRUE(s.rig.waitStatus(0, 2, 30000));
}

} // namespace
