// EPSV and EPRT against a scripted server, on IPv4 and on IPv6: the commands
// the client sends, what it makes of the replies, where it connects.

#include "TransferTestSupport.h"

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/BlockingSocket.h"
#include "profiles/SessionProfile.h"
#include "transfer/DataAddress.h"
#include "transfer/DataConnection.h"

namespace orven::test {
namespace {

using peers::ScriptedPeer;
using Passive = SessionProfile::PassiveCommand;

// Gives the reply with its line end, ready to send: port 6446 becomes "(|||6446|)". It names no
// host, so the client has to take that from the control connection.
std::string epsvReply(std::uint16_t port) {
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n";
}

// The port a data socket is connected to (0 for none).
std::uint16_t peerPort(Socket s) {
    // The -1 test comes first, so no query is made on a socket that was not opened. A failed
    // connection thus reads as 0 and fails the comparison with the scripted peer's port.
    platform::SocketAddress a;
    return s != -1 && platform::peerName(s, a) ? a.port : 0;
}

// The local side of a listening socket: the port the client has to announce with EPRT or PORT. It
// is 0 for -1 or when the query fails.
std::uint16_t boundPort(Socket s) {
    platform::SocketAddress a;
    return s != -1 && platform::socketName(s, a) ? a.port : 0;
}

// parseEpsvReply uses 0 for "no usable port", so a caller cannot tell a malformed reply from one
// that names port 0, and both are refused alike.
TEST(EpsvReplyTest, Forms) {
    struct Case {
        const char* reply;
        std::uint16_t port;
    };
    // One character, four times around the number, is accepted whether it is "|", "!" or "~", and
    // text after the bracket does no harm. The top of the range is 65535. Cut to 16 bits,
    // 99999999999 would come out as 59391, so its row shows that an overlong number is refused and
    // not shortened.
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 ok (!!!21!).", 21},
        {"229 ok (~~~65535~)", 65535},
        {"229 ok (|||0|)", 0},
        {"229 ok (|||65536|)", 0},
        {"229 ok (|||99999999999|)", 0},
        {"229 ok (||6446|)", 0},   // two delimiters
        {"229 ok (|!|6446|)", 0},  // mixed delimiters
        {"229 ok (|||6446)", 0},   // no closing delimiter
        {"229 ok (|||6446|", 0},   // no ")"
        {"229 ok (1116446 1)", 0}, // a digit cannot delimit
        {"229 ok (   6446 )", 0},  // nor a blank
        {"229 ok (||||)", 0},
        {"229 Entering Extended Passive Mode", 0},
        {"229 ok (|1|127.0.0.1|6446|)", 0}, // the host is never taken from the reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(parseEpsvReply(c.reply), c.port);
    }
}

// The first field is the address family, 1 for IPv4 and 2 for IPv6, and it follows the address
// that is written out, not the socket it came from.
TEST(EpsvReplyTest, EprtArguments) {
    EXPECT_EQ(eprtArgument(platform::SocketAddress::parse("127.0.0.1", 6275)),
              "|1|127.0.0.1|6275|");
    EXPECT_EQ(eprtArgument(platform::SocketAddress::parse("::1", 5282)), "|2|::1|5282|");
    EXPECT_EQ(eprtArgument(platform::SocketAddress::parse("1080::8:800:200c:417a", 5282)),
              "|2|1080::8:800:200c:417a|5282|");
    // An IPv4 peer seen through an IPv6 socket is named as IPv4.
    EXPECT_EQ(eprtArgument(platform::SocketAddress::parse("::ffff:10.1.2.3", 21)),
              "|1|10.1.2.3|21|");
    // An address that was never filled in gives an empty argument instead of a half-formed one.
    EXPECT_EQ(eprtArgument(platform::SocketAddress{}), "");
}

class ExtendedDataTest : public TransferFixture {
protected:
    // Connects without a logon and marks the session connected by hand. A failed ASSERT leaves
    // only this helper, before setState; the calling test goes on.
    void connectTo6(std::uint16_t port) {
        FtpSession& s = conn;
        s.setControlSocket(conn.connect("::1", port, "tcp"));
        ASSERT_NE(s.ctrlSocket(), -1) << ui.joined();
        s.setState(SessionState::Connected, true);
    }
};

// The six rows run over one control connection, one pasvConnect each. They end at the same data
// port by either command, so it is the script's expected lines that tell whether PASV was needed.
TEST_F(ExtendedDataTest, EpsvOnIpv4ConnectsToTheControlPeerAndFallsBackToPasv) {
    currentProfile().passiveCommand = Passive::Epsv;
    ScriptedPeer data;
    // The port is known before start(), which lets the replies be written in advance.
    const std::uint16_t p = data.port();
    struct Case {
        std::string reply;   // to EPSV
        bool fallsBack;      // PASV follows
        const char* logLine; // nullptr: nothing in particular
    };
    // The row with two delimiters carries the real port p: a lax parser would connect there and
    // never send the PASV that the script waits for.
    const Case cases[] = {
        {epsvReply(p), false, "connecting to 127.0.0.1:"},
        {"500 EPSV not understood\r\n", true, "EPSV failed, trying PASV"},
        {"229 ok (|||0|)\r\n", true, "no usable port in the EPSV reply 229 ok (|||0|)"},
        {"229 ok (|||65536|)\r\n", true, "no usable port in the EPSV reply"},
        {"229 ok (||" + std::to_string(p) + "|)\r\n", true, "no usable port in the EPSV reply"},
        {"229 garbage\r\n", true, "no usable port in the EPSV reply 229 garbage"},
    };
    ScriptedPeer ctrl;
    ctrl.accept();
    // The script is queued from the same table, in the same order, as the calls below, which keeps
    // the two in step.
    for (const Case& c : cases) {
        ctrl.expectLine("EPSV").send(c.reply);
        if (c.fallsBack) {
            ctrl.expectLine("PASV").send(pasvReply(p));
        }
        // One data connection per row: an unusable EPSV reply must not cause a connection attempt
        // of its own.
        data.accept().close();
    }
    ctrl.start();
    data.start();
    connectTo(ctrl.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Cleared for each row, or a message from an earlier one could satisfy mentions().
        ui.log.clear();
        const Socket s = pasvConnect(conn);
        EXPECT_EQ(peerPort(s), p) << ui.joined();
        if (c.logLine) {
            EXPECT_TRUE(ui.mentions(c.logLine)) << ui.joined();
        }
        conn.closeSocket(s);
    }
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_TRUE(data.finish()) << data.error();
    conn.closeControlSocket();
}

// Automatic passive: EPSV first, without asking FEAT; a server that refuses
// it gets PASV, and the rest of that connection's transfers go straight to
// PASV. The next connection tries EPSV again.
TEST_F(ExtendedDataTest, AutomaticTriesEpsvThenPasvAndRemembersTheRefusal) {
    currentProfile().passiveCommand = Passive::Automatic;
    ScriptedPeer data;
    ScriptedPeer ctrl;
    // One EPSV but two PASV for two transfers: the second transfer has to begin with PASV, which
    // shows that the refusal was remembered.
    ctrl.accept()
        .expectLine("EPSV")
        .send("500 EPSV not understood\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("PASV")
        .send(pasvReply(data.port()));
    data.accept().close().accept().close();
    ctrl.start();
    data.start();
    connectTo(ctrl.port());
    for (int i = 0; i < 2; ++i) {
        const Socket s = pasvConnect(conn);
        EXPECT_EQ(peerPort(s), data.port()) << ui.joined();
        conn.closeSocket(s);
    }
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_TRUE(data.finish()) << data.error();
    // Still unset after two transfers, so the choice of command did not rest on a feature list.
    EXPECT_FALSE(conn.features().read);
    conn.closeControlSocket();

    // The same conn goes on without a reset(), so the refusal has to be forgotten with the
    // connection it belonged to.
    ScriptedPeer data2;
    ScriptedPeer ctrl2;
    ctrl2.accept().expectLine("EPSV").send(epsvReply(data2.port()));
    data2.accept().close();
    ctrl2.start();
    data2.start();
    connectTo(ctrl2.port());
    const Socket s = pasvConnect(conn);
    EXPECT_EQ(peerPort(s), data2.port()) << ui.joined();
    conn.closeSocket(s);
    EXPECT_TRUE(ctrl2.finish()) << ctrl2.error();
    EXPECT_TRUE(data2.finish()) << data2.error();
    conn.closeControlSocket();
}

// The client picks its listening ports at run time, so the script takes each line unchecked with
// readLine, and the lines are compared once the ports are known.
TEST_F(ExtendedDataTest, EprtOnIpv4WithPortAsFallback) {
    currentProfile().passiveCommand = Passive::Epsv;
    ScriptedPeer ctrl;
    ctrl.accept()
        .readLine()
        .send("200 EPRT ok\r\n")
        .readLine()
        .send("500 EPRT not understood\r\n")
        .readLine()
        .send("200 PORT ok\r\n");
    ctrl.start();
    connectTo(ctrl.port());
    const Socket first = portListen(conn);
    // Read before the socket is closed, since a closed socket has no name to ask for.
    const std::uint16_t p1 = boundPort(first);
    conn.closeSocket(first);
    // EPRT is refused here and PORT follows. Both lines must name p2: the fallback announces the
    // listener that is already open.
    const Socket second = portListen(conn);
    const std::uint16_t p2 = boundPort(second);
    conn.closeSocket(second);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    const std::vector<std::string> lines = ctrl.lines();
    // An ASSERT, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "EPRT |1|127.0.0.1|" + std::to_string(p1) + "|");
    EXPECT_EQ(lines[1], "EPRT |1|127.0.0.1|" + std::to_string(p2) + "|");
    // PORT gives the port as its high and low byte: 6275 would be sent as 24,131, as 24 * 256 +
    // 131 = 6275.
    EXPECT_EQ(lines[2],
              "PORT 127,0,0,1," + std::to_string(p2 >> 8) + "," + std::to_string(p2 & 0xFF));
    conn.closeControlSocket();
}

TEST_F(ExtendedDataTest, Ipv6UsesOnlyTheExtendedCommands) {
    if (!peers::ipv6LoopbackAvailable()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    }
    // The profile's PASV choice does not matter on IPv6.
    currentProfile().passiveCommand = Passive::Pasv;
    // Both peers listen on IPv6, where connectTo6 looks for them.
    ScriptedPeer data(0, true);
    ScriptedPeer ctrl(0, true);
    ctrl.accept()
        .expectLine("EPSV")
        .send(epsvReply(data.port()))
        .expectLine("EPSV")
        .send("500 EPSV not understood\r\n")
        .readLine()
        .send("200 EPRT ok\r\n");
    // One connection for two pasvConnect calls: the second ends at the refused EPSV, before there
    // is a port to connect to.
    data.accept().close();
    ctrl.start();
    data.start();
    connectTo6(ctrl.port());

    const Socket s = pasvConnect(conn);
    EXPECT_EQ(peerPort(s), data.port()) << ui.joined();
    EXPECT_TRUE(ui.mentions("connecting to ::1:")) << ui.joined();
    conn.closeSocket(s);
    // No PASV after a refused EPSV: it cannot name an IPv6 address.
    EXPECT_EQ(pasvConnect(conn), -1);
    // The failed passive attempt leaves the control connection usable, and the listening side goes
    // on with EPRT on it.
    const Socket listener = portListen(conn);
    ASSERT_NE(listener, -1) << ui.joined();
    const std::uint16_t p = boundPort(listener);
    conn.closeSocket(listener);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_TRUE(data.finish()) << data.error();
    ASSERT_EQ(ctrl.lines().size(), 3u);
    EXPECT_EQ(ctrl.lines()[2], "EPRT |2|::1|" + std::to_string(p) + "|");
    // The log was not cleared in this test, so this covers both passive attempts. "EPSV" does not
    // contain "PASV" and cannot be counted by mistake.
    EXPECT_EQ(ui.mentionCount("PASV"), 0) << ui.joined();
    conn.closeControlSocket();
}

} // namespace
} // namespace orven::test
