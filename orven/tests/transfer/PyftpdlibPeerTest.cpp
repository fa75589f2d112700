// The pyftpdlib launcher the real-server tests share: what its FEAT offers,
// the commands it can be told not to know, the command log, and a download
// that stalls until the server is killed and started again on its port.

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

// A minimal blocking FTP client: enough to look at the server from outside.
class RawClient {
public:
    // A failed connect leaves fd_ at -1 and nothing is thrown. On such a client poll() skips the
    // negative descriptor, waits out its ten seconds, and logOn() then returns false.
    explicit RawClient(std::uint16_t port) : fd_(connectTo(port)) {}
    ~RawClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }

    // The caller owns the descriptor that comes back; -1 means no connection. It is static so that
    // a test can also open the data connection with it, where port 0 from a PASV reply that could
    // not be read makes the connect fail.
    static int connectTo(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

    // The whole reply (every line of a multi-line one), "" when none came.
    std::string reply() {
        std::string all;
        for (;;) {
            const std::string line = readLine();
            // An empty line means a timeout, an error or a closed connection, as a real line holds
            // at least its newline. Lines read before that are still returned, so a reply that
            // broke off is shorter but not empty.
            if (line.empty()) {
                return all;
            }
            all += line;
            const auto digit = [&](int i) {
                return std::isdigit(static_cast<unsigned char>(line[i]));
            };
            // Three digits and a space end a reply. "211-Features:" has a dash in fourth place and
            // " UTF8" starts with a space, so both are passed over until "211 End". The length is
            // tested first because digit() indexes the line unchecked.
            if (line.size() >= 4 && digit(0) && digit(1) && digit(2) && line[3] == ' ') {
                return all;
            }
        }
    }
    std::string command(const std::string& line) {
        const std::string out = line + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
            return {};
        }
        return reply();
    }
    bool logOn(const peers::PyftpdlibServer& server) {
        // The greeting has to be read before USER goes out, or every later command would be given
        // the reply to the one before it.
        return reply().rfind("220", 0) == 0 &&
               command("USER " + server.userName()).rfind("331", 0) == 0 &&
               command("PASS " + server.userPassword()).rfind("230", 0) == 0;
    }

private:
    std::string readLine() {
        std::string line;
        char c;
        while (line.size() < 4096) {
            // Reading single bytes leaves the next reply in the socket, so no buffer has to be
            // kept between calls. The ten seconds apply to each byte, not to the line.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) {
                return {};
            }
            line += c;
            if (c == '\n') {
                break;
            }
        }
        return line;
    }
    int fd_;
};

// The last two of the six numbers are the port: "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000.
// The address is ignored, and 0 means the reply had no such group.
std::uint16_t pasvPort(const std::string& reply) {
    const auto open = reply.find('(');
    unsigned n[6] = {};
    if (open == std::string::npos || std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &n[0],
                                                 &n[1], &n[2], &n[3], &n[4], &n[5]) != 6) {
        return 0;
    }
    return static_cast<std::uint16_t>(n[4] * 256 + n[5]);
}

class PyftpdlibPeerTest : public ::testing::Test {
protected:
    bool startOrSkip() {
        if (server.start()) {
            return true;
        }
        // With pyftpdlib available, a server that does not start is a failure. It is recorded
        // here, so the skip that follows in the test cannot hide it.
        if (peers::PyftpdlibServer::available()) {
            ADD_FAILURE() << server.skipReason();
        }
        return false;
    }
    peers::PyftpdlibServer server;
};

TEST_F(PyftpdlibPeerTest, FeaturesOfferedAndWithdrawn) {
    struct Case {
        std::vector<std::string> disabled;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {{}, {" MLST type*;", " UTF8", " MDTM", " MFMT", " SIZE", " REST STREAM"}, {}},
        {{"REST", "MFMT"}, {" MDTM", " SIZE"}, {" REST STREAM", " MFMT"}},
        {{"MLST", "MLSD"}, {" UTF8"}, {" MLST"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.disabled));
        peers::PyftpdlibServer s;
        s.disabledCommands = c.disabled;
        if (!s.start()) {
            if (peers::PyftpdlibServer::available()) {
                FAIL() << s.skipReason();
            }
            GTEST_SKIP() << s.skipReason();
        }
        RawClient client(s.port());
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.logOn(s));
        const std::string feat = client.command("FEAT");
        for (const auto& f : c.present) {
            EXPECT_NE(feat.find(f), std::string::npos) << f << " in\n" << feat;
        }
        for (const auto& f : c.absent) {
            EXPECT_EQ(feat.find(f), std::string::npos) << f << " in\n" << feat;
        }
        for (const auto& cmd : c.disabled) {
            // 500 is FTP's code for an unknown command; a known one with a bad argument would get
            // 501.
            EXPECT_EQ(client.command(cmd + " x").substr(0, 3), "500") << cmd;
        }
        // The command log has what came, the password hidden.
        const auto log = s.commands();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0], "USER " + s.userName());
        EXPECT_EQ(log[1], "PASS ******");
        EXPECT_EQ(log[2], "FEAT");
    }
}

TEST_F(PyftpdlibPeerTest, StalledDownloadEndsWithTheKillAndTheServerComesBack) {
    server.stallAfterBytes = 1000;
    if (!startOrSkip()) {
        GTEST_SKIP() << server.skipReason();
    }
    {
        std::ofstream out(server.home() + "/big.bin", std::ios::binary);
        out << std::string(5000, 'x');
    }
    const std::uint16_t port = server.port();
    RawClient client(port);
    ASSERT_TRUE(client.logOn(server));
    ASSERT_EQ(client.command("TYPE I").substr(0, 3), "200");
    const int data = RawClient::connectTo(pasvPort(client.command("PASV")));
    ASSERT_GE(data, 0);
    // Any preliminary reply will do, 125 as well as 150.
    ASSERT_EQ(client.command("RETR big.bin").substr(0, 1), "1");

    // Exactly the bytes allowed come; the rest waits for the kill.
    std::size_t got = 0;
    char buf[8192];
    while (got < 1000) {
        pollfd p{data, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        const ssize_t n = ::recv(data, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    // The loop stops at 1000 or more, so this comparison catches surplus bytes that came with the
    // last read.
    EXPECT_EQ(got, 1000u);
    server.kill();
    pollfd p{data, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0);
    // An orderly close gives 0 and a reset gives -1; both count as the end.
    EXPECT_LE(::recv(data, buf, sizeof buf, 0), 0);
    ::close(data);

    server.stallAfterBytes = 0;
    ASSERT_TRUE(server.start()) << server.skipReason();
    EXPECT_EQ(server.port(), port);
    RawClient again(server.port());
    ASSERT_TRUE(again.logOn(server));
    // A new control connection starts in ASCII, so the type is set again before SIZE is asked.
    ASSERT_EQ(again.command("TYPE I").substr(0, 3), "200");
    EXPECT_EQ(again.command("SIZE big.bin").substr(0, 8), "213 5000");
    const auto log = server.commands();
    // RETR was sent before the kill, so the log must outlive the restart.
    EXPECT_NE(std::find(log.begin(), log.end(), "RETR big.bin"), log.end());
}

} // namespace
