// The SSH library's log-in steps called directly on a session of the
// test's own, against a real sshd on loopback, and the known-hosts lookup.

#include "platform/ssh/SshLogin.h"

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/StreamConnect.h"
#include "platform/ssh/KnownHosts.h"
#include "platform/ssh/SshForwarding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ssh = platform::ssh;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the text can be read back right away. The folder must exist already.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Answers from queues, on the calling thread, and records what was asked.
class QueuePrompts : public ssh::Prompts {
public:
    // An empty queue answers Cancel, so a test that expects no question leaves it empty, and an
    // unexpected one ends the attempt instead of waiting.
    std::deque<ssh::HostKeyAnswer> hostKeyAnswers;
    // A queued nullopt is a user who cancels at that point, the same as running out of answers.
    std::deque<std::optional<std::string>> secrets;
    std::vector<ssh::HostKeyQuestion> questions;
    std::vector<ssh::SecretRequest> requests;
    std::vector<std::string> notices;

    ssh::HostKeyAnswer AskUnknownHostKey(const ssh::HostKeyQuestion& q) override {
        questions.push_back(q);
        if (hostKeyAnswers.empty()) {
            return ssh::HostKeyAnswer::Cancel;
        }
        // Copied before the pop, which destroys the element that front() refers to.
        const auto a = hostKeyAnswers.front();
        hostKeyAnswers.pop_front();
        return a;
    }
    std::optional<std::string> AskSecret(const ssh::SecretRequest& r) override {
        requests.push_back(r);
        if (secrets.empty()) {
            return std::nullopt;
        }
        auto s = secrets.front();
        secrets.pop_front();
        return s;
    }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
};

// One session of the test's own, freed at the end.
struct OwnSession {
    OwnSession() : session(ssh_new()) {}
    // Runs when a test's block ends, also after a failed ASSERT, so the connection counts taken
    // after a block no longer include this session.
    ~OwnSession() { ssh::Free(session, socket); }
    ssh::Outcome open(const ssh::Target& t, QueuePrompts& p) {
        // The socket is noted as soon as Connect has it, so that the destructor can close it even
        // when a later step fails.
        return ssh::Open(session, t, waker, p, [this](int fd) { socket = fd; });
    }
    ssh_session session;
    platform::Waker waker;
    // Stays -1, which Free takes as no socket, when the connect fails before onSocket is called.
    int socket = -1;
};

// One sshd serves the whole suite, while each test gets a fresh target and a known-hosts file
// rewritten to hold the server's key. A test that needs another starting point overwrites that
// file itself.
class SshLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new peers::SshdServer();
        if (!server_->start()) {
            // Only kept here; SetUp turns it into a skip or a failure for each test.
            skip_ = server_->skipReason();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Unsets SSH_AUTH_SOCK so that an agent of whoever runs the tests cannot log in and hide what
    // the key files and prompts do.
    void SetUp() override {
        if (!skip_.empty()) {
            // A server that is available but did not start fails the test; skipping is only for
            // machines that do not have it.
            if (peers::SshdServer::available()) {
                FAIL() << skip_;
            }
            GTEST_SKIP() << skip_;
        }
        ::unsetenv("SSH_AUTH_SOCK");
        target_.host = "127.0.0.1";
        target_.port = server_->port();
        // Key files and known hosts default to places below this folder, which keeps the tests
        // away from the real ~/.ssh.
        target_.home = server_->clientHome();
        target_.timeoutSeconds = 5;
        knownHosts_ = server_->clientHome() + "/.ssh/known_hosts";
        WriteFile(knownHosts_, server_->knownHostsLine() + "\n");
    }

    // Static because googletest builds a new fixture object for each test, while the server has to
    // outlive them all.
    static peers::SshdServer* server_;
    static std::string skip_;
    ssh::Target target_;
    std::string knownHosts_;
};

peers::SshdServer* SshLoginTest::server_ = nullptr;
std::string SshLoginTest::skip_;

TEST_F(SshLoginTest, UnknownKeyAcceptedAndSavedThenKnown) {
    // Without the server's line the key is unknown, which brings up the question.
    WriteFile(knownHosts_, "");
    {
        OwnSession s;
        QueuePrompts p;
        p.hostKeyAnswers = {ssh::HostKeyAnswer::AcceptAndSave};
        const ssh::Outcome o = s.open(target_, p);
        ASSERT_TRUE(o.Ok()) << o.message;
        EXPECT_GE(s.socket, 0);
        // Tells what the check found, not how it ended: it stays Unknown although the key was
        // accepted and the log-in went through.
        EXPECT_EQ(o.hostKey, ssh::HostKeyProblem::Unknown);
        ASSERT_EQ(p.questions.size(), 1u);
        EXPECT_EQ(p.questions[0].knownHosts, knownHosts_);
        EXPECT_EQ(o.key.fingerprint, p.questions[0].fingerprint);
        EXPECT_EQ(o.key.fingerprint.rfind("SHA256:", 0), 0u);
        EXPECT_TRUE(p.requests.empty()); // the key file logged in
    }
    // The file was empty, so the saved key has to be its first line.
    EXPECT_EQ(
        ssh::FindKnownHostLine(ReadAll(knownHosts_), "127.0.0.1", server_->port(), "ssh-ed25519"),
        1);
    // No answer is queued this time: if the saved line were not found, the question would be
    // answered with Cancel and the log-in would not be Ok.
    OwnSession s;
    QueuePrompts p;
    const ssh::Outcome o = s.open(target_, p);
    ASSERT_TRUE(o.Ok()) << o.message;
    EXPECT_EQ(o.hostKey, ssh::HostKeyProblem::None);
    EXPECT_TRUE(p.questions.empty());
}

TEST_F(SshLoginTest, UnknownKeyCancelledAndChangedKeyRefused) {
    // The count at the end of the test only means something if no earlier session is still
    // connected.
    ASSERT_EQ(peers::openConnectionsTo(server_->port()), 0);
    {
        WriteFile(knownHosts_, "");
        OwnSession s;
        QueuePrompts p;
        const ssh::Outcome o = s.open(target_, p);
        EXPECT_EQ(o.result, ssh::Result::Cancelled);
        EXPECT_EQ(o.hostKey, ssh::HostKeyProblem::Unknown);
        // Cancelling must not save the key.
        EXPECT_EQ(ReadAll(knownHosts_), "");
    }
    WriteFile(knownHosts_, "# mine\n" + server_->otherKeyLine() + "\n");
    OwnSession s;
    QueuePrompts p;
    const ssh::Outcome o = s.open(target_, p);
    EXPECT_EQ(o.result, ssh::Result::Failed);
    EXPECT_EQ(o.hostKey, ssh::HostKeyProblem::Changed);
    // A changed key is refused outright, with no chance to accept it.
    EXPECT_TRUE(p.questions.empty());
    EXPECT_NE(o.message.find(o.key.fingerprint), std::string::npos) << o.message;
    EXPECT_NE(o.message.find(knownHosts_ + " line 2"), std::string::npos) << o.message;
    EXPECT_EQ(peers::openConnectionsTo(server_->port()), 1); // this session's, until it is freed
}

TEST_F(SshLoginTest, KeyFilesOfTheCallerThenPasswordPrompts) {
    // A known-hosts file and a key elsewhere than ~/.ssh.
    const std::string elsewhere = server_->dir() + "/elsewhere_known_hosts";
    WriteFile(elsewhere, server_->knownHostsLine() + "\n");
    // With the default file empty, the log-in can only succeed without a question if
    // target_.knownHosts is the file that is read.
    WriteFile(knownHosts_, "");
    target_.knownHosts = elsewhere;
    // The first key does not exist and has to be passed over, not end the log-in.
    target_.identityFiles = {server_->dir() + "/no_such_key",
                             server_->clientHome() + "/.ssh/id_ed25519"};
    {
        OwnSession s;
        QueuePrompts p;
        const ssh::Outcome o = s.open(target_, p);
        ASSERT_TRUE(o.Ok()) << o.message;
        EXPECT_TRUE(p.questions.empty());
    }
    // A key the host does not take: the password is asked for, as what it is.
    target_.identityFiles = {server_->dir() + "/other_ed25519"};
    target_.user = "nobody-here";
    OwnSession s;
    QueuePrompts p;
    // The first password is refused and the second request cancelled, which gives attempts 0 and 1
    // and the result Cancelled rather than Failed.
    p.secrets = {std::string("wrong"), std::nullopt};
    const ssh::Outcome o = s.open(target_, p);
    EXPECT_EQ(o.result, ssh::Result::Cancelled) << o.message;
    ASSERT_EQ(p.requests.size(), 2u);
    EXPECT_EQ(p.requests[0].kind, ssh::SecretRequest::Kind::Password);
    EXPECT_EQ(p.requests[0].attempt, 0);
    EXPECT_EQ(p.requests[1].attempt, 1);
    EXPECT_EQ(p.requests[0].caption, "SSH");
    EXPECT_NE(p.requests[0].text.find("nobody-here@127.0.0.1"), std::string::npos);
}

TEST_F(SshLoginTest, ConnectFailuresSayWhere) {
    std::uint16_t port = 0;
    {
        // The peer's port is free again when this block ends, so only the number is carried out of
        // it.
        peers::ScriptedPeer gone; // a port nobody listens on once it is gone
        port = gone.port();
    }
    OwnSession s;
    QueuePrompts p;
    target_.port = port;
    const ssh::Outcome o = s.open(target_, p);
    EXPECT_EQ(o.result, ssh::Result::Failed);
    EXPECT_EQ(o.socketError, 10061);
    EXPECT_EQ(s.socket, -1);

    peers::ScriptedPeer silent;
    // The TCP connect succeeds and a version line arrives, but nothing follows, so only the
    // time-out can end the key exchange.
    silent.accept().send("SSH-2.0-Stalling\r\n").hold();
    silent.start();
    target_.port = silent.port();
    target_.timeoutSeconds = 1;
    OwnSession t;
    const ssh::Outcome k = t.open(target_, p);
    EXPECT_EQ(k.result, ssh::Result::Failed);
    EXPECT_NE(k.message.find("127.0.0.1"), std::string::npos) << k.message;
}

TEST_F(SshLoginTest, FreeClosesTheSocketAfterARefusedKeyOrAStalledKeyExchange) {
    WriteFile(knownHosts_, server_->otherKeyLine() + "\n");
    {
        OwnSession s;
        QueuePrompts p;
        EXPECT_EQ(s.open(target_, p).hostKey, ssh::HostKeyProblem::Changed);
    }
    // The refused session was the only one, so its socket must be gone once the block has freed
    // it.
    EXPECT_EQ(peers::openConnectionsTo(server_->port()), 0);

    peers::ScriptedPeer stalling;
    stalling.accept().send("SSH-2.0-Stalling\r\n").hold();
    stalling.start();
    target_.port = stalling.port();
    target_.timeoutSeconds = 1;
    {
        OwnSession s;
        QueuePrompts p;
        EXPECT_EQ(s.open(target_, p).result, ssh::Result::Failed);
        // Still open after the failed key exchange; the 0 after the block shows that Free is what
        // closes it.
        EXPECT_EQ(peers::openConnectionsTo(stalling.port()), 1);
    }
    EXPECT_EQ(peers::openConnectionsTo(stalling.port()), 0);
}

TEST(KnownHostsTest, FindsTheLineOfAHost) {
    struct Case {
        const char* name;
        std::string text;
        const char* host;
        std::uint16_t port;
        // Counted from 1, blank and comment lines included; 0 when no line fits.
        int line;
    };
    // Begins with a blank and ends the line, so that a host pattern put before it makes a whole
    // known-hosts line.
    const std::string key = " ssh-ed25519 AAAA\n";
    const Case cases[] = {
        {"plain on 22", "a.example" + key + "b.example" + key, "b.example", 22, 2},
        {"port in brackets", "h" + key + "[h]:2222" + key, "h", 2222, 2},
        {"other port is not it", "[h]:2200" + key, "h", 2222, 0},
        {"list and wildcard", "x,*.example.org" + key, "shell.example.org", 22, 1},
        {"negation", "*.example.org,!shell.example.org" + key, "shell.example.org", 22, 0},
        {"comment and markers skipped", "# h" + key + "@revoked h" + key + "h" + key, "h", 22, 3},
        {"same key type first", "h ssh-rsa AAAA\nh" + key, "h", 22, 2},
        {"other key type only", "\n\nh ssh-rsa AAAA\n", "h", 22, 3},
        {"stars and marks", "s*e?a*.org" + key, "shell.example.org", 22, 1},
        {"star needs the rest", "*.example.org.*" + key, "shell.example.org", 22, 0},
        {"star may be empty", "shell*.example.org*" + key, "shell.example.org", 22, 1},
        // Many stars against a name they do not fit: answered at once, not
        // after trying every way of placing them.
        {"many stars", std::string(40, '*') + "x" + key, "shell.example.org.that.is.rather.long",
         22, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ssh::FindKnownHostLine(c.text, c.host, c.port, "ssh-ed25519"), c.line)
            << c.name;
    }
}

TEST(SshForwardingTest, Specs) {
    using F = ssh::ForwardSpec;
    struct Case {
        const char* text;
        bool ok;
        // Compared only when ok is true.
        F spec;
    };
    // Three parts leave the bind address empty and four name it. Brackets keep the colons of an
    // IPv6 address from splitting it. Ports run from 1 to 65535, and an empty host is refused.
    const Case cases[] = {
        {"8080:localhost:80", true, {"", 8080, "localhost", 80}},
        {"*:8080:db:5432", true, {"*", 8080, "db", 5432}},
        {"[::1]:8080:[fe80::1]:22", true, {"::1", 8080, "fe80::1", 22}},
        {"0.0.0.0:1:h:65535", true, {"0.0.0.0", 1, "h", 65535}},
        {"8080:localhost", false, {}},
        {"0:h:80", false, {}},
        {"8080::80", false, {}},
        {"8080:h:70000", false, {}},
        {"a:b:c:d:e", false, {}},
    };
    for (const Case& c : cases) {
        ssh::ForwardSpec s;
        EXPECT_EQ(ssh::ParseForward(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.spec) << c.text;
        }
    }
    std::vector<std::string> bad;
    // Commas and blanks both separate, so this is "1:h:2", "x" and "3:h:4"; the bad one is
    // reported without losing the others.
    const auto list = ssh::ParseForwards(" 1:h:2, x 3:h:4 ", bad);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(bad, std::vector<std::string>{"x"});
}

TEST(SshConfigTest, JumpHostLists) {
    using J = ssh::JumpHost;
    struct Case {
        const char* text;
        std::vector<J> hops;
    };
    // Port 0 in a hop means none was given, so "b:0" is refused as text. A bare "::1" is all
    // address. One bad hop empties the whole list, as in "a,,b", rather than leaving a route with
    // a host missing.
    const Case cases[] = {
        {"bastion", {{"", "bastion", 0}}},
        {"me@b:2200,c", {{"me", "b", 2200}, {"", "c", 0}}},
        {"[::1]:2222", {{"", "::1", 2222}}},
        {"::1", {{"", "::1", 0}}},
        {"none", {}},
        {"", {}},
        {"b:0", {}},
        {"b:99999", {}},
        {"b:x", {}},
        {"a,,b", {}},
        {"[::1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ssh::ParseJumpHosts(c.text), c.hops) << c.text;
    }
}

TEST(SshConfigTest, AnAliasGetsItsHostBlockAndSettingsFirstGivenWin) {
    const std::string home = ::testing::TempDir() + "/sshconfig-home";
    std::filesystem::create_directories(home + "/.ssh/conf.d");
    // For myalias the first value found counts: ServerAliveInterval is 7, not 99, and User comes
    // from "Host *" because the block with "wrong" does not apply to it. IdentityFile adds up
    // instead. The comment line of a megabyte must not stop the lines after it from being read.
    WriteFile(home + "/.ssh/config",
              "# the user's file\n"
              "Include conf.d/*.conf\n"
              "Include config\n" // a loop: read no deeper than the limit
              "UnknownKeyword yes\n"
              "Comment " +
                  std::string(1 << 20, 'x') +
                  "\n"
                  "Host other *.example !myalias\n"
                  "    User wrong\n"
                  "Host myalias\n"
                  "    HostName 127.0.0.1\n"
                  "    Port 2222\n"
                  "    IdentityFile ~/.ssh/special\n"
                  "    IdentityFile \"%d/with blank\"\n"
                  "    ProxyJump jumper@gate:2200,inner\n"
                  "    ServerAliveInterval 7\n"
                  "    UserKnownHostsFile ~/.ssh/hosts_of_alias\n"
                  "    Compression yes\n"
                  "Host *\n"
                  "    User fallback\n"
                  "    ServerAliveInterval 99\n");
    WriteFile(home + "/.ssh/conf.d/a.conf", "Host myalias\n    IdentityFile ~/.ssh/included\n");
    const ssh::HostConfig c = ssh::ReadHostConfig("myalias", home);
    EXPECT_EQ(c.hostName, "127.0.0.1");
    EXPECT_EQ(c.user, "fallback");
    EXPECT_EQ(c.port, 2222);
    // The included key comes first because the Include stands above the Host blocks. Each key
    // appears once although the file includes itself; %d becomes the home folder, and the quotes
    // keep the blank in the path.
    const std::vector<std::string> keys{home + "/.ssh/included", home + "/.ssh/special",
                                        home + "/with blank"};
    EXPECT_EQ(c.identityFiles, keys);
    const std::vector<ssh::JumpHost> hops{{"jumper", "gate", 2200}, {"", "inner", 0}};
    EXPECT_EQ(c.jumpHosts, hops);
    EXPECT_EQ(c.serverAliveInterval, 7);
    EXPECT_EQ(c.knownHosts, home + "/.ssh/hosts_of_alias");

    // Matches "*.example", so "wrong" is met before "fallback". No HostName applies, so the name
    // asked for is kept, and port 0 says that the file gives none.
    const ssh::HostConfig plain = ssh::ReadHostConfig("box.example", home);
    EXPECT_EQ(plain.hostName, "box.example");
    EXPECT_EQ(plain.user, "wrong");
    EXPECT_EQ(plain.port, 0);
    EXPECT_TRUE(plain.jumpHosts.empty());
    EXPECT_EQ(plain.serverAliveInterval, 99);

    // The site's own user and port win; the rest comes from the file.
    ssh::Target t;
    t.host = "myalias";
    t.user = "me";
    // keepPort is false, so the file's 2222 replaces the default 22, while the user already set
    // stays.
    ssh::ApplyHostConfig(t, "myalias", c, false);
    EXPECT_EQ(t.host, "127.0.0.1");
    EXPECT_EQ(t.user, "me");
    EXPECT_EQ(t.port, 2222);
    EXPECT_EQ(t.identityFiles, keys);
    EXPECT_EQ(t.configHost, "myalias");
    ssh::Target kept;
    kept.port = 2323;
    // With keepPort the 2323 stays, but the empty user is still filled from the file.
    ssh::ApplyHostConfig(kept, "myalias", c, true);
    EXPECT_EQ(kept.port, 2323);
    EXPECT_EQ(kept.user, "fallback");

    // A missing file is no error: the result is that of a host the file says nothing about.
    const ssh::HostConfig none = ssh::ReadHostConfig("myalias", home, home + "/no-such-file");
    EXPECT_EQ(none.hostName, "myalias");
    EXPECT_TRUE(none.identityFiles.empty());
}

} // namespace
