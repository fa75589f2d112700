/*
 * Gives each transfer test a session with a fake view and its own temporary current directory, and
 * supplies the server side of active data connections over plain blocking sockets. A scripted peer
 * typically calls answerPort to learn the client's port, connectFrom to reach it, sendAllFd to
 * deliver bytes and waitClosed to see the client hang up. The file's main creates the application
 * and starts the sockets before any test runs.
 */
#include "TransferTestSupport.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "transfer/ResumeTransfers.h"
#include "transfer/TransferLog.h"
#include "transfer/Transfers.h"

#include <QCoreApplication>

#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>

namespace orven::test {

void TransferFixture::SetUp() {
    SessionFixture::SetUp();
    setTransferView(&view);
    currentProfile().host = "127.0.0.1";
    currentProfile().timeout = 20;
    sessionOptions().hash = 1;
    resumePolicy() = ResumePolicy::Ask;
    transferLogging = true;
    conn.setLastTypeSent('I');
    // Must be read before the chdir below, as TearDown returns to it.
    startDir = platform::currentDirectory();
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/otransfer-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // The transfer log ("orven.log") and bare local names go to the current
    // directory: keep them in this test's own folder, not wherever the test
    // was started (the source tree when run by hand).
    ASSERT_EQ(::chdir(dir.c_str()), 0);
}

void TransferFixture::TearDown() {
    // The view is a member of the fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    setTransferView(nullptr);
    (void)!::chdir(startDir.c_str());
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    SessionFixture::TearDown();
}

void TransferFixture::connectTo(std::uint16_t port) {
    FtpSession& s = conn;
    s.setControlSocket(conn.connect("127.0.0.1", port, "tcp"));
    // A failed ASSERT leaves only this function: the state stays unset and the calling test
    // carries on.
    ASSERT_NE(s.ctrlSocket(), -1) << ui.joined();
    s.setState(SessionState::Connected, true);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string TransferFixture::readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void TransferFixture::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
}

std::string pasvReply(std::uint16_t port, const std::string& address) {
    // The port is split into high and low byte: 5001 becomes 19,137, since 19 * 256 + 137 = 5001.
    // The address must already use commas.
    return "227 Entering Passive Mode (" + address + "," + std::to_string(port >> 8) + "," +
           std::to_string(port & 0xFF) + ").\r\n";
}

std::string readLineFd(int fd) {
    std::string line;
    char c;
    // Reads byte by byte so that nothing after the newline is taken from the socket. A timeout, a
    // close or 1000 bytes also end the loop, and the partial line is returned.
    while (line.size() < 1000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) != 1) {
            break;
        }
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

bool sendAllFd(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        off += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint16_t answerPort(int fd, const std::string& reply) {
    const std::string line = readLineFd(fd);
    unsigned a, b, c, d, h, l;
    // "PORT 127,0,0,1,19,137" yields 5001; with fewer than six numbers no reply is sent.
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &h, &l) != 6) {
        return 0;
    }
    sendAllFd(fd, reply);
    return static_cast<std::uint16_t>(h * 256 + l);
}

int connectFrom(const char* source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    // Binding before connecting fixes the source address; the port left at 0 lets the system pick
    // one. The caller owns the returned descriptor.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitClosed(int fd, int ms) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each wait, so a peer that keeps sending can hold this longer than
        // ms in total.
        if (::poll(&p, 1, ms) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Incoming data is thrown away; end of stream and a receive error both count as closed.
        if (n <= 0) {
            return true;
        }
    }
}

std::string randomBytes(std::size_t n, unsigned seed) {
    // The standard fixes mt19937's output, so a seed gives the same bytes on every run.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

} // namespace orven::test

// The blocking calls run a nested event loop: the tests need an application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    platform::StartSockets();
    return RUN_ALL_TESTS();
}
