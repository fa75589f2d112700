// The whole chain against a real telnetd on loopback.

#include "ChainRig.h"

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

using namespace talma;
using namespace layertest;
using namespace std::string_literals;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

#define START_TELNETD(server)                                                                      \
    peers::TelnetdServer server;                                                                   \
    if (!server.start()) {                                                                         \
        if (server.available()) {                                                                  \
            FAIL() << server.skipReason();                                                         \
        }                                                                                          \
        GTEST_SKIP() << server.skipReason();                                                       \
    }

bool waitPrompt(ChainRig& rig, std::size_t from = 0) {
    return pumpUntil(
        [&] {
            return rig.received.find("$ ", from) != std::string::npos ||
                   rig.received.find("# ", from) != std::string::npos;
        },
        30000);
}

TEST(EndToEnd, TelnetdSessionNegotiatesAndRunsACommand) {
    START_TELNETD(server);
    ChainRig rig("VT100");
    rig.terminal->Open({"127.0.0.1", server.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    // The shell's prompt ends in "$ " or "# ".
    ASSERT_TRUE(waitPrompt(rig)) << "received: " << rig.received;
    // The host took over echoing, and no telnet command reached the screen.
    EXPECT_FALSE(rig.telnet->LocalEcho());
    EXPECT_EQ(rig.received.find('\xFF'), std::string::npos);

    rig.terminal->SendText("echo hi");
    rig.terminal->SendText("\r");
    EXPECT_TRUE(rig.waitReceived("\r\nhi\r\n", 30000)) << "received: " << rig.received;

    // The terminal type reached the host's environment.
    rig.terminal->SendText("echo T=$TERM\r");
    EXPECT_TRUE(
        pumpUntil([&] { return lower(rig.received).find("t=vt100") != std::string::npos; }, 30000))
        << "received: " << rig.received;

    rig.terminal->SendText("exit\r");
    EXPECT_TRUE(rig.waitStatus(0, 2, 30000));
    EXPECT_TRUE(rig.ui.boxes.empty());
}

// What a host like telnetd asks at the start, and the answers: with the
// window-size report off they are exactly what they always were.
const std::string kOpening = "\xFF\xFD\x18\xFF\xFD\x20\xFF\xFD\x23\xFF\xFD\x27\xFF\xFD\x1F"
                             "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00"
                             "\xFF\xFA\x18\x01\xFF\xF0"s;

TEST(EndToEnd, OpeningExchangeWithAndWithoutTheWindowSize) {
    const std::string first = "\xFF\xFB\x18\xFF\xFC\x20\xFF\xFC\x23\xFF\xFC\x27"s;
    const std::string rest = "\xFF\xFD\x01\xFF\xFE\x03\xFF\xFC\x00\xFF\xFE\x00"
                             "\xFF\xFA\x18\x00VT100\xFF\xF0"s;
    for (const bool report : {false, true}) {
        peers::ScriptedPeer peer;
        peer.accept();
        if (report) {
            peer.expect("\xFF\xFB\x1F"); // offered as soon as the connection is up
        }
        peer.send(kOpening);
        peer.expect(first + (report ? "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s : "\xFF\xFC\x1F"s) +
                    rest);
        peer.send("\xFF\xFA\x18\x01\xFF\xF0"s).expect("\xFF\xFA\x18\x00VT100\xFF\xF0"s);
        peer.send("$ ").expect("x").close();
        peer.start();
        ChainRig rig("VT100");
        rig.telnet->SetWindowSize(80, 24);
        rig.telnet->SetReportWindowSize(report);
        rig.terminal->Open({"127.0.0.1", peer.port()});
        ASSERT_TRUE(rig.waitReceived("$ ")) << peer.error();
        rig.terminal->SendText("x");
        pumpUntil([&] { return peer.finished(); });
        EXPECT_TRUE(peer.finish()) << "report " << report << ": " << peer.error();
        EXPECT_EQ(rig.telnet->WindowSizeAgreed(), report);
    }
}

TEST(EndToEnd, TelnetdSeesTheWindowSizeAndItsChanges) {
    START_TELNETD(server);
    ChainRig rig("VT100");
    rig.telnet->SetReportWindowSize(true);
    rig.telnet->SetWindowSize(91, 37);
    rig.terminal->Open({"127.0.0.1", server.port()});
    ASSERT_TRUE(waitPrompt(rig)) << "received: " << rig.received;
    rig.terminal->SendText("stty size\r");
    EXPECT_TRUE(rig.waitReceived("\r\n37 91\r\n", 30000)) << "received: " << rig.received;
    rig.telnet->SetWindowSize(132, 50);
    rig.terminal->SendText("stty size\r");
    EXPECT_TRUE(rig.waitReceived("\r\n50 132\r\n", 30000)) << "received: " << rig.received;
}

// A UTF-8 session: every byte value both ways, through the host's own tty.
TEST(EndToEnd, TelnetdEightBitSessionCarriesEveryByteValue) {
    START_TELNETD(server);
    const std::string file = ::testing::TempDir() + "/all-bytes.bin";
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    std::ofstream(file, std::ios::binary) << all;

    ChainRig rig("VT100");
    rig.telnet->SetEightBitSession(true);
    rig.terminal->Open({"127.0.0.1", server.port()});
    ASSERT_TRUE(waitPrompt(rig)) << "received: " << rig.received;
    // telnetd takes our 8-bit input at once, but takes its own side back
    // when the shell starts on a tty that does output processing: the
    // session goes on in plain text.
    ASSERT_TRUE(pumpUntil([&] { return !rig.telnet->BinaryPending(); }));
    EXPECT_TRUE(rig.telnet->BinaryTransmit());
    EXPECT_FALSE(rig.telnet->BinaryReceive());
    rig.terminal->SendText("echo o''k\r");
    ASSERT_TRUE(rig.waitReceived("\nok\r\n", 30000)) << ::testing::PrintToString(rig.received);

    // Asked again (as a transfer does), telnetd makes its tty raw for
    // output and sends 8-bit; the file comes between two marks.
    rig.telnet->RequestBinary();
    ASSERT_TRUE(pumpUntil([&] { return !rig.telnet->BinaryPending(); }));
    ASSERT_TRUE(rig.telnet->BinaryReceive() && rig.telnet->BinaryTransmit());
    rig.terminal->SendText("printf 'BE''GIN'; cat '");
    rig.terminal->SendText(file.c_str());
    rig.terminal->SendText("'; printf 'E''ND'\r");
    ASSERT_TRUE(rig.waitReceived("BEGIN" + all + "END", 30000))
        << "received: " << ::testing::PrintToString(rig.received);

    // To the host: every byte from 128 up, 255 among them, read raw.
    std::size_t from = rig.received.size();
    rig.terminal->SendText("stty raw -echo; echo RE''ADY; head -c 128 | od -An -tx1 -v; "
                           "echo E''ND; stty sane\r");
    ASSERT_TRUE(
        pumpUntil([&] { return rig.received.find("READY", from) != std::string::npos; }, 30000));
    rig.terminal->SendData(all.data() + 128, 128);
    ASSERT_TRUE(
        pumpUntil([&] { return rig.received.find("END", from) != std::string::npos; }, 30000))
        << "received: " << rig.received.substr(from);
    const std::size_t ready = rig.received.find("READY", from) + 5;
    std::string dump = rig.received.substr(ready, rig.received.find("END", from) - ready);
    std::erase_if(dump, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    std::string expected;
    char hexByte[3];
    for (int i = 128; i < 256; ++i) {
        std::snprintf(hexByte, sizeof hexByte, "%02x", i);
        expected += hexByte;
    }
    EXPECT_EQ(dump, expected);
    // The release gives the host's side back; ours stays 8-bit.
    rig.telnet->ReleaseBinary();
    ASSERT_TRUE(pumpUntil([&] { return !rig.telnet->BinaryPending(); }));
    EXPECT_FALSE(rig.telnet->BinaryReceive());
    EXPECT_TRUE(rig.telnet->BinaryTransmit());
    std::remove(file.c_str());
}

} // namespace
