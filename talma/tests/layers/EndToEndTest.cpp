// The whole chain against a real telnetd on loopback.

#include "ChainRig.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace talma;
using namespace layertest;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

TEST(EndToEnd, TelnetdSessionNegotiatesAndRunsACommand) {
    peers::TelnetdServer server;
    if (!server.start()) {
        if (server.available()) {
            FAIL() << server.skipReason();
        }
        GTEST_SKIP() << server.skipReason();
    }
    ChainRig rig("VT100");
    rig.terminal->Open({"127.0.0.1", server.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    // The shell's prompt ends in "$ " or "# ".
    ASSERT_TRUE(pumpUntil(
        [&] {
            return rig.received.find("$ ") != std::string::npos ||
                   rig.received.find("# ") != std::string::npos;
        },
        30000))
        << "received: " << rig.received;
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

} // namespace
