// The SSH driver under the terminal layer against a real sshd on loopback,
// and against peers that misbehave during the key exchange and the log-in.

#include "layers/SshDriver.h"

#include "LayerTestSupport.h"

#include "layers/TerminalLayer.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/UserAccount.h"
#include "platform/ssh/KnownHosts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>

using namespace layertest;
using talma::HostKeyAnswer;

namespace {

// Answers the driver's questions from queues and records them.
class AnsweringUi : public RecordingUi {
public:
    // Both queues are used from the front, one entry for each question, so a test lists its
    // answers in the order the driver will ask.
    std::deque<HostKeyAnswer> hostKeyAnswers;
    std::deque<std::optional<std::string>> secrets;
    std::vector<talma::HostKeyQuestion> hostKeyQuestions;
    std::vector<talma::SecretRequest> secretRequests;

    HostKeyAnswer AskUnknownHostKey(const talma::HostKeyQuestion& q) override {
        hostKeyQuestions.push_back(q);
        // With no answer queued the question is cancelled, so a question the test did not expect
        // stops the connection instead of being accepted unnoticed.
        if (hostKeyAnswers.empty()) {
            return HostKeyAnswer::Cancel;
        }
        const HostKeyAnswer a = hostKeyAnswers.front();
        hostKeyAnswers.pop_front();
        return a;
    }
    // Runs inside AskSecret, after the request is recorded and before the answer is taken. A test
    // can use it to keep the question open while something happens at the host.
    std::function<void()> onSecret;
    std::optional<std::string> AskSecret(const talma::SecretRequest& r) override {
        secretRequests.push_back(r);
        if (onSecret) {
            onSecret();
        }
        // An empty queue and a queued nullopt look the same to the driver: no secret was given.
        if (secrets.empty()) {
            return std::nullopt;
        }
        auto s = secrets.front();
        secrets.pop_front();
        return s;
    }
};

// A file that cannot be opened gives an empty string, so a caller that polls a log needs no check
// for its existence.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// when this returns.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Whether a connection to 127.0.0.1:port waits for its own close after the
// host closed its end (CLOSE_WAIT in the kernel's table).
bool PeerClosed(std::uint16_t port) {
    // The table lists IPv4 sockets with addresses as hex ADDRESS:PORT, so port 2222 is looked for
    // as ":08AE". The remote column is the one compared, because the socket of interest is the
    // driver's end and the host's port is remote to it. The address itself is not compared. The
    // heading line has "st" as its fourth word and so never matches.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(in, line)) {
        // "  sl local_address rem_address st ..."
        std::istringstream f(line);
        std::string sl, local, remote, state;
        f >> sl >> local >> remote >> state;
        if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, want) == 0 && state == "08") {
            return true;
        }
    }
    return false;
}

// The SSH chain as the main window builds it for an SSH site.
class SshRig {
public:
    // The driver is set up through the plain pointer before it moves into the terminal layer,
    // which owns it from then on. Like status, text arrives through window's handler, so received
    // grows while a test pumps and not in between.
    SshRig() {
        app();
        window.onMessage = [this](unsigned m, platform::WParam) {
            if (m == talma::WM_TERM_DATA) {
                char buf[2049];
                while (const std::size_t n = terminal->Received().Read(buf, sizeof buf)) {
                    received.append(buf, n);
                }
            }
        };
        auto d = std::make_unique<talma::SshDriver>(&window);
        driver = d.get();
        driver->SetTerminalType("VT100");
        driver->SetTimeout(5);
        terminal = std::make_unique<talma::TerminalLayer>(std::move(d), &window);
    }
    // An ASSERT that fails leaves the test in mid-session, and this destructor then still closes
    // the session before the layers go.
    ~SshRig() {
        terminal->Close(3);
        terminal.reset();
        drainPosted();
    }
    int status(platform::WParam w) const { return window.count(talma::WM_CONN_STATUS, w); }
    // The count covers the rig's whole life and is never reset, so a test that connects a second
    // time waits with times = 2. With 1 it would return at once on the first session's message.
    bool waitStatus(platform::WParam w, int times = 1) {
        return pumpUntil([&] { return status(w) >= times; }, 20000);
    }
    // Searches everything received since the rig was made, so a test that waits twice needs a
    // different text the second time.
    bool waitReceived(const std::string& what) {
        return pumpUntil([&] { return received.find(what) != std::string::npos; }, 20000);
    }
    // Used where an attempt is expected to fail and no status 1 will come. Idle does not mean that
    // the posted messages have been delivered, so the tests call drainPosted() before they count
    // boxes.
    bool waitIdle() {
        return pumpUntil([&] { return !driver->Busy(); }, 20000);
    }
    void type(const std::string& s) { terminal->SendText(s.c_str()); }

    AnsweringUi ui;
    RecordingWindow window;
    talma::SshDriver* driver = nullptr;
    std::unique_ptr<talma::TerminalLayer> terminal;
    std::string received;
};

// One sshd serves the whole suite, while HOME, SSH_AUTH_SOCK and known_hosts are set afresh before
// each test. Other changes to the server's directories, such as keys added to authorized_keys or a
// config file, stay for the tests that follow unless the test undoes them.
class SshDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new peers::SshdServer();
        // The reason is kept here and reported by SetUp, once for each test.
        if (!server_->start()) {
            skip_ = server_->skipReason();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) {
            // An sshd that is installed but does not start is a failure; a machine without one
            // just skips the suite.
            if (peers::SshdServer::available()) {
                FAIL() << skip_;
            }
            GTEST_SKIP() << skip_;
        }
        ::setenv("HOME", server_->clientHome().c_str(), 1);
        ::unsetenv("SSH_AUTH_SOCK");
        knownHosts_ = server_->clientHome() + "/.ssh/known_hosts";
        // Overwrites whatever the test before left, so each test starts with this server's key as
        // the sole known host.
        WriteFile(knownHosts_, server_->knownHostsLine() + "\n");
    }

    talma::SiteAddress Site() const { return {"127.0.0.1", server_->port(), ""}; }

    static peers::SshdServer* server_;
    static std::string skip_;
    std::string knownHosts_;
};

peers::SshdServer* SshDriverTest::server_ = nullptr;
std::string SshDriverTest::skip_;

// The quotes in h""i keep an echo of the typed line from matching "hi", which the shell prints
// after joining the pieces. The other tests here split their marker words for the same reason.
TEST_F(SshDriverTest, KeyLoginRunsAShellAndTheHostsExitEndsIt) {
    SshRig rig;
    rig.type("echo \"$TERM\"; echo h\"\"i\r"); // typed before the session: sent once it runs
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    EXPECT_TRUE(rig.driver->IsOpen());
    ASSERT_TRUE(rig.waitReceived("hi\r\n")) << rig.received;
    // The rig sets the type as VT100, and the host's shell is expected to see it in lower case.
    EXPECT_NE(rig.received.find("vt100\r\n"), std::string::npos) << rig.received;
    EXPECT_TRUE(rig.ui.hostKeyQuestions.empty());
    EXPECT_TRUE(rig.ui.secretRequests.empty());

    rig.type("exit\r");
    ASSERT_TRUE(rig.waitStatus(0));
    EXPECT_TRUE(rig.waitIdle());
    EXPECT_FALSE(rig.driver->IsOpen());
    EXPECT_TRUE(rig.ui.boxes.empty()) << rig.ui.boxes.front().text;
}

// The command typed between the sessions would leave a file behind if it ever ran. The second
// session looks for that file, so a leak shows even if its text never came back on the screen.
TEST_F(SshDriverTest, KeysTypedIntoAClosedSessionNeverReachTheNextOne) {
    SshRig rig;
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1));
    rig.terminal->Close(3);
    const std::string queued = server_->dir() + "/queued-after-close";
    // A file left from an earlier run would look like a leak.
    std::filesystem::remove(queued);
    rig.type("touch " + queued + "\r");
    pumpFor(100);
    EXPECT_EQ(rig.driver->DownCount(), 0);
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1, 2));
    // The marker after ls shows that ls has finished, so its error message is already in received
    // when it is looked for.
    rig.type("ls " + queued + "; echo li\"\"sted\r");
    ASSERT_TRUE(rig.waitReceived("listed\r\n")) << rig.received;
    EXPECT_NE(rig.received.find("No such file"), std::string::npos) << rig.received;
}

// A host of ~/.ssh/config by its alias alone: host name, port, user and a
// key file of an odd name come from the file, and ServerAliveInterval sends
// the protocol's keep-alive, which the host's log shows.
TEST_F(SshDriverTest, AConfigAliasLogsOnWithItsKeyAndKeepsAliveByTheProtocol) {
    // A second server, since the keep-alive requests are looked for in a log at debug level. SetUp
    // has already shown that sshd runs here, so a failed start is an error and not a skip.
    peers::SshdServer debug;
    debug.extraConfig = "LogLevel DEBUG1\n";
    ASSERT_TRUE(debug.start()) << debug.skipReason();
    const std::string home = debug.clientHome();
    ::setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(home + "/keys");
    // Moved away from its usual name, so the log-in can succeed only if the IdentityFile line is
    // followed, quotes, space and tilde included.
    std::filesystem::rename(home + "/.ssh/id_ed25519", home + "/keys/odd name");
    std::filesystem::rename(home + "/.ssh/id_ed25519.pub", home + "/keys/odd name.pub");
    WriteFile(home + "/.ssh/known_hosts", debug.knownHostsLine() + "\n");
    WriteFile(home + "/.ssh/config", "Host shellbox\n  HostName 127.0.0.1\n  Port " +
                                         std::to_string(debug.port()) + "\n  User " +
                                         platform::loginName() +
                                         "\n  IdentityFile \"~/keys/odd name\"\n"
                                         "  ServerAliveInterval 1\n");
    SshRig rig;
    // The port given here is 22, but the server listens on debug.port(), so connecting at all
    // proves that the file's Port was used.
    rig.terminal->Open({"shellbox", 22, ""});
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(debug.logFile());
    EXPECT_TRUE(rig.ui.secretRequests.empty());
    EXPECT_TRUE(pumpUntil(
        [&] {
            const std::string log = ReadAll(debug.logFile());
            // The second search starts one character past the first hit, so two separate requests
            // are needed: the keep-alive repeats and is not sent just once.
            const std::size_t first = log.find("keepalive@openssh.com");
            return first != std::string::npos &&
                   log.find("keepalive@openssh.com", first + 1) != std::string::npos;
        },
        15000))
        << ReadAll(debug.logFile());
    rig.type("echo o\"\"k\r");
    ASSERT_TRUE(rig.waitReceived("ok\r\n")) << rig.received;
}

// ProxyJump through a second sshd: both keys checked, the jump host logged
// in to with the same key, the target reached through its channel; then a
// jump host whose key changed is refused, naming it.
TEST_F(SshDriverTest, AJumpHostCarriesTheSessionAndItsKeyIsChecked) {
    peers::SshdServer jump;
    ASSERT_TRUE(jump.start()) << jump.skipReason();
    // The key in the suite's client home is added to the jump host's list, so one key opens both
    // servers.
    std::ofstream(jump.dir() + "/authorized_keys", std::ios::app)
        << ReadAll(server_->clientHome() + "/.ssh/id_ed25519.pub");
    const std::string config = server_->clientHome() + "/.ssh/config";
    WriteFile(config, "Host target\n  HostName 127.0.0.1\n  Port " +
                          std::to_string(server_->port()) +
                          "\n  ProxyJump 127.0.0.1:" + std::to_string(jump.port()) + "\n");
    // Both host keys are known at first, so neither hop has a reason to ask.
    WriteFile(knownHosts_, server_->knownHostsLine() + "\n" + jump.knownHostsLine() + "\n");
    // Counts the log-ins by key that a server's log shows, moving one character past each hit to
    // find the next.
    const auto accepted = [](const std::string& log) {
        std::size_t n = 0;
        for (std::size_t at = log.find("Accepted publickey"); at != std::string::npos;
             at = log.find("Accepted publickey", at + 1)) {
            ++n;
        }
        return n;
    };
    // The checks below compare with this starting count, so log lines written before the first
    // session do not matter.
    const std::size_t jumpBefore = accepted(ReadAll(jump.logFile()));
    {
        SshRig rig;
        rig.terminal->Open({"target", 22, ""});
        ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(jump.logFile()) << rig.ui.boxes.size();
        rig.type("echo th\"\"rough\r");
        EXPECT_TRUE(rig.waitReceived("through\r\n")) << rig.received;
        EXPECT_EQ(accepted(ReadAll(jump.logFile())), jumpBefore + 1);
        rig.terminal->Close(3);
        // Closing the session must also end the connection to the jump host that carried it.
        EXPECT_TRUE(pumpUntil([&] { return peers::openConnectionsTo(jump.port()) == 0; }, 10000));
    }
    {
        // The site's own jump hosts, without the file.
        std::filesystem::remove(config);
        SshRig rig;
        // With the config file gone, the jump can come from this setting alone. The target could
        // also be reached directly, so a status of 1 proves little; it is the second log-in in the
        // jump host's log that shows the route.
        rig.driver->SetJumpHosts({{"", "127.0.0.1", jump.port()}});
        rig.terminal->Open(Site());
        ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(jump.logFile());
        EXPECT_EQ(accepted(ReadAll(jump.logFile())), jumpBefore + 2);
        WriteFile(config, "Host target\n  HostName 127.0.0.1\n  Port " +
                              std::to_string(server_->port()) +
                              "\n  ProxyJump 127.0.0.1:" + std::to_string(jump.port()) + "\n");
    }
    const std::string otherKey = jump.otherKeyLine(); // the jump host's key, changed
    // The target's own key stays correct, so the refusal can be caused by the jump host alone.
    WriteFile(knownHosts_, server_->knownHostsLine() + "\n" + otherKey + "\n");
    SshRig rig;
    rig.terminal->Open({"target", 22, ""});
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    // The client home is shared by the suite, and a config left there would be read in later tests
    // too. It goes before the checks, so a failed ASSERT below cannot leave it behind.
    std::filesystem::remove(config);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    const std::string& text = rig.ui.boxes.front().text;
    // Target and jump host have the same address, so the port is what tells which of the two the
    // message names.
    EXPECT_NE(text.find("[127.0.0.1]:" + std::to_string(jump.port()) + " has changed"),
              std::string::npos)
        << text;
    EXPECT_EQ(rig.status(1), 0);
}

// The same request as in the alias test, but the interval comes from the driver's setting and
// there is no config file in this home.
TEST_F(SshDriverTest, ASitesOwnKeepAliveIntervalIsTheProtocols) {
    peers::SshdServer debug;
    debug.extraConfig = "LogLevel DEBUG1\n";
    ASSERT_TRUE(debug.start()) << debug.skipReason();
    ::setenv("HOME", debug.clientHome().c_str(), 1);
    WriteFile(debug.clientHome() + "/.ssh/known_hosts", debug.knownHostsLine() + "\n");
    SshRig rig;
    rig.driver->SetKeepAliveSeconds(1);
    rig.terminal->Open({"127.0.0.1", debug.port(), ""});
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(debug.logFile());
    EXPECT_TRUE(pumpUntil(
        [&] { return ReadAll(debug.logFile()).find("keepalive@openssh.com") != std::string::npos; },
        15000))
        << ReadAll(debug.logFile());
}

// SetWindowSize takes columns first and stty prints rows first, so 100, 30 comes back as "30 100".
// The second size is set with the session running and must reach the host before the stty typed
// after it is run. The two sizes share no number, so the first answer cannot satisfy the second
// wait.
TEST_F(SshDriverTest, ThePseudoTerminalHasTheScreensSizeAndFollowsIt) {
    SshRig rig;
    rig.driver->SetWindowSize(100, 30);
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    rig.type("stty size\r");
    ASSERT_TRUE(rig.waitReceived("30 100\r\n")) << rig.received;
    rig.driver->SetWindowSize(132, 43);
    rig.type("stty size\r");
    ASSERT_TRUE(rig.waitReceived("43 132\r\n")) << rig.received;
}

// No answer is queued, so the ui cancels. The attempt then ends with no box, no question about a
// password and an unchanged known_hosts file: the user's own refusal is not reported back as an
// error.
TEST_F(SshDriverTest, UnknownHostKeyIsAskedAboutAndCancelConnectsNothing) {
    WriteFile(knownHosts_, "");
    SshRig rig;
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    ASSERT_EQ(rig.ui.hostKeyQuestions.size(), 1u);
    const talma::HostKeyQuestion& q = rig.ui.hostKeyQuestions.front();
    EXPECT_EQ(q.keyType, "ssh-ed25519");
    // A find at position 0 only: the fingerprint has to begin with this prefix.
    EXPECT_EQ(q.fingerprint.rfind("SHA256:", 0), 0u) << q.fingerprint;
    EXPECT_EQ(q.port, server_->port());
    EXPECT_EQ(rig.status(1), 0);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.ui.secretRequests.empty());
    EXPECT_EQ(ReadAll(knownHosts_), "");
}

// Three sessions share one known_hosts file that starts empty. The first accepts without saving,
// so the second is asked again; the second saves, so the third is not asked.
TEST_F(SshDriverTest, AcceptOnceConnectsWithoutSavingAndAcceptAndSaveRemembers) {
    WriteFile(knownHosts_, "");
    {
        SshRig rig;
        rig.ui.hostKeyAnswers = {HostKeyAnswer::AcceptOnce};
        rig.terminal->Open(Site());
        ASSERT_TRUE(rig.waitStatus(1));
        EXPECT_EQ(ReadAll(knownHosts_), "");
    }
    {
        SshRig rig;
        rig.ui.hostKeyAnswers = {HostKeyAnswer::AcceptAndSave};
        rig.terminal->Open(Site());
        ASSERT_TRUE(rig.waitStatus(1));
        // One question here shows that the key accepted once was not remembered, in the file or in
        // the process.
        EXPECT_EQ(rig.ui.hostKeyQuestions.size(), 1u);
    }
    SshRig rig; // the saved key is known now: no question
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_TRUE(rig.ui.hostKeyQuestions.empty());
}

TEST_F(SshDriverTest, ChangedHostKeyRefusesAndNamesFingerprintAndLine) {
    WriteFile(knownHosts_, "# hosts\nother.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB\n" +
                               server_->otherKeyLine() + "\n");
    SshRig rig;
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    EXPECT_EQ(rig.status(1), 0);
    // A changed key is refused outright; the user is not offered the choice an unknown key gets.
    EXPECT_TRUE(rig.ui.hostKeyQuestions.empty());
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    const std::string& text = rig.ui.boxes.front().text;
    EXPECT_NE(text.find("has changed"), std::string::npos) << text;
    EXPECT_NE(text.find("SHA256:"), std::string::npos) << text;
    EXPECT_NE(text.find(knownHosts_ + " line 3"), std::string::npos) << text;
    EXPECT_EQ(rig.ui.boxes.front().caption, "SSH");
}

// Two ways to fail before the log-in, one after the other on the same driver. In both, the socket
// must be closed when the driver goes idle, and not later when the driver is destroyed.
TEST_F(SshDriverTest, ARefusedHostKeyOrAStalledKeyExchangeLeavesNoConnectionOpen) {
    WriteFile(knownHosts_, server_->otherKeyLine() + "\n");
    SshRig rig;
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(peers::openConnectionsTo(server_->port()), 0);

    peers::ScriptedPeer stalling;
    // The peer names itself as an SSH server and then says nothing more while keeping the
    // connection open, so the driver's timeout has to end the attempt.
    stalling.accept().send("SSH-2.0-Stalling\r\n").hold();
    stalling.start();
    rig.driver->SetTimeout(1);
    rig.terminal->Open({"127.0.0.1", stalling.port(), ""});
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    // Boxes add up over the rig's life: one for the refused key and one for the stalled exchange.
    ASSERT_EQ(rig.ui.boxes.size(), 2u);
    EXPECT_EQ(peers::openConnectionsTo(stalling.port()), 0);
}

TEST_F(SshDriverTest, KeyNotAuthorisedFallsBackToPasswordAtMostThreeTimes) {
    // Another key in the place of the authorised one.
    const std::string key = server_->clientHome() + "/.ssh/id_ed25519";
    // The key files belong to the whole suite, so their contents are kept here and written back
    // once the attempt is over.
    const std::string saved = ReadAll(key), savedPub = ReadAll(key + ".pub");
    WriteFile(key, ReadAll(server_->dir() + "/other_ed25519"));
    WriteFile(key + ".pub", ReadAll(server_->dir() + "/other_ed25519.pub"));
    SshRig rig;
    // The fourth answer is there to be left over: with a limit of three, three requests are
    // recorded and the last entry stays in the queue.
    rig.ui.secrets = {std::string("wrong1"), std::string("wrong2"), std::string("wrong3"),
                      std::string("never asked")};
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    // Put back ahead of the checks, so that one that fails does not leave the wrong key for later
    // tests.
    WriteFile(key, saved);
    WriteFile(key + ".pub", savedPub);
    EXPECT_EQ(rig.ui.secretRequests.size(), 3u);
    EXPECT_EQ(rig.status(1), 0);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes.front().text.find("did not accept"), std::string::npos);
    // A rejected password must not turn up in the host's log.
    EXPECT_EQ(ReadAll(server_->logFile()).find("wrong1"), std::string::npos);
}

// The directory being read is itself an open descriptor and is counted too. That adds the same one
// to every result, so two results can still be compared.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST_F(SshDriverTest, PasswordLogInAsAnotherUser) {
    if (server_->passwordUser().empty()) {
        GTEST_SKIP() << "a user with a password can only be made as root";
    }
    // A HOME without keys, so the host asks for the password.
    ::setenv("HOME", server_->dir().c_str(), 1);
    platform::makePrivateDirectory(server_->dir() + "/.ssh");
    WriteFile(server_->dir() + "/.ssh/known_hosts", server_->knownHostsLine() + "\n");
    SshRig rig;
    // The first answer is wrong on purpose: the second request has to say so, and the log-in has
    // to go on over the same attempt.
    rig.ui.secrets = {std::string("not it"), server_->passwordOf()};
    rig.terminal->Open({"127.0.0.1", server_->port(), server_->passwordUser()});
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    ASSERT_EQ(rig.ui.secretRequests.size(), 2u);
    EXPECT_TRUE(rig.ui.secretRequests[0].hidden);
    EXPECT_NE(rig.ui.secretRequests[0].text.find(server_->passwordUser() + "@127.0.0.1"),
              std::string::npos)
        << rig.ui.secretRequests[0].text;
    EXPECT_NE(rig.ui.secretRequests[1].text.find("Wrong password"), std::string::npos);
    rig.type("echo I am $(id -un)\r");
    EXPECT_TRUE(rig.waitReceived("I am " + server_->passwordUser() + "\r\n")) << rig.received;
}

// A HOME of its own for a test, with the server's key known.
std::string FreshHome(const peers::SshdServer& server, const std::string& name) {
    // The new home holds no keys, so a test finds there just those it adds. HOME stays pointed at
    // it when this returns, until SetUp sets it back for the next test.
    const std::string home = server.dir() + "/" + name;
    platform::makePrivateDirectory(home);
    platform::makePrivateDirectory(home + "/.ssh");
    WriteFile(home + "/.ssh/known_hosts", server.knownHostsLine() + "\n");
    ::setenv("HOME", home.c_str(), 1);
    return home;
}

// A failed ASSERT returns from this function alone. The test that called it is marked as failed
// but runs on.
void RunQuiet(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A local forward carries a connection to an echo peer through the
// session; a forward whose port is taken is said and the session goes on.
TEST_F(SshDriverTest, LocalForwardsReachAPeerThroughTheSession) {
    // The peer ends its script by waiting for the close, so the client's close has to travel
    // through the forward as well as its data.
    peers::ScriptedPeer echo;
    echo.accept().expect("ping\n").send("pong\n").expectClosed();
    echo.start();
    peers::ScriptedPeer taken; // its port is in use
    const std::uint16_t port = peers::freeLoopbackPort();
    platform::ssh::ForwardingSettings f;
    // The empty first field stands for the loopback address: the message checked below shows it as
    // 127.0.0.1. The second forward differs in its listening port alone, so that port is what
    // makes it fail.
    f.local.push_back({"", port, "127.0.0.1", echo.port()});
    f.local.push_back({"", taken.port(), "127.0.0.1", echo.port()});
    SshRig rig;
    rig.driver->SetForwarding(f);
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    ASSERT_TRUE(pumpUntil([&] { return !rig.ui.boxes.empty(); }));
    EXPECT_NE(rig.ui.boxes[0].text.find("127.0.0.1:" + std::to_string(taken.port()) +
                                        " to 127.0.0.1:" + std::to_string(echo.port()) +
                                        " could not listen"),
              std::string::npos)
        << rig.ui.boxes[0].text;

    // A client of the forward, on a thread of its own while the UI runs.
    std::string answer;
    std::atomic<bool> done{false};
    // The main thread has to keep delivering events while this client blocks in connect and recv.
    // answer is written here and read after the join, so done is the one variable both threads use
    // at the same time.
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // MSG_NOSIGNAL turns a send on a closed connection into an error; without it the signal
        // would end the whole test program.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, "ping\n", 5, MSG_NOSIGNAL) == 5) {
            char buf[64];
            // A stream may deliver the reply in pieces, so reading goes on until the newline, or
            // until the connection ends or fails.
            while (answer.find('\n') == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                answer.append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 15000));
    // pumpUntil comes first because a join would block this thread and stop the events. The client
    // has to be joined before answer is read.
    client.join();
    EXPECT_EQ(answer, "pong\n");
    EXPECT_TRUE(echo.finish()) << echo.error();
    rig.type("echo st\"\"ill\r"); // the session went on
    EXPECT_TRUE(rig.waitReceived("still\r\n")) << rig.received;
}

// A remote forward: a connection made on the host's side reaches the peer
// here.
TEST_F(SshDriverTest, RemoteForwardsBringTheHostsConnectionsHere) {
    // The reply's text does not occur in the command typed below, so finding it on the screen
    // means that it came from this peer.
    peers::ScriptedPeer echo;
    echo.accept().expect("hi\n").send("ho-from-here\n").expectClosed();
    echo.start();
    const std::uint16_t port = peers::freeLoopbackPort();
    platform::ssh::ForwardingSettings f;
    f.remote.push_back({"", port, "127.0.0.1", echo.port()});
    SshRig rig;
    rig.driver->SetForwarding(f);
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    EXPECT_TRUE(rig.ui.boxes.empty()) << rig.ui.boxes.front().text;
    // socat is told to wait up to a second after its input ends, which leaves the reply time to
    // come back through the forward before it quits.
    rig.type("echo hi | socat -t1 - TCP:127.0.0.1:" + std::to_string(port) + "; echo do\"\"ne\r");
    ASSERT_TRUE(rig.waitReceived("done\r\n")) << rig.received;
    EXPECT_NE(rig.received.find("ho-from-here"), std::string::npos) << rig.received;
    EXPECT_TRUE(echo.finish()) << echo.error();
}

// With agent forwarding on, the host's ssh-add lists the key of the agent
// here; off (the default), the host sees no agent.
TEST_F(SshDriverTest, AgentForwardingLetsTheHostUseTheAgent) {
    // This home has no key file, so both rounds log in with the agent's key. The agent setting
    // decides just whether the host may reach the agent, which is why the log-in succeeds with it
    // off as well.
    const std::string home = FreshHome(*server_, "agentfwd");
    const std::string sock = home + "/agent.sock";
    FILE* out = ::popen(("ssh-agent -s -a " + sock).c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) {
        text += buf;
    }
    ::pclose(out);
    const std::size_t at = text.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << text;
    // ssh-agent prints shell commands such as "SSH_AGENT_PID=1234; export SSH_AGENT_PID;". The
    // name and its equals sign are 14 characters, and atoi stops at the semicolon, which gives
    // 1234. The number is needed to end the agent after the test.
    const pid_t agent = std::atoi(text.c_str() + at + 14);
    RunQuiet("SSH_AUTH_SOCK=" + sock + " ssh-add " + server_->clientHome() + "/.ssh/id_ed25519");
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    for (const bool on : {false, true}) {
        SshRig rig;
        platform::ssh::ForwardingSettings f;
        f.agent = on;
        rig.driver->SetForwarding(f);
        rig.terminal->Open(Site());
        ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
        rig.type("ssh-add -l; echo li\"\"sted\r");
        ASSERT_TRUE(rig.waitReceived("listed\r\n")) << rig.received;
        // ssh-add -l shows the key's type in its listing. The word is not part of the typed line,
        // so it appears only if the host's ssh-add reached the agent.
        const bool listed = rig.received.find("ED25519") != std::string::npos;
        EXPECT_EQ(listed, on) << rig.received;
    }
    ::unsetenv("SSH_AUTH_SOCK");
    ::kill(agent, SIGTERM);
}

// The key has a usual file name and is the only one in its home, so it is found without a config
// file, and a log-in without a passphrase is not possible.
TEST_F(SshDriverTest, AnEncryptedKeyAsksForItsPassphraseAgainWhenWrong) {
    const std::string home = FreshHome(*server_, "encrypted");
    const std::string key = home + "/.ssh/id_ecdsa";
    RunQuiet("ssh-keygen -q -t ecdsa -N 'right phrase' -f " + key);
    // Appended, so the suite's own key stays authorised for the other tests.
    std::ofstream(server_->dir() + "/authorized_keys", std::ios::app) << ReadAll(key + ".pub");
    SshRig rig;
    rig.ui.secrets = {std::string("wrong"), std::string("right phrase")};
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
    ASSERT_EQ(rig.ui.secretRequests.size(), 2u);
    // The question names the key file, so a user with more than one key can tell which passphrase
    // is meant.
    EXPECT_NE(rig.ui.secretRequests[0].text.find("Passphrase for " + key), std::string::npos)
        << rig.ui.secretRequests[0].text;
    EXPECT_NE(rig.ui.secretRequests[1].text.find("Wrong passphrase"), std::string::npos);
    EXPECT_TRUE(rig.ui.secretRequests[1].hidden);
}

// The home has no key files, so a log-in without any question can come only from the agent.
TEST_F(SshDriverTest, TheAgentIsAskedFirst) {
    const std::string home = FreshHome(*server_, "agent");
    const std::string sock = home + "/agent.sock";
    FILE* out = ::popen(("ssh-agent -s -a " + sock).c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) {
        text += buf;
    }
    ::pclose(out);
    const std::size_t at = text.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << text;
    // Skips the 14 characters of the name and equals sign; atoi stops at the semicolon after the
    // number.
    const pid_t agent = std::atoi(text.c_str() + at + 14);
    // The authorised key, in the agent only.
    RunQuiet("SSH_AUTH_SOCK=" + sock + " ssh-add " + server_->clientHome() + "/.ssh/id_ed25519");
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    {
        SshRig rig;
        rig.terminal->Open(Site());
        // An EXPECT and not an ASSERT, so the agent is still stopped below when the log-in fails.
        EXPECT_TRUE(rig.waitStatus(1)) << ReadAll(server_->logFile());
        EXPECT_TRUE(rig.ui.secretRequests.empty());
    }
    ::unsetenv("SSH_AUTH_SOCK");
    ::kill(agent, SIGTERM);
}

TEST_F(SshDriverTest, KeyboardInteractiveLogIn) {
    if (server_->passwordUser().empty()) {
        GTEST_SKIP() << "a user with a password can only be made as root";
    }
    // The system's log-in modules ask the questions.
    peers::SshdServer pam;
    // With password authentication off and no key in the home, the questions sent by the host are
    // the one way left to log in.
    pam.extraConfig = "UsePAM yes\nKbdInteractiveAuthentication yes\nPasswordAuthentication no\n";
    ASSERT_TRUE(pam.start()) << pam.skipReason();
    FreshHome(pam, "kbdint");
    SshRig rig;
    rig.ui.secrets = {std::string("wrong"), pam.passwordOf()};
    rig.terminal->Open({"127.0.0.1", pam.port(), pam.passwordUser()});
    ASSERT_TRUE(rig.waitStatus(1)) << ReadAll(pam.logFile());
    ASSERT_EQ(rig.ui.secretRequests.size(), 2u);
    // The wording is the system's and not the driver's, so the first letter is left out to accept
    // it in either case.
    EXPECT_NE(rig.ui.secretRequests[0].text.find("assword"), std::string::npos)
        << rig.ui.secretRequests[0].text;
    EXPECT_TRUE(rig.ui.secretRequests[0].hidden);
    EXPECT_NE(rig.ui.secretRequests[1].text.find("try again"), std::string::npos)
        << rig.ui.secretRequests[1].text;
}

TEST_F(SshDriverTest, CloseWhileConnectedReportsOnceAndLeavesNothingBehind) {
    SshRig warm; // the libraries' own one-time descriptors
    warm.terminal->Open(Site());
    ASSERT_TRUE(warm.waitStatus(1));
    warm.terminal->Close(3);
    // Counted after a first complete session, so what the libraries open once and keep is already
    // in the number.
    const int before = OpenDescriptors();
    SshRig rig;
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1));
    rig.terminal->Close(3);
    ASSERT_TRUE(rig.waitStatus(0));
    // Time for a second status 0 to arrive, from the session's own end after the Close; the count
    // below must still be 1.
    pumpFor(300);
    EXPECT_EQ(rig.status(0), 1);
    EXPECT_TRUE(rig.ui.boxes.empty());
    rig.terminal->Open(Site()); // the next Open joins the ended session's thread
    ASSERT_TRUE(rig.waitStatus(1, 2));
    rig.terminal->Close(3);
    // Polled, because the last descriptors may close a little after Close has returned. One more
    // than before is allowed; a session that kept its descriptors open would show up after the two
    // sessions run here.
    EXPECT_TRUE(pumpUntil([&] { return OpenDescriptors() <= before + 1; }, 10000))
        << OpenDescriptors() << " descriptors, " << before << " before";
}

TEST_F(SshDriverTest, HostClosingDuringTheLogInIsReportedAndTheDriverCanConnectAgain) {
    peers::SshdServer other;
    // sshd drops a client that has not logged in after this one second, which keeps the wait in
    // onSecret short.
    other.extraConfig = "LoginGraceTime 1\n";
    ASSERT_TRUE(other.start()) << other.skipReason();
    // No key the host takes: it asks for the password, and the host gives
    // up on the log-in while the user is typing it.
    ::setenv("HOME", server_->dir().c_str(), 1);
    platform::makePrivateDirectory(server_->dir() + "/.ssh");
    WriteFile(server_->dir() + "/.ssh/known_hosts", other.knownHostsLine() + "\n");
    SshRig rig;
    bool stopped = false;
    // Keeps the password question open until the kernel shows that the host has closed its end, so
    // the answer is certain to go to a dead connection. The result is stored because the hook has
    // no other way to report a wait that ran out.
    rig.ui.onSecret = [&] { stopped = pumpUntil([&] { return PeerClosed(other.port()); }, 15000); };
    rig.ui.secrets = {std::string("pw")};
    rig.terminal->Open({"127.0.0.1", other.port(), ""});
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rig.status(1), 0);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes.front().text.find("log-in"), std::string::npos)
        << rig.ui.boxes.front().text;

    ::setenv("HOME", server_->clientHome().c_str(), 1);
    // The same driver, now with the home that has the key and the right known host: the failed
    // log-in must leave nothing that hinders a new session.
    rig.terminal->Open(Site());
    EXPECT_TRUE(rig.waitStatus(1));
}

// Peers that are not sshd: a clear message, and the driver connects again.
struct BadPeerCase {
    const char* name;
    std::string sent;
    // A part of the text the box must contain, not the whole message.
    const char* message;
};

// Built on the SSH fixture because each case ends with a log-in to the real server.
class SshBadPeerTest : public SshDriverTest, public ::testing::WithParamInterface<BadPeerCase> {};

TEST_P(SshBadPeerTest, GivesUpWithAMessage) {
    peers::ScriptedPeer peer;
    // After its bytes the peer keeps the connection open, so the driver has to give up on its own
    // and cannot rely on a close.
    peer.accept().send(GetParam().sent).hold();
    peer.start();
    SshRig rig;
    rig.driver->SetTimeout(1);
    rig.terminal->Open({"127.0.0.1", peer.port(), ""});
    ASSERT_TRUE(rig.waitIdle());
    drainPosted();
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes.front().text.find(GetParam().message), std::string::npos)
        << rig.ui.boxes.front().text;
    EXPECT_EQ(rig.status(1), 0);

    // Same driver and same short timeout, now against the real server: giving up must leave it
    // ready for use.
    rig.terminal->Open(Site());
    EXPECT_TRUE(rig.waitStatus(1));
}

// One peer stops after its version line, one never speaks, and one sends 1,048,576 characters on a
// line that is no SSH greeting. The name becomes part of the test's name, so it must be made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Peers, SshBadPeerTest,
    ::testing::Values(BadPeerCase{"StalledKeyExchange", "SSH-2.0-Stalling\r\n", "failed"},
                      BadPeerCase{"SilentServer", "", "failed"},
                      BadPeerCase{"MegabyteBanner", std::string(1 << 20, 'x') + "\r\n", "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SshDriverTest, HashedKnownHostsEntriesAreFound) {
    // ssh-keygen -H hashes the names of the file in place.
    WriteFile(knownHosts_, "a.example ssh-ed25519 AAAA\n" + server_->knownHostsLine() + "\n");
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + knownHosts_ + " >/dev/null 2>&1").c_str()), 0);
    const std::string text = ReadAll(knownHosts_);
    // Makes sure the hashing took place; otherwise the lookup below could succeed on the plain
    // name and prove nothing.
    ASSERT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(platform::ssh::FindKnownHostLine(text, "127.0.0.1", server_->port(), "ssh-ed25519"),
              2);
    SshRig rig; // and the library takes the hashed line as known
    rig.terminal->Open(Site());
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_TRUE(rig.ui.hostKeyQuestions.empty());
}

} // namespace
