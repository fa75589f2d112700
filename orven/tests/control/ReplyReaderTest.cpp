/*
 * Drives the control connection's reply reader, command sender, connect and close code against
 * scripted peers on the loopback. A test queues the peer's steps, and connectTo() then starts the
 * peer, makes the new socket the control connection and clears the log, so later log checks see
 * what came after the connect. getReply and commandOn return the first digit of the final reply
 * code; a closed, cancelled or timed-out read gives 4 with code 421, and a missing socket gives 0.
 * Timers set before a blocking call fire inside it, because its wait keeps the Qt event loop
 * running.
 */
#include "support/SessionFixture.h"
#include "support/TestClock.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "platform/core/TickCount.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <QTimer>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>

using namespace orven;
using namespace std::chrono_literals;

namespace {

class ReplyReaderTest : public orven::test::SessionFixture {
protected:
    // The peer's steps are queued before this call, since start() sets the peer going. The check
    // is an EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a socket.
    Socket connectTo(peers::ScriptedPeer& peer) {
        peer.start();
        const Socket s = conn.connect("127.0.0.1", peer.port(), "tcp");
        EXPECT_NE(s, -1) << ui.joined();
        conn.setControlSocket(s);
        ui.log.clear();
        return s;
    }
};

// One row of the reply table. classes and codes must have the same length, as the test counts over
// classes and uses the same index in codes. An empty logged list leaves the log unchecked.
struct ReplyCase {
    // Becomes part of the gtest test name, so it must be unique in the table and hold no blanks or
    // punctuation.
    const char* name;
    std::function<void(peers::ScriptedPeer&)> script; // after accept()
    std::vector<int> classes;                         // of consecutive getReply calls
    std::vector<int> codes;                           // lastReplyCode after each
    std::vector<std::string> logged;                  // lines logged, in this order
};

// 2004 characters, more than the reader hands out as one line, so it comes back in several parts.
const std::string kLong = "220 " + std::string(2000, 'x');

// A reply ends at a line with a three-digit code followed by a blank; inner lines are logged and
// passed over, even with other codes or with 2x0, -12 or 999 in front. In the long-line case the
// first part already ends reply 220, and the second getReply skips the uncoded rest before it
// finds 200. The NUL case gives its length by hand, because a plain literal would stop at the NUL:
// 5 bytes for "220 a", 1 for the NUL, 3 for "b" with its line end and 7 for the last line make 16.
const ReplyCase kReplyCases[] = {
    {"ThreeLineGreetingIsOneReply",
     [](auto& p) { p.send("220-Welcome\r\nno code here\r\n220 ready\r\n"); },
     {2},
     {220},
     {"220-Welcome", "no code here", "220 ready"}},
    {"TwoRepliesInOneReceive",
     // Nothing more comes: a second receive would hang until the peer closes.
     [](auto& p) { p.send("220 one\r\n331 two\r\n").hold(); },
     {2, 3},
     {220, 331},
     {"220 one", "331 two"}},
    {"LineSplitOverManyReceives",
     [](auto& p) { p.sendSlowly("230 logged in, fine\r\n", 15ms); },
     {2},
     {230},
     {"230 logged in, fine"}},
    {"InnerLinesWithOtherCodesDoNotEndTheReply",
     [](auto& p) { p.send("214-Commands:\r\n200 inner\r\n550 inner too\r\n214 end\r\n"); },
     {2},
     {214},
     {"214-Commands:", "200 inner", "550 inner too", "214 end"}},
    {"UncodedLinesBeforeTheFirstCodedLine",
     [](auto& p) { p.send("hello\r\n  there\r\n331 password\r\n"); },
     {3},
     {331},
     {"hello", "  there", "331 password"}},
    {"TrailingBlanksAndCarriageReturnsRemoved",
     [](auto& p) { p.send("250 done \t \r\r\n"); },
     {2},
     {250},
     {"250 done"}},
    {"LongLineComesInParts",
     [](auto& p) { p.send(kLong + "\r\n200 next\r\n"); },
     {2, 2},
     {220, 200},
     {}},
    {"NulEndsALine",
     [](auto& p) { p.send(std::string("220 a\0b\r\n331 x\r\n", 16)); },
     {2, 3},
     {220, 331},
     {"220 a", "b", "331 x"}},
    {"NonNumericCodesContinue",
     [](auto& p) { p.send("2x0 odd\r\n-12 neg\r\n999 big\r\n150 go\r\n"); },
     {1},
     {150},
     {"2x0 odd", "-12 neg", "999 big", "150 go"}},
    {"ServerClosesMidReply",
     [](auto& p) { p.send("220-first\r\n").close(); },
     {4},
     {421},
     {"220-first"}},
};

class ReplyTable : public ReplyReaderTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTable, Reads) {
    const ReplyCase& c = GetParam();
    peers::ScriptedPeer peer;
    peer.accept();
    // The script adds its steps behind accept() and must do so before connectTo() starts the peer.
    c.script(peer);
    const Socket s = connectTo(peer);
    for (std::size_t i = 0; i < c.classes.size(); ++i) {
        conn.clearReplyCode(); // as doCommand does before each command
        EXPECT_EQ(conn.getReply(s), c.classes[i]) << "reply " << i << "\n" << ui.joined();
        EXPECT_EQ(conn.lastReplyCode(), c.codes[i]) << "reply " << i;
    }
    auto at = ui.log.begin();
    for (const std::string& line : c.logged) {
        // The search goes on from the last hit, so the expected lines must appear in this order
        // while other log lines may stand between them.
        at = std::find(at, ui.log.end(), line);
        ASSERT_NE(at, ui.log.end()) << "missing \"" << line << "\" in\n" << ui.joined();
    }
    // The busy count and the reply depth must be back at zero after each row, also after the one
    // that ends in a closed connection; a count left raised would make the next command wait.
    EXPECT_EQ(conn.busyCount(), 0);
    EXPECT_EQ(conn.replyDepth(), 0);
    EXPECT_FALSE(ui.busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyTable, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyReaderTest, LongLinePartsAndLeftover) {
    peers::ScriptedPeer peer;
    peer.accept().send(kLong + "\r\n200 next\r\n").hold();
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.readReplyLine(s), 220);
    const std::size_t first = std::strlen(conn.replyLine());
    // The bounds admit 942 to 1023 characters, so the test does not depend on the exact place of
    // the cut.
    EXPECT_GE(first, 942u);
    EXPECT_LT(first, 942u + 82u);
    std::size_t total = first;
    int code = 0;
    // A part from the middle of the long line carries no code and returns 0; the loop stops at the
    // 200 of the next line. The parts must add up to 2004 characters, the line end not counted.
    while ((code = conn.readReplyLine(s)) == 0) {
        total += std::strlen(conn.replyLine());
    }
    EXPECT_EQ(code, 200);
    EXPECT_EQ(total, kLong.size()); // nothing lost or read twice
    EXPECT_FALSE(conn.hasLeftover());
}

TEST_F(ReplyReaderTest, ClosedConnectionLeavesCancelSetAndNoBox) {
    peers::ScriptedPeer peer;
    peer.accept().close();
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_TRUE(conn.cancelRequested());
    EXPECT_TRUE(conn.lost());
    EXPECT_TRUE(ui.boxes.empty());
    for (const std::string& line : ui.log) {
        EXPECT_NE(line.rfind("rl-recv", 0), 0u) << line; // a close logs no error
    }
    // Without a socket there is nothing to read, and the result is 0 rather than the 4 of a lost
    // connection.
    EXPECT_EQ(conn.getReply(-1), 0);
}

// A time-out leaves two log lines, one from the timer and one from the receive it broke off. A
// cancel by the user leaves the second alone, which is how the log tells the two apart.
TEST_F(ReplyReaderTest, TimeOutGives421WithItsLogLines) {
    orven::test::TestClock clock;
    currentProfile().timeout = 5; // one tick
    peers::ScriptedPeer peer;
    peer.accept().hold();
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_EQ(conn.lastReplyCode(), 421);
    EXPECT_TRUE(ui.logged("Timer cancelled blocking call")) << ui.joined();
    EXPECT_TRUE(ui.logged("rl-recv: Blocking call cancelled")) << ui.joined();
    EXPECT_TRUE(conn.cancelRequested());
    EXPECT_TRUE(conn.lost()); // a time-out is a broken connection
}

// With 4 the countdown has no tick to run down, so no time-out comes at all. The reply is held
// back for 600 ms, thirty times the 20 ms given to the clock, and must still be read as a normal
// 220.
TEST_F(ReplyReaderTest, TimeOutBelowFiveSecondsNeverCancels) {
    orven::test::TestClock clock(20ms);
    currentProfile().timeout = 4; // countdown starts at 0
    peers::ScriptedPeer peer;
    peer.accept().wait(600ms).send("220 late but fine\r\n");
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.getReply(s), 2);
    EXPECT_FALSE(ui.logged("Timer cancelled blocking call"));
}

TEST_F(ReplyReaderTest, CancelGives421) {
    peers::ScriptedPeer peer;
    peer.accept().hold();
    const Socket s = connectTo(peer);
    // getReply blocks this same thread, so the timer can fire only from the event loop that runs
    // inside its wait.
    QTimer::singleShot(100, [this] { conn.cancel(); });
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_EQ(conn.lastReplyCode(), 421);
    EXPECT_TRUE(ui.logged("rl-recv: Blocking call cancelled")) << ui.joined();
    EXPECT_FALSE(ui.logged("Timer cancelled blocking call"));
    EXPECT_FALSE(conn.lost()); // the user's Cancel is not a loss
}

// A final 421 line from the server marks the control connection lost and
// tells the hook once; other replies, a 421 continuation line alone, and a
// 421 on a socket that is not (yet) the control connection do not.
TEST_F(ReplyReaderTest, ServerClosingReplyMarksTheConnectionLost) {
    // control says whether the socket is made the control connection before the read; lost is the
    // expected state afterwards, and the hook must then have run once, otherwise not at all.
    struct Case {
        const char* replies;
        bool control;
        bool lost;
    } cases[] = {
        {"200 fine\r\n", true, false},
        {"220-first line\r\n421-going\r\n220 stays\r\n", true, false},
        {"421 Timeout.\r\n", true, true},
        {"421 Too many connections\r\n", false, false},
    };
    for (const Case& c : cases) {
        int told = 0;
        controlHooks().connectionLost = [&](FtpSession& f) {
            EXPECT_EQ(&f, &conn);
            ++told;
        };
        peers::ScriptedPeer peer;
        peer.accept().send(c.replies).hold();
        // connectTo() is not used here, because it would make the socket the control connection in
        // every case.
        peer.start();
        const Socket s = conn.connect("127.0.0.1", peer.port(), "tcp");
        ASSERT_NE(s, -1);
        conn.setControlSocket(c.control ? s : -1);
        conn.getReply(s);
        EXPECT_EQ(conn.lost(), c.lost) << c.replies;
        EXPECT_EQ(told, c.lost ? 1 : 0) << c.replies;
        conn.close(FtpSession::Close::NoQuit);
        // conn does not hold this socket as its control socket, so close() cannot reach it and the
        // test closes it by hand.
        if (!c.control) {
            conn.closeSocket(s);
        }
        EXPECT_FALSE(conn.lost());
        // The hook refers to told, which ends with this pass of the loop, so it must not stay
        // installed.
        controlHooks().connectionLost = nullptr;
    }
}

// Lines that keep coming must not put the time-out off. The peer sends continuation lines for up
// to 30 s, and the read has to end within 25 s, so a pass shows that the timer ended it and not
// the peer running dry.
TEST_F(ReplyReaderTest, EndlessLinesEndAtTheTimeOut) {
    orven::test::TestClock clock;
    currentProfile().timeout = 5; // one tick
    peers::ScriptedPeer peer;
    peer.accept().run([](int fd) {
        const std::string line = "220-and more\r\n";
        const auto until = std::chrono::steady_clock::now() + 30s;
        // MSG_NOSIGNAL turns a send on a closed connection into an error result; without it
        // SIGPIPE would end the whole test process.
        while (std::chrono::steady_clock::now() < until &&
               ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) {
            std::this_thread::sleep_for(1ms);
        }
    });
    const Socket s = connectTo(peer);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
    EXPECT_TRUE(ui.logged("Timer cancelled blocking call"));
    // Closing here makes the peer's next send fail and so ends its loop early. The peer is a local
    // and is destroyed before the fixture's conn, so it cannot count on the fixture to close the
    // socket first.
    conn.closeControlSocket();
}

// 1,048,576 bytes with no line end and no code: the reader has to get through them all and then
// report the close as 421, without taking any part for a reply.
TEST_F(ReplyReaderTest, MegabyteWithoutNewline) {
    peers::ScriptedPeer peer;
    peer.accept().send(std::string(1 << 20, 'x')).close();
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_EQ(conn.lastReplyCode(), 421);
}

// The peer's expect steps fix the bytes sent, the log checks what the user sees. Trailing blanks
// are cut from the command sent but stay in the log, PASS is masked while ACCT is not, and a
// command of 400 characters goes out as its first 289 plus the line end.
TEST_F(ReplyReaderTest, DoCommandSendsAndMasksPasswords) {
    peers::ScriptedPeer peer;
    peer.accept()
        .expect("PASS secret\r\n")
        .send("230 ok\r\n")
        .expect("ACCT acc\r\n")
        .send("202 not needed\r\n")
        .expect("USER joe\r\n")
        .send("331 pass\r\n")
        .expect(std::string(289, 'L') + "\r\n")
        .send("500 what\r\n");
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.commandOn(s, "PASS %s", "secret"), 2);
    EXPECT_EQ(conn.commandOn(s, "ACCT %s", "acc"), 2);
    EXPECT_EQ(conn.commandOn(s, "USER %s  \t", "joe"), 3);
    EXPECT_EQ(conn.commandOn(s, "%s", std::string(400, 'L').c_str()), 5);
    EXPECT_EQ(conn.lastReplyCode(), 500);
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_TRUE(ui.logged("PASS xxxxxx"));
    EXPECT_EQ(ui.joined().find("secret"), std::string::npos);
    EXPECT_TRUE(ui.logged("ACCT acc"));
    EXPECT_TRUE(ui.logged("USER joe  \t"));

    ui.log.clear();
    // Without a socket the command is still logged, then refused with 0. Closing socket -1 does
    // nothing and logs nothing.
    EXPECT_EQ(conn.commandOn(-1, "NOOP"), 0);
    EXPECT_EQ(ui.log, (std::vector<std::string>{"NOOP", "Not connected"}));
    ui.log.clear();
    EXPECT_EQ(conn.closeSocket(-1), -1);
    EXPECT_TRUE(ui.log.empty());
}

// A line break in an argument would let the server see a second command. The peer proves that
// nothing was sent, since the first bytes it gets must be the NOOP that follows the two refused
// commands.
TEST_F(ReplyReaderTest, ALineBreakInAnArgumentSendsNothing) {
    peers::ScriptedPeer peer;
    peer.accept().expect("NOOP\r\n").send("200 ok\r\n").expectClosed();
    const Socket s = connectTo(peer);
    EXPECT_EQ(conn.commandOn(s, "CWD %s", "pub\r\nDELE important"), 0);
    EXPECT_EQ(conn.commandOn(s, "PASS %s", "se\ncret"), 0);
    EXPECT_EQ(conn.commandOn(s, "NOOP"), 2);
    conn.closeControlSocket();
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_TRUE(ui.logged("CWD refused: the command contains a line break"));
    EXPECT_TRUE(ui.logged("PASS refused: the command contains a line break"));
    // The log names just the verb of a refused command. The search is for the half after the
    // break, as "se" also occurs in "refused" and would match there.
    EXPECT_EQ(ui.joined().find("cret"), std::string::npos);
    EXPECT_EQ(ui.joined().find("DELE"), std::string::npos);
}

TEST_F(ReplyReaderTest, ConnectHostLogLines) {
    peers::ScriptedPeer peer;
    peer.accept();
    peer.start();
    const Socket s = conn.connect("127.0.0.1", peer.port(), "tcp");
    ASSERT_NE(s, -1);
    EXPECT_EQ(ui.log, (std::vector<std::string>{"- -", "connecting to 127.0.0.1 ...",
                                                "Connected to 127.0.0.1 port " +
                                                    std::to_string(peer.port())}));
    // closeSocket returns -1 after a normal close as well, so its result can be stored straight in
    // the variable that held the socket.
    EXPECT_EQ(conn.closeSocket(s), -1);
    EXPECT_TRUE(ui.logged("[" + std::to_string(s) + "] Socket closed."));

    const peers::RefusingPort refusing;
    const std::uint16_t dead = refusing.port();
    ui.log.clear();
    EXPECT_EQ(conn.connect("localhost", dead, "tcp"), -1);
    EXPECT_TRUE(ui.logged("can't connect to localhost - connection refused")) << ui.joined();
    ui.log.clear();
    // The protocol is looked up before any connect, so the message names the protocol although the
    // port refuses connections too.
    EXPECT_EQ(conn.connect("127.0.0.1", dead, "bogus"), -1);
    EXPECT_TRUE(ui.logged("can't get \"bogus\" protocol entry"));
    ui.log.clear();
    // The top-level name "invalid" is reserved and does not resolve, so the lookup fails on any
    // network.
    EXPECT_EQ(conn.connect("no-such-host.invalid", dead, "tcp"), -1);
    EXPECT_TRUE(ui.logged("can't get \"no-such-host.invalid\" host entry")) << ui.joined();
}

TEST_F(ReplyReaderTest, CommandWaitsWhileBusy) {
    peers::ScriptedPeer peer;
    peer.accept().expect("NOOP\r\n").send("200 ok\r\n");
    const Socket s = connectTo(peer);
    // While the count is raised, commandOn yields to the event loop instead of sending; the timer
    // lowers the count after 100 ms and the command then goes out. In the second half a cancel
    // during that wait drops the command with -1, and the count is lowered by hand to balance the
    // raise.
    conn.raiseBusy(); // another operation runs
    QTimer::singleShot(100, [this] { conn.lowerBusy(); });
    EXPECT_EQ(conn.commandOn(s, "NOOP"), 2);
    EXPECT_TRUE(ui.logged("[x] cmd in progress, yielding"));
    EXPECT_TRUE(peer.finish()) << peer.error();

    conn.raiseBusy();
    QTimer::singleShot(100, [this] { conn.cancel(); });
    EXPECT_EQ(conn.sendCommandLine(s, "NOOP"), -1); // dropped, nothing sent
    conn.lowerBusy();
}

TEST_F(ReplyReaderTest, ClosingTheSocketUnderAWaitingReply) {
    peers::ScriptedPeer peer;
    peer.accept().hold();
    const Socket s = connectTo(peer);
    // Starts as the open socket, so the -1 checked below can only come from the timer having run
    // during the wait.
    Socket closed = s;
    QTimer::singleShot(100, [&] { closed = conn.closeSocket(s); });
    EXPECT_EQ(conn.getReply(s), 4);
    EXPECT_EQ(closed, -1);
    EXPECT_TRUE(ui.logged("[" + std::to_string(s) + "] Cancelled blocking call")) << ui.joined();
    EXPECT_TRUE(ui.logged("[" + std::to_string(s) + "] Socket closed."));
    // The number s no longer names an open socket and the system may give it out again, so conn
    // must not go on holding it.
    conn.setControlSocket(-1);
}

TEST_F(ReplyReaderTest, CloseConnectionClosesEverySocketOnce) {
    peers::ScriptedPeer peer;
    peer.accept().expect("QUIT\r\n").send("221 bye\r\n");
    const Socket s = connectTo(peer);
    conn.setState(SessionState::Connected, true);
    conn.setDataSocket(platform::createSocket());
    conn.setListenSocket(platform::createSocket());
    int closedHooks = 0;
    controlHooks().connectionClosed = [&](FtpSession&) { ++closedHooks; };
    conn.setState(SessionState::Closing, true); // a close already runs: nothing happens
    // closeConnection returns true when a close is already under way and then touches nothing;
    // false means that it ran to its end. The hook count of 0 and later 1 tells the two calls
    // apart.
    EXPECT_TRUE(closeConnection(conn));
    EXPECT_EQ(closedHooks, 0);
    conn.setState(SessionState::Closing, false);
    EXPECT_FALSE(closeConnection(conn));
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_EQ(conn.ctrlSocket(), -1);
    EXPECT_EQ(conn.dataSocket(), -1);
    EXPECT_EQ(conn.listenSocket(), -1);
    EXPECT_EQ(closedHooks, 1);
    EXPECT_EQ(ui.count("[" + std::to_string(s) + "] Socket closed."), 1);
}

// A number outside the table gives "error" and the number itself. With a null operation name
// logSocketError writes the text alone, without a name and colon in front.
TEST(WinsockErrorText, TableAndUnknownNumbers) {
    EXPECT_EQ(winsockErrorText(10004), "Blocking call cancelled");
    EXPECT_EQ(winsockErrorText(10061), "connection refused");
    EXPECT_EQ(winsockErrorText(11002), "Host not found or server failure");
    EXPECT_EQ(winsockErrorText(11004), "Valid name, no data record for type");
    EXPECT_EQ(winsockErrorText(12345), "error 12345");
    orven::test::ScriptedUi ui;
    logSocketError("send", 10054);
    logSocketError(nullptr, 10060);
    EXPECT_EQ(ui.log, (std::vector<std::string>{"send: connection reset", "connection timed out"}));
}

} // namespace
