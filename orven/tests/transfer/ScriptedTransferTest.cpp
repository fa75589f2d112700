// Data connections and transfers against a scripted server: the exact
// commands the client sends and what it makes of the replies.

#include "TransferTestSupport.h"
#include "support/Exchange.h"
#include "support/TestClock.h"

#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "profiles/SessionProfile.h"
#include "transfer/DataConnection.h"
#include "transfer/FileActions.h"
#include "transfer/Transfers.h"

#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sys/mount.h>

namespace orven::test {
namespace {

using peers::ScriptedPeer;
using namespace std::chrono_literals;

// Plays the server's half of an FTP dialogue from a script while the client's own transfer
// functions run on conn, then checks the returned reply class, the local files, the log and the
// dialogs. A test first sets the shared profile and options, then queues the control steps (on an
// Exchange or a bare ScriptedPeer) and, where data flows, the steps of a second ScriptedPeer. The
// scripts are complete before the peers start, and a passive data peer is started before the
// client connects, because the PASV reply already names its port. The closing close() and finish()
// calls check that the dialogue went as scripted, so a command too many or too few matters as much
// as a wrong result.
class ScriptedTransferTest : public TransferFixture {};

TEST_F(ScriptedTransferTest, PasvRepliesAsTable) {
    ScriptedPeer data;
    const std::uint16_t p = data.port();
    // PASV carries the port as two decimal bytes, high byte first: port 50000 becomes "195" and
    // "80", since 195 * 256 + 80 = 50000.
    const std::string hi = std::to_string(p >> 8), lo = std::to_string(p & 0xFF);
    struct Case {
        std::string reply; // to PASV (an XPSV exchange follows a 500)
        bool connects;
        // A null text skips the log check for that row, and so does one that starts with '['.
        const char* logLine;
    };
    // Row order matters: the script below is queued from this table and the client later walks the
    // same table, so the n-th PASV gets the n-th reply.
    const Case cases[] = {
        {"227 Entering Passive Mode (127,0,0,1," + hi + "," + lo + ").", true,
         "[5] connect to 127.0.0.1 port"},
        {"227 Entering Passive Mode 127,0,0,1," + hi + "," + lo, true, "connecting to 127.0.0.1"},
        // Only the low 8 bits of the fifth number count.
        {"227 ok (127,0,0,1," + std::to_string((p >> 8) + 256) + "," + lo + ")", true,
         "connecting to 127.0.0.1"},
        // A foreign address is replaced by the control peer's.
        {"227 ok (10,9,8,7," + hi + "," + lo + ")", true,
         "server named 10.9.8.7 for the data connection; using 127.0.0.1"},
        {"227 ok (127,0,0,1," + hi + ")", false, "bad address in 127,0,0,1,"},
        {"227 nothing to see", false, "unable to parse info 227 nothing to see"},
        {"502 not here", false, nullptr},
        {"500 PASV not understood", true, "connecting to 127.0.0.1"},
    };
    Exchange ctrl(conn);
    int connecting = 0;
    for (const auto& c : cases) {
        ctrl.server().expectLine("PASV").send(c.reply + "\r\n");
        // Only the 500 row gets a second exchange, and its XPSV reply names the real port, so that
        // row connects. The 502 row has none: the client must give up without trying XPSV.
        if (c.reply.compare(0, 3, "500") == 0) {
            ctrl.server().expectLine("XPSV").send(pasvReply(p));
        }
        // The bool counts as 0 or 1; five of the eight rows connect.
        connecting += c.connects;
    }
    // One accept for each row that connects. The failing rows get none, as they must not reach the
    // data port at all.
    for (int i = 0; i < connecting; ++i) {
        data.accept();
    }
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Several rows expect the same text, so the log is emptied to keep an earlier row's line
        // from satisfying this one.
        ui.log.clear();
        const Socket s = pasvConnect(conn);
        if (c.connects) {
            ASSERT_NE(s, -1) << ui.joined();
            std::uint32_t address = 0;
            std::uint16_t port = 0;
            ASSERT_TRUE(platform::getPeerName(s, &address, &port));
            EXPECT_EQ(address, 0x7F000001u);
            EXPECT_EQ(port, p);
            // pasvConnect hands the socket to its caller, so each one is closed here before the
            // next row.
            conn.closeSocket(s);
        } else {
            EXPECT_EQ(s, -1);
        }
        if (c.logLine && c.logLine[0] != '[') {
            EXPECT_TRUE(ui.mentions(c.logLine)) << ui.joined();
        }
    }
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
}

TEST_F(ScriptedTransferTest, PortAddressChoice) {
    EXPECT_EQ(choosePortAddress(0x7F000001, 0), 0x7F000001u);
    // A control address starting with a 0 byte gives way to the listener's.
    EXPECT_EQ(choosePortAddress(0x00000005, 0xC0A80001), 0xC0A80001u);
}

// A refused PORT does not stop the client: the script still expects the RETR, and it is the 425 to
// that command that ends the attempt with 0.
TEST_F(ScriptedTransferTest, RefusedPortThenRefusedCommandClosesListener) {
    Exchange ctrl(conn);
    ctrl.server()
        .run([](int fd) { answerPort(fd, "500 Illegal PORT command.\r\n"); })
        .expectLine("RETR file.bin")
        .send("425 Use PORT or PASV first.\r\n");
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR file.bin", path("file.bin"), 'I'), 0);
    // The listener was opened before PORT was sent, so the failure path has to close it; otherwise
    // each refused transfer would leave a listening socket behind.
    EXPECT_EQ(conn.listenSocket(), -1);
    EXPECT_TRUE(ui.mentions("port cmd failed.")) << ui.joined();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, ActiveDownloadRefusesForeignPeer) {
    Exchange ctrl(conn);
    // Filled in by the step that answers PORT and read by the later step that dials the client, so
    // it must outlive both lambdas.
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> foreignClosed{false};
    // The foreign peer has to be finished with before the real one dials in. That order shows that
    // a refused connection does not use up the listener: the client goes on accepting until the
    // right address comes.
    ctrl.server()
        .run([&](int fd) { port = answerPort(fd); })
        .expectLine("RETR hello.txt")
        .send("150 Opening BINARY mode data connection for hello.txt (11 bytes).\r\n")
        .run([&](int) {
            // Someone else reaches the listener first: it must be turned away.
            const int foreign = connectFrom("127.0.0.2", port);
            // If the connect itself failed, the && skips the wait and the flag stays false, so the
            // check after the transfer fails instead of passing for the wrong reason.
            foreignClosed = foreign >= 0 && waitClosed(foreign);
            ::close(foreign);
            const int server = connectFrom("127.0.0.1", port);
            sendAllFd(server, "hello world");
            ::close(server);
        })
        .send("226 Transfer complete.\r\n");
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR hello.txt", path("hello.txt"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(foreignClosed);
    EXPECT_EQ(readFile("hello.txt"), "hello world");
    EXPECT_TRUE(ui.mentions("refused data connection from 127.0.0.2")) << ui.joined();
    EXPECT_TRUE(ui.mentions("accept from 127.0.0.1")) << ui.joined();
    EXPECT_TRUE(ui.mentions("Received 11 bytes in")) << ui.joined();
    ASSERT_EQ(view.expectedSizes.size(), 1u);
    // The 11 comes from "(11 bytes)" in the 150 reply and is also the length of "hello world", so
    // announced and received sizes agree.
    EXPECT_EQ(view.expectedSizes[0], 11u);
    EXPECT_EQ(conn.listenSocket(), -1);
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, ServerThatNeverConnectsTimesOut) {
    TestClock clock;
    // The timeout is what ends this test: the script answers PORT and RETR but never dials the
    // listener, so the client is left waiting in accept.
    currentProfile().timeout = 10; // two ticks
    Exchange ctrl(conn);
    ctrl.server()
        .run([](int fd) { answerPort(fd); })
        .expectLine("RETR late.bin")
        .send("150 Opening BINARY mode data connection.\r\n");
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // The result is 0 although a 150 did arrive: without a data connection there is no completion
    // reply to report.
    EXPECT_EQ(receiveFile(conn, "RETR late.bin", path("late.bin"), 'I'), 0);
    EXPECT_TRUE(ui.mentions("Timer cancelled blocking call")) << ui.joined();
    // Two log lines are expected for one timeout, one from the timer that cancels and one from the
    // accept that was cancelled.
    EXPECT_TRUE(ui.mentions("accept: Blocking call cancelled")) << ui.joined();
    EXPECT_EQ(conn.listenSocket(), -1);
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, StouFallsBackToStor) {
    // With this option the client sends the caller's STOR as STOU. The caller still passes "STOR
    // up.txt", which is also what the fallback sends.
    sessionOptions().stou = 1;
    currentProfile().passiveMode = true;
    writeFile("up.txt", "upload body");
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().readAll();
    // There is one PASV and one accept for both commands: after the 500 to STOU the client sends
    // STOR with the same name over the data connection it already has. Waiting for data.finish()
    // before the 226 makes sure that the whole upload was read when the client is told it is
    // complete.
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("STOU up.txt")
        .send("500 Unknown command.\r\n")
        .expectLine("STOR up.txt")
        .send("150 Ok to send data.\r\n")
        .run([&](int) { data.finish(); })
        .send("226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(sendFile(conn, "STOR up.txt", path("up.txt"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(ctrl.close());
    EXPECT_EQ(data.received(), "upload body");
    EXPECT_TRUE(ui.mentions("Transmitted 11 bytes in")) << ui.joined();
    // One entry despite two commands: the fallback does not announce the file a second time. The
    // size comes from the local file, "upload body" being 11 bytes.
    ASSERT_EQ(view.opened.size(), 1u);
    EXPECT_EQ(view.opened[0], "Sending BINARY file " + path("up.txt") + " (11 bytes)");
}

TEST_F(ScriptedTransferTest, QuotedRetryForMvsHostsInActiveModeOnly) {
    // With this host type, a RETR refused in active mode is sent once more with the name in single
    // quotes. Both halves of the test use the setting; only the connection mode changes between
    // them.
    currentProfile().hostType = 6024;
    {
        Exchange ctrl(conn);
        // PORT is answered once, so the quoted retry has to reuse the listener of the first
        // attempt. The second 550 ends the matter: there is no third try.
        ctrl.server()
            .run([](int fd) { answerPort(fd); })
            .expectLine("RETR USER.DATA")
            .send("550 Not found.\r\n")
            .expectLine("RETR 'USER.DATA'")
            .send("550 Still not found.\r\n");
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        EXPECT_EQ(receiveFile(conn, "RETR USER.DATA", path("d"), 'I'), 0);
        EXPECT_TRUE(ctrl.close());
    }
    {
        currentProfile().passiveMode = true;
        Exchange ctrl(conn);
        ScriptedPeer data;
        // The client connects before it sends RETR, so after the 550 it holds an unused data
        // connection. expectClosed() checks that it lets go of it.
        data.accept().expectClosed();
        // The second reply stays unread: a refused RETR in passive mode
        // returns at once.
        ctrl.server()
            .expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine("RETR USER.DATA")
            .send("550 Not found.\r\n")
            .send("226 left for the caller\r\n");
        data.start();
        ASSERT_NE(ctrl.connect(), -1) << ui.joined();
        EXPECT_EQ(receiveFile(conn, "RETR USER.DATA", path("d"), 'I'), 0);
        EXPECT_EQ(conn.dataSocket(), -1);
        // The 226 is still waiting on the control connection, so reading one reply here returns
        // class 2. Had receiveFile read on after the 550, this line would find nothing of its own.
        EXPECT_EQ(conn.getReply(ctrl.control()), 2);
        EXPECT_STREQ(conn.replyLine(), "226 left for the caller");
        EXPECT_TRUE(ctrl.close());
        EXPECT_TRUE(data.finish()) << data.error();
    }
}

TEST_F(ScriptedTransferTest, TypeSentOnceAndKeptAcrossConnections) {
    conn.setLastTypeSent(0); // nothing sent yet on this run: the server starts in ASCII
    currentProfile().passiveMode = true;
    ScriptedPeer data;
    // One data peer serves all three downloads, over both control connections, in this order;
    // pasvReply(data.port()) therefore names the same port each time.
    data.accept()
        .send("first")
        .close()
        .accept()
        .send("second")
        .close()
        .accept()
        .send("third")
        .close();
    // There is no TYPE step in here, so a download that sent TYPE again would run into the wrong
    // expected line.
    auto download = [&](ScriptedPeer& ctrl, const char* name) {
        ctrl.expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine(std::string("RETR ") + name)
            .send("150 Opening BINARY mode data connection.\r\n")
            .send("226 Transfer complete.\r\n");
    };
    Exchange first(conn);
    // The only TYPE in the whole test. It is queued before the first download because the client
    // has to send it ahead of PASV.
    first.server().expectLine("TYPE I").send("200 Switching to Binary mode.\r\n");
    download(first.server(), "a");
    download(first.server(), "b");
    data.start();
    ASSERT_NE(first.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR a", path("a"), 'I'), 2) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR b", path("b"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(first.close());

    Exchange second(conn);
    // No TYPE is queued for the new control connection either: the remembered type belongs to conn
    // and outlives the first control socket.
    download(second.server(), "c");
    ASSERT_NE(second.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR c", path("c"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(second.close());
    EXPECT_TRUE(data.finish()) << data.error();
    // Joining the three files checks each one's contents and that no body ended up under another
    // name.
    EXPECT_EQ(readFile("a") + readFile("b") + readFile("c"), "firstsecondthird");
}

TEST_F(ScriptedTransferTest, AutomaticModeChoosesAsciiForListedExtension) {
    // In automatic mode the file name decides and the mode argument is overruled. Both calls below
    // pass the opposite of what they get: 'I' becomes 'A' for notes.TXT, and 'A' becomes 'I' for
    // picture.gif.
    sessionOptions().amode = 1;
    currentProfile().passiveMode = true;
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send("text\n").close().accept().send("GIF89a").close();
    // The type changes between the files, so each gets its own TYPE before its PASV. The 150 and
    // 226 go out in one send, so the client must take one reply at a time and keep the rest for
    // after the data.
    ctrl.server()
        .expectLine("TYPE A")
        .send("200 Switching to ASCII mode.\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR notes.TXT")
        .send("150 Opening ASCII mode data connection.\r\n226 Transfer complete.\r\n")
        .expectLine("TYPE I")
        .send("200 Switching to Binary mode.\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR picture.gif")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // The upper-case extension is deliberate input: the match has to ignore case.
    EXPECT_EQ(receiveFile(conn, "RETR notes.TXT", path("notes.txt"), 'I'), 2);
    EXPECT_EQ(conn.transferMode(), 'A');
    EXPECT_EQ(receiveFile(conn, "RETR picture.gif", path("picture.gif"), 'A'), 2);
    EXPECT_EQ(conn.transferMode(), 'I');
    EXPECT_EQ(view.modes, (std::vector<char>{'A', 'I'}));
    EXPECT_EQ(readFile("notes.txt"), "text\n"); // ASCII mode changes no byte
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
}

TEST_F(ScriptedTransferTest, LineBreakInNameSendsNothing) {
    writeFile("keep", "old contents");
    // This exchange is given no steps, as no command may reach the server from any of the three
    // calls.
    Exchange ctrl(conn);
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // Sent as it stands, the part after the line break would arrive as a second FTP command, here
    // a DELE. The three calls cover CR LF, a bare LF and the entry through getOneFile.
    EXPECT_EQ(receiveFile(conn, "RETR x\r\nDELE y", path("keep"), 'I'), 0);
    EXPECT_EQ(sendFile(conn, "STOR a\nDELE b", path("keep"), 'I'), 0);
    EXPECT_EQ(getOneFile(conn, "evil\r\nDELE important", 1, 1), 0);
    EXPECT_EQ(readFile("keep"), "old contents"); // not even probed
    EXPECT_EQ(ui.mentionCount("refused: the name contains a line break"), 3) << ui.joined();
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, NothingOrTooLittleDeliveredIsNotComplete) {
    currentProfile().passiveMode = true;
    Exchange ctrl(conn);
    ScriptedPeer data;
    // The first connection delivers nothing of 100 announced bytes, the second 400 of 1000. The
    // server reports 226 for both, so only the client's own count can tell that something is
    // missing.
    data.accept().close().accept().send(std::string(400, 'x')).close();
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR empty")
        .send("150 Opening BINARY mode data connection for empty (100 bytes).\r\n")
        .send("226 Transfer complete.\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR short")
        .send("150 Opening BINARY mode data connection for short (1000 bytes).\r\n")
        .send("226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // The 226 would give class 2; the shortfall turns it into 4, so callers that look only at the
    // class see a failure.
    EXPECT_EQ(receiveFile(conn, "RETR empty", path("empty"), 'I'), 4);
    EXPECT_FALSE(std::filesystem::exists(path("empty")));
    EXPECT_FALSE(std::filesystem::exists(path("empty.part"))); // nothing to keep
    // The overload that takes a request returns the whole outcome. That is the way to see the
    // server's real reply code, 226, next to the class 4 the client made of it.
    const TransferOutcome shortOne =
        receiveFile(conn, transferRequest("RETR short", path("short"), 'I'));
    EXPECT_EQ(shortOne.replyClass, 4);
    EXPECT_FALSE(shortOne.dataComplete);
    EXPECT_EQ(shortOne.bytes, 400);
    EXPECT_EQ(shortOne.replyCode, 226);
    EXPECT_FALSE(std::filesystem::exists(path("short")));
    EXPECT_EQ(readFile("short.part"), std::string(400, 'x')); // kept as received
    EXPECT_EQ(shortOne.partialPath, path("short.part"));
    EXPECT_TRUE(ui.mentions("received 400 of 1000 bytes announced")) << ui.joined();
    // Once for each download: the empty one is reported too, although it leaves no file.
    EXPECT_EQ(ui.mentionCount("the file was not transferred completely"), 2);
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
}

// The server breaks off a download (its process killed): the old local
// copy stays, what came is kept beside it, and nothing says "succeeded".
TEST_F(ScriptedTransferTest, BrokenDownloadKeepsTheOldCopy) {
    currentProfile().passiveMode = true;
    writeFile("big.bin", "the old copy");
    // This takes the first partial name, so the broken downloads below must move on to .part1 and
    // .part2 and not overwrite what an earlier try left.
    writeFile("big.bin.part", "a partial file of an earlier try");
    writeFile("ok.bin", "replaced when whole");
    ScriptedPeer ctrl, data;
    data.accept()
        .send(std::string(400, 'a'))
        .close()
        .accept()
        .send(std::string(300, 'b'))
        .close()
        .accept()
        .send("new body")
        .close();
    // Three downloads in a row: one that falls short of its announced size and ends in a 500, one
    // without a size that ends in a 426, and one that is whole. The FEAT comes from the getOneFile
    // path; tests that call receiveFile directly do not script it.
    ctrl.accept()
        .expectLine("FEAT")
        .send("500 FEAT not understood\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR big.bin")
        .send("150 Opening BINARY mode data connection for big.bin (1000 bytes).\r\n")
        .send("500 OOPS: child died\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR big.bin")
        .send("150 Opening BINARY mode data connection.\r\n")
        .send("426 Failure writing network stream.\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR ok.bin")
        .send("150 Opening BINARY mode data connection for ok.bin (8 bytes).\r\n")
        .send("226 Transfer complete.\r\n")
        .expectClosed();
    ctrl.start();
    data.start();
    connectTo(ctrl.port());
    sessionOptions().prompt = 0;
    // The user agrees to the replacement, and the old copy must still survive: consent counts only
    // once the new file is complete.
    ui.boxAnswers = {IDYES};
    // 5 is the class of the 500. A failing completion reply keeps its own class, unlike a 226 with
    // bytes missing, which is turned into 4.
    EXPECT_EQ(getOneFile(conn, "big.bin", 1, 2), 5) << ui.joined();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], "big.bin already exists.\nReplace it with big.bin?");
    EXPECT_EQ(readFile("big.bin"), "the old copy");
    EXPECT_EQ(readFile("big.bin.part"), "a partial file of an earlier try");
    EXPECT_EQ(readFile("big.bin.part1"), std::string(400, 'a'));
    EXPECT_TRUE(ui.mentions("received 400 of 1000 bytes announced")) << ui.joined();
    EXPECT_TRUE(ui.mentions("incomplete download kept as big.bin.part1")) << ui.joined();
    // Without an announced size only the completion reply tells.
    EXPECT_EQ(receiveFile(conn, "RETR big.bin", path("big.bin"), 'I'), 4);
    EXPECT_EQ(readFile("big.bin"), "the old copy");
    // By now both .part and .part1 exist, so the second failure goes to .part2.
    EXPECT_EQ(readFile("big.bin.part2"), std::string(300, 'b'));
    EXPECT_EQ(ui.mentionCount("transfer failed"), 2) << ui.joined();
    // Has to be checked before the download of ok.bin, which logs the first success.
    EXPECT_EQ(ui.mentionCount("transfer succeeded"), 0) << ui.joined();
    // The statistics line follows the completion reply.
    const auto& lines = ui.log;
    // The search for the statistics line starts at this reply, so a line logged before it would
    // not count.
    const auto oops = std::find(lines.begin(), lines.end(), "500 OOPS: child died");
    ASSERT_NE(oops, lines.end()) << ui.joined();
    EXPECT_NE(std::find_if(oops, lines.end(),
                           [](const std::string& l) {
                               // rfind with position 0 can match only at the start, which makes it
                               // a "starts with" test.
                               return l.rfind("Received 400 bytes in", 0) == 0 &&
                                      l.find("transfer failed") != std::string::npos;
                           }),
              lines.end())
        << ui.joined();

    // All 8 announced bytes came and the reply is 226, so the new file takes the old one's place
    // and no .part remains.
    EXPECT_EQ(receiveFile(conn, "RETR ok.bin", path("ok.bin"), 'I'), 2) << ui.joined();
    EXPECT_EQ(readFile("ok.bin"), "new body");
    EXPECT_FALSE(std::filesystem::exists(path("ok.bin.part")));
    EXPECT_EQ(ui.mentionCount("transfer succeeded"), 1) << ui.joined();
    conn.closeControlSocket();
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_TRUE(data.finish()) << data.error();

    // The transfer log says which one failed.
    const std::string log = readFile("orven.log");
    EXPECT_NE(log.find("<-- " + currentProfile().host + " /pub big.bin failed\n"),
              std::string::npos)
        << log;
}

// "." and ".." both stand for "aaremote": the second gets a number instead
// of replacing the first; a file that was there already is replaced only
// when the user says so.
TEST_F(ScriptedTransferTest, NamesOfOneSelectionNeverOverwriteEachOther) {
    currentProfile().passiveMode = true;
    writeFile("kept.txt", "mine");
    ScriptedPeer ctrl, data;
    data.accept().send("first").close().accept().send("second").close();
    // The size is passed in because the announced count has to match the body, 5 for "first" and 6
    // for "second"; otherwise the download would count as incomplete.
    auto download = [&](const char* name, const char* size) {
        ctrl.expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine(std::string("RETR ") + name)
            .send(std::string("150 Opening BINARY mode data connection (") + size + " bytes).\r\n")
            .send("226 Transfer complete.\r\n");
    };
    ctrl.accept().expectLine("FEAT").send("500 FEAT not understood\r\n");
    // Two downloads for three selected names: kept.txt stands between them in the selection, but
    // the user's No must keep it from costing any command. FEAT is asked once for the whole
    // selection.
    download("..", "5");
    download(".", "6");
    ctrl.expectClosed();
    ctrl.start();
    data.start();
    connectTo(ctrl.port());
    view.remoteSelection = {"..", "kept.txt", "."};
    // One answer is enough. The second "aaremote" is settled by a new number without a question,
    // because the file in its way came from this same selection.
    ui.boxAnswers = {IDNO};
    receiveSelectedFiles(conn);
    conn.closeControlSocket();
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_TRUE(data.finish()) << data.error();
    EXPECT_EQ(readFile("aaremote"), "first");
    EXPECT_EQ(readFile("aaremote-1"), "second");
    EXPECT_TRUE(
        ui.mentions("aaremote was received earlier in this selection; . goes to aaremote-1"))
        << ui.joined();
    // No: kept.txt stays and the loop goes on; Cancel (the next box) ends it.
    EXPECT_EQ(readFile("kept.txt"), "mine");
    EXPECT_TRUE(ui.mentions("kept.txt skipped: kept.txt exists")) << ui.joined();
    ASSERT_EQ(ui.boxes.size(), 1u) << ui.joined();
    EXPECT_EQ(ui.boxes[0], "kept.txt already exists.\nReplace it with kept.txt?");

    writeFile("later.txt", "mine too");
    view.remoteSelection = {"later.txt", "never.txt"};
    // The control connection is closed by now, and no server is needed: Cancel at the first box
    // must end the loop before a transfer starts, so never.txt is not even tried.
    ui.boxAnswers = {IDCANCEL};
    receiveSelectedFiles(conn);
    EXPECT_EQ(readFile("later.txt"), "mine too");
    EXPECT_FALSE(std::filesystem::exists(path("never.txt")));
}

TEST_F(ScriptedTransferTest, StalledDownloadEndsByCancelKeepingThePart) {
    currentProfile().passiveMode = true;
    Exchange ctrl(conn);
    ScriptedPeer data;
    // After 1000 bytes the peer sends nothing more and keeps the connection open, so the download
    // can end only from the client's side.
    data.accept().send(std::string(1000, 's')).expectClosed();
    // data.finish() waits until the client has closed the data connection, and only then does the
    // 426 go out. The reply therefore cannot be what ends the receive.
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR stalled")
        .send("150 Opening BINARY mode data connection.\r\n")
        .run([&](int) { data.finish(); })
        .send("426 Failure writing network stream.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // The user presses Cancel while the receive waits: once the 1000 bytes
    // are in, not after a fixed time that a slow start could use up.
    view.onYield = [this] {
        if (view.lastCount == 1000) {
            view.onYield = nullptr;
            QTimer::singleShot(100, [this] { transferStatusCancel(conn); });
        }
    };
    // 4 is the class of the 426. No size was announced, so that reply is what marks the 1000 bytes
    // as incomplete.
    EXPECT_EQ(receiveFile(conn, "RETR stalled", path("stalled"), 'I'), 4);
    EXPECT_EQ(readFile("stalled.part"), std::string(1000, 's'));
    EXPECT_TRUE(ui.mentions("Received 1000 bytes in")) << ui.joined();
    EXPECT_TRUE(ui.mentions("transfer failed")) << ui.joined();
    EXPECT_TRUE(ui.mentions("You MAY have to press Cancel and/or Close this connection."));
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, FloodArrivesWhole) {
    currentProfile().passiveMode = true;
    // 8 << 20 is 8388608, the size written out in the 150 reply below; change the two together, or
    // the download counts as short.
    const std::string flood = randomBytes(8 << 20, 7);
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send(flood).close();
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR flood")
        .send("150 Opening BINARY mode data connection for flood (8388608 bytes).\r\n")
        .send("226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR flood", path("flood"), 'I'), 2) << ui.joined();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 8 MiB strings on a mismatch.
    EXPECT_TRUE(readFile("flood") == flood);
    EXPECT_EQ(view.lastCount, std::int64_t(flood.size()));
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
}

// A name that fills the file system's 255 bytes still arrives: its partial
// file gets a shortened name, never the file itself. Cut names stay UTF-8.
TEST_F(ScriptedTransferTest, LongNamesHaveRoomForTheirPartialFile) {
    currentProfile().passiveMode = true;
    // 250 + 4 = 254 bytes, which fits the limit of 255, but with ".part" added it would be 259 and
    // could not be created.
    const std::string name = std::string(250, 'n') + ".bin";
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send("long").close();
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR " + name)
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR " + name, path(name), 'I'), 2) << ui.joined();
    EXPECT_EQ(readFile(name), "long");
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();

    const std::string short7 = "/d/" + std::string(7, 'a');
    // The number is left out for the first choice, so the default gives ".part" and 2 gives
    // ".part2". A short name is not cut.
    EXPECT_EQ(partialFileName(short7), short7 + ".part");
    EXPECT_EQ(partialFileName(short7, 2), short7 + ".part2");
    // 252 bytes; 249 would keep the first byte of the first é alone.
    const std::string wide = "/tmp/" + std::string(248, 'a') + "\xC3\xA9\xC3\xA9";
    // ".part1" takes 6 of the 255 bytes and leaves 249 for the name. Byte 249 is the first half of
    // the first é, so the cut moves back to 248 and the result is 254 bytes long. Only the last
    // path component counts towards the limit, not "/tmp/".
    EXPECT_EQ(partialFileName(wide, 1), "/tmp/" + std::string(248, 'a') + ".part1");
}

// No data connection and no STOR for a file that cannot be read: a STOR
// would leave the server's copy empty.
TEST_F(ScriptedTransferTest, UploadOfMissingFileSendsNothing) {
    currentProfile().passiveMode = true;
    // No steps are queued: the local file has to be opened before PASV is sent.
    Exchange ctrl(conn);
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    const TransferOutcome out =
        sendFile(conn, transferRequest("STOR gone.txt", path("gone.txt"), 'I'));
    // 0 means that no reply was involved, which sets this apart from a refusal by class 4 or 5.
    EXPECT_EQ(out.replyClass, 0);
    // The 2 is errno ENOENT; localError carries the same error as text.
    EXPECT_TRUE(ui.mentions("failed to open file " + path("gone.txt") + " (2)")) << ui.joined();
    EXPECT_EQ(out.localError, "Cannot read " + path("gone.txt") + ": No such file or directory");
    EXPECT_TRUE(ctrl.close());
}

// Cancel in the status dialog during an upload asks the server to abort and
// stops the sending at once: the server's file stops growing, and the
// connection is still good for the next command.
TEST_F(ScriptedTransferTest, CancelDuringUploadStopsTheSending) {
    currentProfile().passiveMode = true;
    const std::string body = randomBytes(32 << 20, 9);
    writeFile("up.bin", body);
    programOptions().sbp = 4096; // many blocks, so the cancel comes in the middle
    bool dialogCloses = false;
    view.onYield = [&] {
        // 1 << 20 is 1048576 bytes, or 256 blocks of 4096. The body has 8192 such blocks, so the
        // cancel comes early and plenty is left that must not be sent.
        if (view.lastCount > (1 << 20)) {
            view.onYield = nullptr;
            dialogCloses = transferStatusCancel(conn);
        }
    };
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().readAll();
    // The data peer reads until the client closes, so data.finish() returns only once the sending
    // has ended. The 426 for the transfer and the 226 for the ABOR follow together, and the client
    // has to deal with both before NOOP.
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("STOR up.bin")
        .send("150 Ok to send data.\r\n")
        // Sent as urgent data: its last byte does not arrive in line.
        .readUntil("ABOR\r")
        .run([&](int) { data.finish(); })
        .send("426 Failure reading network stream.\r\n226 ABOR successful.\r\n")
        .expectLine("NOOP")
        .send("200 NOOP ok.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // Only "not 2" is required: a cancelled upload must not look complete, whichever failing class
    // it ends with.
    EXPECT_NE(sendFile(conn, "STOR up.bin", path("up.bin"), 'I'), 2) << ui.joined();
    EXPECT_TRUE(dialogCloses);
    // The test fixes no exact size, since the amount already on its way when the cancel comes can
    // vary.
    EXPECT_LT(data.received().size(), body.size()); // the sending stopped
    EXPECT_TRUE(ui.mentions("cancelled")) << ui.joined();
    // The cancelled state outlasts the transfer and is cleared here before the next command is
    // tried.
    conn.setState(SessionState::Cancelled, false);
    // A 426 left unread would be taken for the answer to NOOP and give 4 instead of 2.
    EXPECT_EQ(conn.commandOn(conn.ctrlSocket(), "NOOP"), 2) << ui.joined();
    EXPECT_TRUE(ctrl.close()) << ui.joined();
}

TEST_F(ScriptedTransferTest, DestinationPrompts) {
    sessionOptions().prompt = 1;
    currentProfile().passiveMode = true;
    writeFile("local.txt", "L");
    Exchange ctrl(conn);
    ScriptedPeer data;
    data.accept().send("R").close();
    ctrl.server()
        .expectLine("FEAT")
        .send("500 FEAT not understood\r\n")
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR remote.txt")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // Used up in order: the first get and the put are cancelled, and only the second get receives
    // a name. That is why the script above holds a single download.
    ui.answers = {std::nullopt, std::nullopt, path("chosen.txt")};
    // A cancelled prompt returns 2, the same as a finished transfer, so the return value alone
    // cannot tell them apart. The two "cancelled" lines in the log do.
    EXPECT_EQ(getOneFile(conn, "remote.txt", 1, 1), 2);
    EXPECT_EQ(putOneFile(conn, path("local.txt"), 1, 1), 2);
    EXPECT_EQ(ui.mentionCount("cancelled"), 2);
    EXPECT_EQ(getOneFile(conn, "remote.txt", 1, 1), 2) << ui.joined();
    EXPECT_EQ(readFile("chosen.txt"), "R");
    ASSERT_EQ(ui.prompts.size(), 3u);
    EXPECT_EQ(ui.prompts[0].text, "Enter local file name for remote.txt:");
    EXPECT_EQ(ui.prompts[1].text, "Enter remote file name for " + path("local.txt") + ":");
    // The help number goes with the direction: both gets show 630, the put 640.
    EXPECT_EQ(ui.promptHelps(), (std::vector<unsigned>{630, 640, 630}));
    // Nothing selected and the name prompt cancelled: nothing happens.
    sessionOptions().prompt = 0;
    // One empty answer for each call below; the prompts they raise are numbers 3 and 4, after the
    // three above.
    ui.answers = {std::nullopt, std::nullopt};
    sendSelectedFiles(conn);
    receiveSelectedFiles(conn);
    EXPECT_EQ(ui.prompts[3].text, "Enter local file name:");
    EXPECT_EQ(ui.prompts[4].text, "Enter remote file name:");
    // Neither file list may be read again when nothing was transferred.
    EXPECT_EQ(view.remoteListings + view.localListings, 0);
    EXPECT_TRUE(ctrl.close());
    EXPECT_TRUE(data.finish()) << data.error();
}

TEST_F(ScriptedTransferTest, DroppedFilesNeedAnIdleConnection) {
    sendDroppedFiles(conn, {"/tmp/a", "/tmp/b"});
    EXPECT_TRUE(ui.mentions("NOT CONNECTED!! File(s) ignored."));
    // The state is set by hand, so no server is needed: both calls must return before they touch a
    // socket. The busy mark and the state are put back below.
    conn.setState(SessionState::Connected, true);
    conn.raiseBusy();
    sendDroppedFiles(conn, {"/tmp/a"});
    EXPECT_TRUE(ui.mentions("Busy!! File(s) ignored."));
    conn.lowerBusy();
    conn.setState(SessionState::Connected, false);
    // A list refresh would mean that a drop had been acted on.
    EXPECT_EQ(view.remoteListings, 0);
}

// A small file system of our own for a full or read-only disk (needs root).
class SmallDisk {
public:
    // The directory is made in any case, since mount needs an existing mount point. Without root
    // the && skips the mount call, and mounted() then reports false.
    SmallDisk(const std::string& at, const char* options) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree at once,
    // even while a file on it is still open, where a plain unmount would fail as busy.
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    // To be asked before use: when it is false the directory is an ordinary one on the normal
    // disk, and a test relying on the limit would prove nothing.
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

TEST_F(ScriptedTransferTest, FullDiskAbortsAndKeepsThePart) {
    // 128 KiB against a download of 4 MiB, so the disk is full long before the data ends.
    SmallDisk disk(path("full"), "size=128k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    currentProfile().passiveMode = true;
    ScriptedPeer ctrl, data;
    data.accept().send(randomBytes(4 << 20)).close();
    // The server waits for the ABOR the client sends once its write has failed, and answers with
    // both replies: 426 for the transfer, 226 for the abort.
    ctrl.accept()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR big")
        .send("150 Opening BINARY mode data connection for big (4194304 bytes).\r\n")
        .readUntil("ABOR")
        .send("426 Failure writing network stream.\r\n226 ABOR successful.\r\n");
    ctrl.start();
    data.start();
    connectTo(ctrl.port());
    const TransferOutcome result =
        receiveFile(conn, transferRequest("RETR big", path("full/big"), 'I'));
    EXPECT_NE(result.replyClass, 2);
    EXPECT_EQ(view.errorBoxes, std::vector<std::string>{"File error on WRITE! Aborted"});
    EXPECT_TRUE(ui.mentions("transfer failed")) << ui.joined();
    EXPECT_TRUE(ui.mentions("You MAY have to press Cancel and/or Close this connection."));
    // The failed download may exist only under its .part name, holding what fitted on the disk.
    EXPECT_FALSE(std::filesystem::exists(path("full/big")));
    EXPECT_GT(std::filesystem::file_size(path("full/big.part")), 0u);
    // Only the start of the message is compared; the system's error text after the colon is left
    // open.
    EXPECT_EQ(result.localError.rfind("Cannot write " + path("full/big.part") + ": ", 0), 0u)
        << result.localError;
    conn.closeControlSocket();
    // Only the control script is checked. The client may close the data connection before the 4
    // MiB are sent, so the data peer's result is not asked for.
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
}

TEST_F(ScriptedTransferTest, ReadOnlyDiskAsksTheServerNothing) {
    SmallDisk disk(path("ro"), "size=64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    // The file system is mounted writable and then made read-only. Taking away write permission
    // would not do: the test runs as root here, and root passes permission checks.
    ASSERT_EQ(::mount(nullptr, path("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    Exchange ctrl(conn);
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    // The exchange has no steps, so the client must notice that it cannot write before it sends
    // PORT or RETR.
    EXPECT_EQ(receiveFile(conn, "RETR x", path("ro/x"), 'I'), 0);
    EXPECT_TRUE(ui.mentions("FAILED TO OPEN " + path("ro/x") + " FOR WRITE!")) << ui.joined();
    EXPECT_TRUE(ctrl.close());
}

TEST_F(ScriptedTransferTest, ARefusedDownloadKeepsTheExistingLocalFile) {
    currentProfile().passiveMode = true;
    writeFile("old", "previous");
    Exchange ctrl(conn);
    ScriptedPeer data;
    // The client has already connected when the RETR is refused, so the peer accepts and then
    // expects the unused connection to be closed.
    data.accept().expectClosed();
    ctrl.server()
        .expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR old")
        .send("550 Failed to open file.\r\n");
    data.start();
    ASSERT_NE(ctrl.connect(), -1) << ui.joined();
    EXPECT_EQ(receiveFile(conn, "RETR old", path("old"), 'I'), 0);
    // The 550 comes after the local side was prepared, so this shows that preparing a download
    // does not empty the existing file.
    EXPECT_EQ(readFile("old"), "previous");
    EXPECT_TRUE(ctrl.close());
}

} // namespace
} // namespace orven::test
