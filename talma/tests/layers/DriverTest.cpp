// The socket driver: address reading, error reports, and the connection
// against scripted loopback peers.

#include "ChainRig.h"

#include "layers/SocketErrorTexts.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/SocketErrors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace talma;
using namespace layertest;
using namespace std::chrono_literals;

namespace {

std::uint32_t ip(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) |
           std::uint32_t(d);
}

struct AddressCase {
    const char* host;
    bool numeric;
    // Checked just for the numeric cases; for a name the value left behind does not matter.
    std::uint32_t address;
};

TEST(WinsockDriver, ReadsDottedAddresses) {
    // A part keeps its low eight bits: 300 - 256 = 44, and 99999999999 is one below a multiple of
    // 256, which gives 255. Missing or empty parts count as zero and a fifth part is ignored. A
    // letter, a sign or a space makes the text a name to look up.
    const AddressCase cases[] = {
        {"127.0.0.1", true, ip(127, 0, 0, 1)},
        {"192.1", true, ip(192, 1, 0, 0)},
        {"10.1.2.3.4", true, ip(10, 1, 2, 3)},
        {"300.1.1.1", true, ip(44, 1, 1, 1)},
        {"1..2", true, ip(1, 0, 2, 0)},
        {"", true, 0},
        {"99999999999.5", true, ip(255, 5, 0, 0)},
        {"10.0.0.1.", true, ip(10, 0, 0, 1)},
        {"localhost", false, 0},
        {"1.2.3.4a", false, 0},
        {"-1.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so the empty host passes only if the reader really
        // writes 0.
        std::uint32_t a = 0xDEADBEEF;
        EXPECT_EQ(WinsockDriver::ReadDottedAddress(c.host, a), c.numeric) << c.host;
        if (c.numeric) {
            EXPECT_EQ(a, c.address) << c.host;
        }
    }
}

TEST(WinsockDriver, ReportsOnlySocketErrorsThatAreNotWouldBlock) {
    struct Case {
        int error;
        const char* text; // null: no box
    };
    // Numbers from 10000 to 19999 give a box, except 10035, which is would-block and part of
    // normal sending. 9999 and 20000 are the nearest numbers outside that range. A number inside
    // it without a text of its own, such as 10072, still gets a box.
    const Case cases[] = {
        {10061, "[10061] Connection refused"},
        {10000, "[0] No Error"},
        {10054, "[10054] Connection reset by peer"},
        {11001, "[11001] Host not found"},
        {11004, "[11004] Valid name, no data record of requested type"},
        {10093, "[10093] Successful WSASTARTUP not yet performed"},
        {10072, "Unknown error"},
        {19999, "Unknown error"},
        {10035, nullptr},
        {0, nullptr},
        {9999, nullptr},
        {20000, nullptr},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, so a box from the case before is not counted again.
        RecordingUi ui;
        platform::SetLastSocketError(c.error);
        WinsockDriver::ReportSocketError();
        if (!c.text) {
            EXPECT_TRUE(ui.boxes.empty()) << c.error;
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 1u) << c.error;
        EXPECT_EQ(ui.boxes[0].text, c.text);
        EXPECT_EQ(ui.boxes[0].caption, "Socket error");
        EXPECT_EQ(ui.boxes[0].owner, BoxOwner::ActiveWindow);
    }
}

TEST(WinsockDriver, SystemErrorsReadAsTheirNumberedTexts) {
    EXPECT_STREQ(SocketErrorText(platform::sockerr::fromErrno(ECONNREFUSED)),
                 "[10061] Connection refused");
    EXPECT_STREQ(SocketErrorText(platform::sockerr::fromErrno(ETIMEDOUT)),
                 "[10060] Connection timed out");
    EXPECT_STREQ(SocketErrorText(platform::sockerr::fromErrno(EHOSTUNREACH)),
                 "[10065] No Route to Host");
    // A number without a text gives null here, so a caller has to check before using the result.
    EXPECT_EQ(SocketErrorText(42), nullptr);
}

TEST(WinsockDriver, ConnectsReceivesAndSends) {
    peers::ScriptedPeer peer;
    peer.accept().send("welcome\r\n").expect("typed\r").send("bye").expectClosed();
    peer.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", peer.port()});
    // Even a numeric address starts in LookingUp, and the state can be seen at once because
    // nothing has pumped the event loop since Open.
    EXPECT_EQ(rig.driver->GetState(), WinsockDriver::State::LookingUp);
    ASSERT_TRUE(rig.waitStatus(1)) << peer.error();
    EXPECT_TRUE(rig.driver->IsOpen());
    EXPECT_TRUE(rig.ui.boxes.empty());
    ASSERT_TRUE(rig.waitReceived("welcome\r\n"));
    EXPECT_GE(rig.window.count(WM_CONN_WRITABLE, 1), 1);
    rig.terminal->SendText("typed\r");
    ASSERT_TRUE(rig.waitReceived("bye"));
    EXPECT_EQ(rig.received, "welcome\r\ntyped\rbye"); // local echo shows what was typed
    rig.terminal->Close(3);
    // The driver is closed as soon as Close returns, while the status message for it arrives
    // later.
    EXPECT_FALSE(rig.driver->IsOpen());
    EXPECT_TRUE(peer.finish()) << peer.error();
    // The result is left unused because the next line checks the exact count: closing from this
    // side reports once, where a close by the host reports twice.
    rig.waitStatus(0);
    EXPECT_EQ(rig.status(0), 1);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

TEST(WinsockDriver, RefusedConnectShowsTheErrorAndStaysDisconnected) {
    peers::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", refusing.port()});
    ASSERT_TRUE(pumpUntil([&] { return !rig.ui.boxes.empty(); }));
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text,
              "[10061] Connection refused by 127.0.0.1 port " + std::to_string(refusing.port()));
    EXPECT_EQ(rig.ui.boxes[0].caption, "Socket error");
    // Pumping a little longer gives an unwanted status message time to arrive before the count is
    // checked.
    pumpFor(200);
    EXPECT_EQ(rig.window.count(WM_CONN_STATUS), 0);
    EXPECT_FALSE(rig.driver->IsOpen());
    // A refused attempt leaves the state at Connecting, not Idle, so IsOpen is what tells whether
    // there is a connection.
    EXPECT_EQ(rig.driver->GetState(), WinsockDriver::State::Connecting);
}

TEST(WinsockDriver, SlowReaderTakesPartialSendsAndGetsEveryByte) {
    std::string payload(8 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The letters step by 7 and shift once more every 4096 bytes, so lost or swapped pieces
        // show up: i = 4096 gives (28672 + 1) % 26 = 21, a 'v'.
        payload[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    // The peer reads nothing until the driver has been left holding bytes
    // the socket would not take.
    Gate reading;
    peers::ScriptedPeer peer;
    peer.setTimeout(60s);
    // The small receive buffer and the gate before expect keep the peer from draining the
    // connection, so the 8 MiB payload has to back up into the driver's queue.
    peer.setReceiveBuffer(65536).accept().run(reading.step()).expect(payload).close();
    peer.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", peer.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    rig.terminal->SendData(payload.data(), payload.size());
    const bool filled = pumpUntil([&] { return rig.driver->DownCount() > 0; }, 60000);
    // The gate opens before the result is asserted, since a failed ASSERT_TRUE leaves the test at
    // once and the peer would still be waiting at the gate.
    reading.open();
    ASSERT_TRUE(filled) << "the socket took all " << payload.size() << " bytes at once";
    ASSERT_TRUE(pumpUntil([&] { return peer.finished(); }, 90000))
        << peer.error() << " down " << rig.driver->DownCount() << " writable "
        << rig.window.count(WM_CONN_WRITABLE, 1) << " got " << peer.received().size();
    EXPECT_TRUE(peer.finish()) << peer.error();
    // The socket filled up at least once, and the rest went at a later FD_WRITE.
    EXPECT_GE(rig.window.count(WM_CONN_WRITABLE, 1), 2);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

TEST(WinsockDriver, AFloodIsTakenInLargeDeliveriesSpreadOverSeveralEvents) {
    // 4 MB sent at once: read in receives of up to 64 KiB, at most 1 MiB a
    // read event, so other messages get their turn between the events.
    const std::string flood(4u << 20, 'f');
    peers::ScriptedPeer peer;
    peer.accept().send(flood).close();
    peer.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", peer.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    ASSERT_TRUE(pumpUntil([&] { return rig.received.size() >= flood.size(); }, 60000))
        << rig.received.size();
    EXPECT_EQ(rig.received, flood);
    // 4 MiB at no more than 1 MiB a read event takes at least four events.
    EXPECT_GE(rig.driver->ReadEvents(), 4u);
    EXPECT_LE(rig.driver->ReceivedBlocks(), flood.size() / 1000); // not 4 KiB receives
    EXPECT_TRUE(peer.finish()) << peer.error();
}

TEST(WinsockDriver, HostClosingDeliversItsLastBytesAndReportsTwice) {
    // 300007 bytes are more than four receives of 64 KiB can hold, so data is still to be read
    // when the host closes; the marker at the end shows that the tail was not cut off.
    std::string last(300000, 'L');
    last += "THE END";
    peers::ScriptedPeer peer;
    peer.accept().send(last).close();
    peer.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", peer.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    ASSERT_TRUE(rig.waitStatus(0, 2));
    // Time for a third status message, which would make the exact count below fail.
    pumpFor(100);
    EXPECT_EQ(rig.received, last);
    EXPECT_EQ(rig.status(0), 2);
    EXPECT_FALSE(rig.driver->IsOpen());
    EXPECT_EQ(rig.driver->GetState(), WinsockDriver::State::Idle);
    EXPECT_TRUE(rig.ui.boxes.empty());
    // The order the main window sees: up, then down twice.
    std::vector<platform::WParam> statuses;
    for (const auto& m : rig.window.messages) {
        if (m.message == WM_CONN_STATUS) {
            statuses.push_back(m.wParam);
        }
    }
    EXPECT_EQ(statuses, (std::vector<platform::WParam>{1, 0, 0}));
    EXPECT_TRUE(peer.finish()) << peer.error();
}

TEST(WinsockDriver, KeysTypedBeforeConnectingGoOutOnceConnected) {
    peers::ScriptedPeer peer;
    peer.accept().expect("early\r").send("ok").expectClosed();
    peer.start();
    ChainRig rig;
    rig.terminal->SendText("early\r");
    pumpFor(100);
    // With no connection the block waits in the driver's own queue instead of being dropped.
    EXPECT_EQ(rig.driver->DownCount(), 1);
    // A name instead of a number, so the waiting keys also have to survive a real look-up.
    rig.terminal->Open({"localhost", peer.port()});
    ASSERT_TRUE(rig.waitReceived("ok")) << peer.error();
    EXPECT_EQ(rig.received, "ok"); // typed with echo off: not shown
    EXPECT_EQ(rig.driver->DownCount(), 0);
    rig.terminal->Close(3);
    EXPECT_TRUE(peer.finish()) << peer.error();
}

TEST(WinsockDriver, ErrorTextsNameTheHostAndPort) {
    // Refused reads "by host port n", while other errors put the host and port in brackets. With
    // an empty host, as in the last case, the text stands alone.
    EXPECT_EQ(SocketErrorMessage(10061, "127.0.0.1", 2323),
              "[10061] Connection refused by 127.0.0.1 port 2323");
    EXPECT_EQ(SocketErrorMessage(10060, "h.example", 23),
              "[10060] Connection timed out (h.example port 23)");
    EXPECT_EQ(SocketErrorMessage(10072, "h", 23), "Unknown error (h port 23)");
    EXPECT_EQ(SocketErrorMessage(10054, "", 0), "[10054] Connection reset by peer");
}

// Keys typed after a close, or after an attempt that failed, are dropped:
// the next connection gets none of them.
TEST(WinsockDriver, KeysTypedIntoAClosedSessionNeverReachTheNextOne) {
    peers::ScriptedPeer first;
    first.accept().expect("one\r").send("got").expectClosed();
    first.start();
    peers::RefusingPort refusing;
    peers::ScriptedPeer next;
    next.accept().send("ready").expect("three\r").send("done").expectClosed();
    next.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", first.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    rig.terminal->SendText("one\r");
    ASSERT_TRUE(rig.waitReceived("got")) << first.error();
    rig.terminal->Close(3);
    EXPECT_TRUE(first.finish()) << first.error();
    rig.terminal->SendText("echo QUEUED\r");
    pumpFor(100);
    // After a close the keys are dropped as they come, unlike keys typed before the first
    // connection, which wait in the queue.
    EXPECT_EQ(rig.driver->DownCount(), 0);

    rig.terminal->Open({"127.0.0.1", refusing.port()});
    rig.terminal->SendText("two\r"); // while connecting: waits, then the attempt fails
    ASSERT_TRUE(pumpUntil([&] { return !rig.ui.boxes.empty(); }));
    pumpFor(100);
    // The failed attempt empties the queue, so "two" cannot go out with the connection opened
    // next.
    EXPECT_EQ(rig.driver->DownCount(), 0);

    rig.terminal->Open({"127.0.0.1", next.port()});
    ASSERT_TRUE(rig.waitReceived("ready")) << next.error();
    rig.terminal->SendText("three\r");
    ASSERT_TRUE(rig.waitReceived("done")) << next.error();
    rig.terminal->Close(3);
    EXPECT_TRUE(next.finish()) << next.error();
    // The peer's whole input is compared, so stray bytes from either earlier session would show
    // even if they came before the expected ones.
    EXPECT_EQ(next.received(), "three\r");
}

TEST(WinsockDriver, UnknownHostSaysSoAndPostsNoStatus) {
    ChainRig rig;
    // The .invalid domain is reserved and never resolves, so the look-up fails on any properly set
    // up network.
    rig.terminal->Open({"no-such-host.invalid", 23});
    // Without a name server that answers, the look-up takes its time-outs.
    ASSERT_TRUE(pumpUntil([&] { return !rig.ui.boxes.empty(); }, 120000));
    EXPECT_EQ(rig.ui.boxes[0].text, "Unable to resolve hostname no-such-host.invalid");
    EXPECT_EQ(rig.ui.boxes[0].caption, "Socket error");
    // This box belongs to the focus window, where the boxes from ReportSocketError belong to the
    // active window.
    EXPECT_EQ(rig.ui.boxes[0].owner, BoxOwner::FocusWindow);
    pumpFor(100);
    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.window.count(WM_CONN_STATUS), 0);
    // As with a refused connect, the state stays at the step that failed and does not go back to
    // Idle.
    EXPECT_EQ(rig.driver->GetState(), WinsockDriver::State::LookingUp);
}

TEST(WinsockDriver, NumericAddressWithoutANameStillConnects) {
    // 127.0.0.2 has no name here, so its reverse look-up fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname reads back
    // below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip(127, 0, 0, 2));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // No accept is needed: the kernel completes connections to a listening socket by itself, which
    // is enough for the driver to report that it is connected.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ChainRig rig;
    rig.terminal->Open({"127.0.0.2", ntohs(a.sin_port)});
    // The reverse look-up may wait for a name server's time-outs.
    EXPECT_TRUE(rig.waitStatus(1, 1, 120000));
    EXPECT_TRUE(rig.ui.boxes.empty());
    ASSERT_FALSE(rig.driver->Host().addresses.empty());
    // The stored address is in host byte order, so it matches ip() without the htonl that bind
    // needed.
    EXPECT_EQ(rig.driver->Host().addresses[0], ip(127, 0, 0, 2));
    rig.terminal->Close(3);
    ::close(fd);
}

TEST(WinsockDriver, CloseWhileLookingUpGivesTheLookUpUp) {
    peers::ScriptedPeer peer;
    // The peer has no script; it is there to count connections, and that count must stay at zero.
    peer.start();
    ChainRig rig;
    rig.terminal->Open({"localhost", peer.port()});
    // Close follows Open without pumping in between, so the look-up's result cannot have been
    // handled yet.
    rig.terminal->Close(3);
    pumpFor(500);
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(rig.ui.boxes.empty());
    // Giving up a look-up reports down once although up was never reported, so down messages can
    // come without an up before them.
    EXPECT_EQ(rig.status(0), 1);
    EXPECT_EQ(rig.status(1), 0);
}

TEST(WinsockDriver, OpenAgainGivesTheOldConnectionUp) {
    peers::ScriptedPeer first;
    first.accept().expectClosed();
    first.start();
    peers::ScriptedPeer second;
    second.accept().send("second").expectClosed();
    second.start();
    ChainRig rig;
    rig.terminal->Open({"127.0.0.1", first.port()});
    ASSERT_TRUE(rig.waitStatus(1));
    // There is no Close in between: Open itself has to end the first connection, which is why the
    // first peer sees its end and one down status lies between two ups.
    rig.terminal->Open({"127.0.0.1", second.port()});
    ASSERT_TRUE(rig.waitReceived("second"));
    EXPECT_TRUE(first.finish()) << first.error();
    EXPECT_EQ(rig.status(1), 2);
    EXPECT_EQ(rig.status(0), 1);
    rig.terminal->Close(3);
    EXPECT_TRUE(second.finish()) << second.error();
}

TEST(WinsockDriver, DestroyingTheChainClosesTheConnection) {
    peers::ScriptedPeer peer;
    peer.accept().expectClosed();
    peer.start();
    auto rig = std::make_unique<ChainRig>();
    rig->terminal->Open({"127.0.0.1", peer.port()});
    ASSERT_TRUE(rig->waitStatus(1));
    // Destroying the top layer takes the driver with it. The rig's destructor finds the pointer
    // empty and skips its own Close, so the peer can see the end just through the driver's
    // destruction.
    rig->terminal.reset(); // no Close first
    EXPECT_TRUE(peer.finish()) << peer.error();
    rig.reset();
}

class FailingStartup : public ::testing::Test {
protected:
    // This must be set before a ChainRig is built, because the driver starts the socket layer
    // while it is constructed.
    void SetUp() override { platform::FailSocketStartupForTesting(platform::sockerr::SysNotReady); }
    // Zero makes start-up work again for the tests that run later in the same process.
    void TearDown() override { platform::FailSocketStartupForTesting(0); }
};

TEST_F(FailingStartup, SaysSoAndReportsEveryLaterFailure) {
    ChainRig rig;
    // The box is already there after construction; it can be recorded because the rig creates its
    // RecordingUi ahead of the driver.
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, "Unable to initialize winsock-API!");
    EXPECT_EQ(rig.ui.boxes[0].caption, "Error");
    rig.terminal->Open({"127.0.0.1", 23});
    // At least two, since further failing steps may add boxes of their own; the first one after
    // Open is the one checked.
    ASSERT_GE(rig.ui.boxes.size(), 2u);
    EXPECT_EQ(rig.ui.boxes[1].text, "[10093] Successful WSASTARTUP not yet performed");
    EXPECT_EQ(rig.ui.boxes[1].caption, "Socket error");
    pumpFor(100);
    EXPECT_EQ(rig.window.count(WM_CONN_STATUS), 0);
}

} // namespace
