// The test peers themselves: a broken peer would make every protocol test lie.

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

// Returns a connected loopback socket that the caller must close, or -1 with the socket already
// closed. The port is given in host byte order.
int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounded reads: a lost reply fails the test instead of waiting for the
    // server's own idle time-out.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ASSERT_EQ leaves only this helper, which therefore has to return void; the calling test goes on
// after a failure here.
void sendText(int fd, const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
}

// Up to and including the marker. What came after it in the same read (a
// server may send "150" and "226" in one segment) is kept for the next call.
std::string readUntil(int fd, const std::string& marker) {
    // Leftover bytes are kept per descriptor, so a control and a data connection can be read in
    // turn without mixing.
    static std::map<int, std::string> pending;
    std::string got = std::move(pending[fd]);
    pending.erase(fd);
    char buf[4096];
    // The search runs before the first recv(), so a reply already held back is returned without
    // blocking. Searching the whole text also finds a marker split over two reads.
    while (got.find(marker) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close, an error or the time-out ends the read, and the text so far is returned without
        // the marker.
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    // With "150 a\r\n226 b\r\n" and the marker "\r\n", the call returns "150 a\r\n" and stores
    // "226 b\r\n".
    const std::size_t end = got.find(marker) + marker.size();
    if (end < got.size()) {
        pending[fd] = got.substr(end);
        got.resize(end);
    }
    return got;
}

TEST(ScriptedPeer, RunsAnExchange) {
    peers::ScriptedPeer peer;
    peer.accept()
        .send("220 hello\r\n")
        .expectLine("USER me")
        .readLine()
        .send("bye\r\n")
        .expectClosed();
    peer.start();
    const int fd = connectTo(peer.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readUntil(fd, "\r\n"), "220 hello\r\n");
    // Both lines go out in one send, so the peer has to divide them itself: expectLine() takes the
    // first and readLine() the second.
    sendText(fd, "USER me\r\nPASS secret\r\n");
    EXPECT_EQ(readUntil(fd, "\r\n"), "bye\r\n");
    ::close(fd);
    // The client has to close before finish(), since the last scripted step expects the end of the
    // connection.
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{"USER me", "PASS secret"}));
}

TEST(ScriptedPeer, ReportsAMismatchWithTheBytesSeen) {
    peers::ScriptedPeer peer;
    peer.accept().expect("QUIT\r\n");
    peer.start();
    const int fd = connectTo(peer.port());
    sendText(fd, "QUIZ\r\n");
    EXPECT_FALSE(peer.finish());
    // The doubled backslashes look for escaped text: the message shows \r\n as visible characters,
    // not as a line break.
    EXPECT_NE(peer.error().find("QUIZ\\r\\n"), std::string::npos) << peer.error();
    ::close(fd);
}

TEST(ScriptedPeer, FailsWhenNobodyConnects) {
    peers::ScriptedPeer peer;
    // The short limit keeps the wait for a client that never comes to a fraction of a second.
    peer.setTimeout(std::chrono::milliseconds(200));
    peer.accept();
    peer.start();
    EXPECT_FALSE(peer.finish());
    EXPECT_NE(peer.error().find("no connection"), std::string::npos);
}

TEST(RealServers, VsftpdAcceptsAnonymousLogon) {
    peers::VsftpdServer server;
    // A server that is not available skips the test, but one that is available and does not start
    // is a failure.
    if (!server.start()) {
        if (!peers::VsftpdServer::available()) {
            GTEST_SKIP() << server.skipReason();
        }
        FAIL() << server.skipReason();
    }
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 3), "220");
    sendText(fd, "USER anonymous\r\n");
    EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 3), "331");
    sendText(fd, "PASS guest@\r\n");
    EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 3), "230");
    // A passive listing of the anonymous root.
    sendText(fd, "PASV\r\n");
    const std::string pasv = readUntil(fd, "\r\n");
    ASSERT_EQ(pasv.substr(0, 3), "227");
    unsigned h1, h2, h3, h4, p1, p2;
    // The reply holds four address numbers and two port bytes in parentheses. Without a
    // parenthesis, npos + 1 is 0, so the scan starts at "227" and yields fewer than six numbers.
    ASSERT_EQ(std::sscanf(pasv.c_str() + pasv.find('(') + 1, "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3,
                          &h4, &p1, &p2),
              6);
    // The first port number is the high byte: 195 and 80 give 195 * 256 + 80 = 50000. The address
    // part is not used, as connectTo() goes to loopback.
    const int data = connectTo(static_cast<std::uint16_t>(p1 * 256 + p2));
    ASSERT_GE(data, 0);
    sendText(fd, "LIST\r\n");
    EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 3), "150");
    // This marker is not expected in a listing, so the read goes on until the server closes the
    // data connection, which is how FTP marks the end of the list.
    const std::string listing = readUntil(data, "\x01never");
    EXPECT_NE(listing.find("pub"), std::string::npos) << listing;
    EXPECT_NE(listing.find("upload"), std::string::npos) << listing;
    ::close(data);
    // This reply may have arrived together with the 150 and then comes from the stored bytes.
    EXPECT_EQ(readUntil(fd, "\r\n").substr(0, 3), "226");
    if (!server.userName().empty()) {
        const int fd2 = connectTo(server.port());
        readUntil(fd2, "\r\n");
        sendText(fd2, "USER " + server.userName() + "\r\n");
        EXPECT_EQ(readUntil(fd2, "\r\n").substr(0, 3), "331");
        sendText(fd2, "PASS " + server.userPassword() + "\r\n");
        EXPECT_EQ(readUntil(fd2, "\r\n").substr(0, 3), "230");
        ::close(fd2);
    }
    ::close(fd);
}

TEST(RealServers, TelnetdOffersNegotiation) {
    peers::TelnetdServer server;
    if (!server.start()) {
        if (!peers::TelnetdServer::available()) {
            GTEST_SKIP() << server.skipReason();
        }
        FAIL() << server.skipReason();
    }
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    // The cast is needed where char is signed, since the byte would otherwise compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0xFF); // IAC: it negotiates first
    ::close(fd);
}

} // namespace
