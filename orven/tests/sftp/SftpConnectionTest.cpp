// The SFTP connection against OpenSSH's sshd on 127.0.0.1: the log-in
// through platform/ssh, and a server that stalls or goes away in the
// middle of a file.

#include "sftp/SftpConnection.h"

#include "peers/RealServers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace orven;
namespace fs = std::filesystem;

namespace {

class SftpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) {
            if (peers::SshdServer::available()) {
                FAIL() << server.skipReason();
            }
            GTEST_SKIP() << server.skipReason();
        }
        std::ofstream(server.clientHome() + "/.ssh/known_hosts") << server.knownHostsLine() << "\n";
        huge = server.dir() + "/huge";
        { std::ofstream(huge, std::ios::binary); }
        fs::resize_file(huge, 8ull << 30); // sparse: far more than a test reads
        local = server.dir() + "/got.part";
    }
    void TearDown() override {
        // Nothing of the test's server is left stopped.
        server.signalSessions(SIGCONT);
        server.signalSessions(SIGKILL);
    }

    platform::ssh::Target target() const {
        platform::ssh::Target t;
        t.host = "127.0.0.1";
        t.port = server.port();
        t.home = server.clientHome();
        t.useAgent = false;
        t.timeoutSeconds = 10;
        return t;
    }

    // Downloads the huge file; once a MiB has arrived, signal goes to the
    // server's session processes.
    SftpTransferResult downloadUntil(SftpConnection& c, int signal) {
        SftpTransferResult r;
        std::atomic<bool> sent{false};
        c.run([&](SftpSession& s) {
            r = s.download(huge, local, 0, [&](std::uint64_t n) {
                if (n >= (1u << 20) && !sent.exchange(true)) {
                    server.signalSessions(signal);
                }
            });
            return r.ok;
        });
        return r;
    }

    peers::SshdServer server;
    std::string huge, local;
};

TEST_F(SftpConnectionTest, LogsInWithTheKeyAndKnowsItsHome) {
    SftpConnection c;
    UnattendedPrompts prompts;
    const platform::ssh::Outcome o = c.open(target(), prompts);
    ASSERT_TRUE(o.Ok()) << o.message;
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(c.keyType(), "ssh-ed25519");
    EXPECT_EQ(c.banner().rfind("SSH-2.0-OpenSSH", 0), 0u) << c.banner();
    EXPECT_FALSE(c.home().empty());
    RemoteEntry e;
    EXPECT_TRUE(c.run([&](SftpSession& s) { return s.status(huge, e); }));
    EXPECT_EQ(e.size, 8ull << 30);
    c.close();
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.run([&](SftpSession& s) { return s.status(huge, e); }));
}

TEST_F(SftpConnectionTest, UnknownHostKeyEndsTheUnattendedLogInNamingTheKey) {
    fs::remove(server.clientHome() + "/.ssh/known_hosts");
    SftpConnection c;
    UnattendedPrompts prompts;
    const platform::ssh::Outcome o = c.open(target(), prompts);
    EXPECT_FALSE(o.Ok());
    EXPECT_EQ(o.hostKey, platform::ssh::HostKeyProblem::Unknown);
    EXPECT_EQ(o.key.fingerprint.rfind("SHA256:", 0), 0u);
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(fs::exists(server.clientHome() + "/.ssh/known_hosts"));
}

// A server that stops answering in the middle of a file is given up after
// the time-out; what arrived stays in the partial file.
TEST_F(SftpConnectionTest, StalledTransferTimesOutAndKeepsThePart) {
    SftpConnection c;
    UnattendedPrompts prompts;
    ASSERT_TRUE(c.open(target(), prompts).Ok());
    c.setTimeout(2);
    const SftpTransferResult r = downloadUntil(c, SIGSTOP);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(c.error(), "The server stopped answering; the connection was closed.");
    EXPECT_FALSE(c.isOpen());
    EXPECT_GE(r.offset, 1u << 20);
    EXPECT_EQ(fs::file_size(local), r.offset);
}

// A server that goes away in the middle of a file: the transfer fails at
// once with what arrived kept, and the connection is closed.
TEST_F(SftpConnectionTest, ServerGoneMidFileFailsAndKeepsThePart) {
    SftpConnection c;
    UnattendedPrompts prompts;
    ASSERT_TRUE(c.open(target(), prompts).Ok());
    const SftpTransferResult r = downloadUntil(c, SIGKILL);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.localError);
    EXPECT_FALSE(c.isOpen());
    EXPECT_GE(r.offset, 1u << 20);
    EXPECT_EQ(fs::file_size(local), r.offset);
}

// A download killed at 10 MiB goes on from its part on a new connection and
// ends byte-identical.
TEST_F(SftpConnectionTest, DownloadKilledAtTenMebibytesIsResumedWhole) {
    std::string data(24u << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    const std::string source = server.dir() + "/big.bin";
    std::ofstream(source, std::ios::binary) << data;
    SftpTransferResult first;
    {
        SftpConnection c;
        UnattendedPrompts prompts;
        ASSERT_TRUE(c.open(target(), prompts).Ok());
        std::atomic<bool> killed{false};
        c.run([&](SftpSession& s) {
            first = s.download(source, local, 0, [&](std::uint64_t n) {
                if (n >= (10u << 20) && !killed.exchange(true)) {
                    server.signalSessions(SIGKILL);
                }
            });
            return first.ok;
        });
    }
    ASSERT_FALSE(first.ok);
    ASSERT_GE(first.offset, 10u << 20);
    ASSERT_LT(first.offset, data.size());
    SftpConnection again;
    UnattendedPrompts prompts;
    ASSERT_TRUE(again.open(target(), prompts).Ok());
    SftpTransferResult rest;
    ASSERT_TRUE(again.run([&](SftpSession& s) {
        rest = s.download(source, local, first.offset);
        return rest.ok;
    })) << again.error();
    EXPECT_EQ(rest.offset, data.size());
    std::ifstream in(local, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == data);
}

// The banner sshd shows before the log-in reaches the connection whole.
TEST(SftpConnectionBannerTest, IssueBannerIsKept) {
    char tmpl[] = "/tmp/osftp-banner-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl) << "Authorized use only.\nSecond line.\n";
    peers::SshdServer server;
    server.extraConfig = std::string("Banner ") + tmpl;
    if (!server.start()) {
        fs::remove(tmpl);
        GTEST_SKIP() << server.skipReason();
    }
    std::ofstream(server.clientHome() + "/.ssh/known_hosts") << server.knownHostsLine() << "\n";
    platform::ssh::Target t;
    t.host = "127.0.0.1";
    t.port = server.port();
    t.home = server.clientHome();
    t.useAgent = false;
    SftpConnection c;
    UnattendedPrompts prompts;
    ASSERT_TRUE(c.open(t, prompts).Ok());
    EXPECT_EQ(c.issueBanner(), "Authorized use only.\nSecond line.\n");
    fs::remove(tmpl);
}

} // namespace
