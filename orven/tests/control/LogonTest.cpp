/*
 * Runs logons against scripted servers on the local machine and checks the socket returned, the
 * log, the prompts and the state left in the connection. A test first writes the conversation into
 * a ScriptedPeer and points a profile at its port; logon() then starts the peer and runs doLogon,
 * and finish() tells whether the script was followed. Answers to prompts are queued in ui.answers
 * before the logon begins. Two tables drive the password and firewall sequences. The tests of
 * connectCommand start one level higher, with hooks in place of the profile dialog, the directory
 * change and the listing.
 */
#include "control/Logon.h"

#include "support/SessionFixture.h"

#include "control/ControlHooks.h"
#include "control/FtpSession.h"
#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/AsyncSocket.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "profiles/PasswordStore.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"

#include <QTimer>

#include <chrono>
#include <string>

using namespace orven;
using namespace std::chrono_literals;

namespace {

class LogonTest : public orven::test::SessionFixture {
protected:
    // The port is asked for before logon() starts the peer, so the peer has to know it by then.
    // Passing an empty password makes the logon prompt for one when the server wants it.
    SessionProfile profileFor(const peers::ScriptedPeer& peer, std::string user = "joe",
                              std::string password = "pw") {
        SessionProfile p;
        p.name = "test";
        p.host = "127.0.0.1";
        p.port = peer.port();
        p.userId = std::move(user);
        p.password = std::move(password);
        return p;
    }

    void useFirewall(SessionProfile& p, const peers::ScriptedPeer& firewall, int type) {
        p.useFirewall = true;
        p.host = "final.example";
        p.port = 2121; // replaced by the firewall's port
        settingsFile().writeString("FIREWALL", "HOST", "127.0.0.1");
        settingsFile().writeString("FIREWALL", "UID", "fwuser");
        settingsFile().writeString("FIREWALL", "PORT", std::to_string(firewall.port()));
        settingsFile().writeString("FIREWALL", "FIRETYPE", std::to_string(type));
        firewallSettings().password = "fwpass";
        // A fatal assertion needs a function that returns void, and it leaves only this helper:
        // the calling test would still go on.
        ASSERT_TRUE(settingsFile().hasKey("FIREWALL", "HOST"))
            << settingsFile().path() << ": " << settingsFile().errorText();
    }

    // The script has to be complete before this call, because the peer starts here. The result is
    // handed to the connection even when it is -1, so a failed logon leaves no control socket
    // behind.
    Socket logon(peers::ScriptedPeer& peer, SessionProfile& p) {
        peer.start();
        const Socket s = doLogon(conn, p);
        conn.setControlSocket(s);
        return s;
    }
};

TEST_F(LogonTest, OrdinaryLogonCompletes) {
    peers::ScriptedPeer peer;
    peer.accept()
        .send("220 ready\r\n")
        .expectLine("USER joe")
        .send("331 password please\r\n")
        .expectLine("PASS pw")
        .send("230 in\r\n")
        .expectLine("SITE UMASK 022")
        .send("200 ok\r\n");
    SessionProfile p = profileFor(peer);
    p.initCommand = "SITE UMASK 022";
    std::vector<std::pair<ConnectionEvent, std::string>> events;
    unsigned typeSeen = 0;
    // The hooks record what the logon reports; they must be in place before logon() runs.
    controlHooks().connectionChanged = [&](ConnectionEvent e, const std::string& host) {
        events.emplace_back(e, host);
    };
    controlHooks().logonCompleted = [&](FtpSession&, unsigned t) { typeSeen = t; };
    std::vector<std::string> greetings;
    controlHooks().checkGreeting = [&](FtpSession&, const char* l) { greetings.emplace_back(l); };
    const Socket s = logon(peer, p);
    ASSERT_NE(s, -1) << ui.joined();
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_TRUE(conn.connected());
    // doLogon reports LoggedOn only. The Opened event appears when the connection is made through
    // connectCommand.
    EXPECT_EQ(events, (decltype(events){{ConnectionEvent::LoggedOn, "127.0.0.1"}}));
    EXPECT_EQ(typeSeen, kHostTypeAuto);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_FALSE(greetings.empty());
    // The greeting reaches the hook without its line end.
    EXPECT_EQ(greetings.front(), "220 ready");
    // The peer received the real password, but the log shows a mask in its place.
    EXPECT_TRUE(ui.logged("PASS xxxxxx"));
    EXPECT_TRUE(ui.logged("[" + std::to_string(s) + "] from 127.0.0.1 port " +
                          std::to_string(conn.localAddress().port)));
    EXPECT_EQ(conn.busyCount(), 0);

    // The log is emptied so that the next comparison can demand exactly one line: a second logon
    // on a connected session is turned away before it logs anything else.
    ui.log.clear();
    EXPECT_EQ(doLogon(conn, p), -1);
    EXPECT_EQ(ui.log, std::vector<std::string>{"Already connected!"});
}

// The extended passive choices ask FEAT once, right after the logon, and
// the session keeps the answer; plain PASV (the default) sends no FEAT.
TEST_F(LogonTest, FeatIsReadAfterLogonForTheExtendedPassiveChoices) {
    peers::ScriptedPeer peer;
    peer.accept()
        .send("220 ready\r\n")
        .expectLine("USER joe")
        .send("331 password please\r\n")
        .expectLine("PASS pw")
        .send("230 in\r\n")
        .expectLine("FEAT")
        .send("211-Features:\r\n EPSV\r\n UTF8\r\n REST STREAM\r\n211 End\r\n")
        .expectLine("NOOP")
        .send("200 ok\r\n");
    SessionProfile p = profileFor(peer);
    p.passiveCommand = SessionProfile::PassiveCommand::Automatic;
    const Socket s = logon(peer, p);
    ASSERT_NE(s, -1) << ui.joined();
    // The result is the class of the reply, its first digit, so "200 ok" gives 2.
    EXPECT_EQ(conn.commandOn(s, "NOOP"), 2); // the FEAT reply was read whole
    EXPECT_TRUE(peer.finish()) << peer.error();
    const FtpFeatures& f = conn.features();
    EXPECT_TRUE(f.answered);
    // The kept lines have lost their leading space, and the opening and closing 211 lines are not
    // among them.
    EXPECT_EQ(f.lines, (std::vector<std::string>{"EPSV", "UTF8", "REST STREAM"}));
    // The feature is found by its first word, although the server's line is "REST STREAM".
    EXPECT_TRUE(f.has("REST"));
    EXPECT_EQ(&conn.readFeatures(), &f); // kept: not asked again
}

// One way the server can answer PASS, and what must follow. An empty account means that the logon
// has to ask for one, and typed is then the answer, with no value standing for a cancelled prompt.
struct PasswordCase {
    const char* name;
    const char* passReply;
    std::string account;                // in the profile
    std::optional<std::string> typed;   // answer to "Need an account:"
    const char* acctExpected = nullptr; // nullptr: no ACCT
    const char* acctReply = nullptr;
    bool ok;
};

// Fields a row leaves out keep their defaults, so AccountPromptCancelled cancels simply by having
// no typed value. A 332 reply makes the outcome depend on ACCT. After a 230 that contains ACCOUNT
// in capitals, the account is sent as well, but its refusal with 530 does not undo the logon. The
// lower-case word sends nothing.
const PasswordCase kPasswordCases[] = {
    {.name = "AccountAskedByClass3",
     .passReply = "332 account?\r\n",
     .account = "acc",
     .acctExpected = "ACCT acc",
     .acctReply = "230 in\r\n",
     .ok = true},
    {.name = "AccountRefusedAfterClass3",
     .passReply = "332 account?\r\n",
     .account = "acc",
     .acctExpected = "ACCT acc",
     .acctReply = "530 no\r\n",
     .ok = false},
    {.name = "AccountTyped",
     .passReply = "332 account?\r\n",
     .typed = "typed",
     .acctExpected = "ACCT typed",
     .acctReply = "230 in\r\n",
     .ok = true},
    {.name = "AccountPromptCancelled", .passReply = "332 account?\r\n", .ok = false},
    {.name = "AccountWordInClass2",
     .passReply = "230 ACCOUNT optional\r\n",
     .account = "acc",
     .acctExpected = "ACCT acc",
     .acctReply = "530 no\r\n",
     .ok = true},
    {.name = "LowerCaseAccountWordIgnored",
     .passReply = "230 account optional\r\n",
     .account = "acc",
     .ok = true},
    {.name = "PasswordRefused", .passReply = "530 wrong\r\n", .account = "acc", .ok = false},
};

class PasswordTable : public LogonTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTable, Steps) {
    const PasswordCase& c = GetParam();
    peers::ScriptedPeer peer;
    peer.accept()
        .send("220 ready\r\n")
        .expectLine("USER joe")
        .send("331 pw\r\n")
        .expectLine("PASS pw")
        .send(c.passReply);
    // Without an expected ACCT line the script ends at the PASS reply, so an unwanted ACCT has no
    // place in it.
    if (c.acctExpected) {
        peer.expectLine(c.acctExpected).send(c.acctReply);
    }
    // A failed logon must also close its connection, not just return -1.
    if (!c.ok) {
        peer.expectClosed();
    }
    SessionProfile p = profileFor(peer);
    p.account = c.account;
    // Only rows with an empty account queue an answer, and the check below then demands exactly
    // one prompt. A new row with no account therefore needs a reply that makes the logon ask for
    // it.
    if (c.account.empty()) {
        ui.answers.push_back(c.typed);
    }
    const Socket s = logon(peer, p);
    EXPECT_EQ(s != -1, c.ok) << ui.joined();
    EXPECT_TRUE(peer.finish()) << peer.error();
    EXPECT_EQ(ui.logged("logon failure, so quitting"), !c.ok) << ui.joined();
    EXPECT_EQ(conn.connected(), c.ok);
    if (c.account.empty()) {
        // This has to be a fatal check, since the lines after it index the first prompt.
        ASSERT_EQ(ui.prompts.size(), 1u);
        EXPECT_EQ(ui.prompts[0].text, "Need an account:");
        EXPECT_EQ(ui.prompts[0].help, 85u);
    }
    // The prompt carried help number 85, but none may remain set once the logon is over.
    EXPECT_EQ(helpContext, 0u);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordTable, ::testing::ValuesIn(kPasswordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers both ends of the password prompt: cancelled, the logon stops without sending PASS;
// answered, the typed text is sent and stored in the profile. The anonymous user with an empty
// password is asked like anyone else.
TEST_F(LogonTest, PasswordAskedAndCancelledPromptSendsNoPass) {
    {
        peers::ScriptedPeer peer;
        peer.accept()
            .send("220 ready\r\n")
            .expectLine("USER anonymous")
            .send("331 e-mail as password\r\n")
            .expectClosed();
        SessionProfile p = profileFor(peer, "anonymous", "");
        ui.answers.push_back(std::nullopt);
        EXPECT_EQ(logon(peer, p), -1);
        EXPECT_TRUE(peer.finish()) << peer.error();
        ASSERT_EQ(ui.prompts.size(), 1u);
        EXPECT_EQ(ui.prompts[0].kind, PromptKind::Password);
        EXPECT_EQ(ui.prompts[0].text, "Need a password:");
        EXPECT_EQ(ui.prompts[0].help, 80u);
        EXPECT_TRUE(ui.logged("logon failure, so quitting"));
        EXPECT_EQ(peer.received().find("PASS"), std::string::npos);
    }
    // The second logon starts from a fresh connection and an empty list of prompts.
    conn.reset();
    ui.prompts.clear();
    {
        peers::ScriptedPeer peer;
        peer.accept()
            .send("220 ready\r\n")
            .expectLine("USER joe")
            .send("331 pw\r\n")
            .expectLine("PASS typed")
            .send("230 in\r\n");
        SessionProfile p = profileFor(peer, "joe", "");
        ui.answers.push_back(std::string("typed"));
        EXPECT_NE(logon(peer, p), -1) << ui.joined();
        EXPECT_TRUE(peer.finish()) << peer.error();
        EXPECT_EQ(p.password, "typed"); // kept for later connections
    }
}

// One firewall type with the conversation it must produce after the 220 greeting. The failure text
// is null where the logon succeeds.
struct FirewallCase {
    const char* name;
    int type;
    std::vector<std::pair<std::string, std::string>> exchange; // line expected, reply
    bool ok;
    const char* failure;
};

const FirewallCase kFirewallCases[] = {
    {"SiteHostname",
     0,
     {{"USER fwuser", "331 fw pw\r\n"},
      {"PASS fwpass", "230 fw ok\r\n"},
      {"SITE final.example", "220 final ready\r\n"},
      {"USER joe", "331 pw\r\n"},
      {"PASS pw", "230 in\r\n"}},
     true,
     nullptr},
    {"SiteRefused",
     0,
     {{"USER fwuser", "230 fw ok\r\n"}, {"SITE final.example", "550 no\r\n"}},
     false,
     "Connect to final destination failed, so quitting"},
    {"FirewallRefusesItsUser",
     1,
     {{"USER fwuser", "331 fw pw\r\n"}, {"PASS fwpass", "530 fw no\r\n"}},
     false,
     "Firewall logon failure, so quitting"},
    {"UserAfterLogon",
     1,
     {{"USER fwuser", "331 fw pw\r\n"},
      {"PASS fwpass", "230 fw ok\r\n"},
      {"USER joe@final.example", "331 pw\r\n"},
      {"PASS pw", "230 in\r\n"}},
     true,
     nullptr},
    {"UserAfterLogonRejectsClass2",
     1,
     {{"USER fwuser", "230 fw ok\r\n"}, {"USER joe@final.example", "230 in already\r\n"}},
     false,
     "Connect to final destination failed, so quitting"},
    {"UserWithNoLogonAcceptsClass2", 2, {{"USER joe@final.example", "230 in\r\n"}}, true, nullptr},
    {"UserWithNoLogonPassword",
     2,
     {{"USER joe@final.example", "331 pw\r\n"}, {"PASS pw", "230 in\r\n"}},
     true,
     nullptr},
    {"UserWithNoLogonRefused",
     2,
     {{"USER joe@final.example", "421 no\r\n"}},
     false,
     "Connect to final destination failed, so quitting"},
    {"ProxyOpen",
     3,
     {{"OPEN final.example", "220 opened\r\n"},
      {"USER joe", "331 pw\r\n"},
      {"PASS pw", "230 in\r\n"}},
     true,
     nullptr},
    {"ProxyOpenRefused",
     3,
     {{"OPEN final.example", "500 no\r\n"}},
     false,
     "Connect to final destination failed, so quitting"},
    {"UnknownTypeIsOrdinary",
     7,
     {{"USER joe", "331 pw\r\n"}, {"PASS pw", "230 in\r\n"}},
     true,
     nullptr},
};

class FirewallTable : public LogonTest, public ::testing::WithParamInterface<FirewallCase> {};

TEST_P(FirewallTable, Sequence) {
    const FirewallCase& c = GetParam();
    peers::ScriptedPeer firewall;
    firewall.accept().send("220 firewall\r\n");
    // Each pair is one step: the peer waits for the line and then sends the reply.
    for (const auto& [line, reply] : c.exchange) {
        firewall.expectLine(line).send(reply);
    }
    if (!c.ok) {
        firewall.expectClosed();
    }
    SessionProfile p = profileFor(firewall);
    useFirewall(p, firewall, c.type);
    const Socket s = logon(firewall, p);
    EXPECT_EQ(s != -1, c.ok) << ui.joined();
    EXPECT_TRUE(firewall.finish()) << firewall.error() << "\n" << ui.joined();
    EXPECT_EQ(p.port, firewall.port()); // the firewall's port stays in the profile
    // The log names the address really connected to, the firewall's, and not final.example.
    EXPECT_TRUE(ui.logged("Connected to 127.0.0.1 port " + std::to_string(firewall.port())));
    if (c.failure) {
        EXPECT_TRUE(ui.logged(c.failure)) << ui.joined();
    }
    EXPECT_EQ(conn.connected(), c.ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirewallTable, ::testing::ValuesIn(kFirewallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the prompt for the user's own password, cancelling this one does not stop the sequence:
// PASS goes out with no argument, and the firewall's refusal ends the logon.
TEST_F(LogonTest, CancelledFirewallPasswordPromptStillSendsPass) {
    peers::ScriptedPeer firewall;
    firewall.accept()
        .send("220 firewall\r\n")
        .expectLine("USER fwuser")
        .send("331 fw pw\r\n")
        .expectLine("PASS")
        .send("530 no\r\n")
        .expectClosed();
    SessionProfile p = profileFor(firewall);
    useFirewall(p, firewall, 1);
    // Cleared after useFirewall, which sets "fwpass"; in the other order the password would be
    // known and no prompt would appear.
    firewallSettings().password.clear();
    ui.answers.push_back(std::nullopt);
    EXPECT_EQ(logon(firewall, p), -1);
    EXPECT_TRUE(firewall.finish()) << firewall.error();
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].text, "Need a password for the firewall:");
    EXPECT_EQ(ui.prompts[0].help, 82u);
    EXPECT_TRUE(ui.logged("Firewall logon failure, so quitting"));
}

// The first case is a success: 120 replies are passed over until the 220 arrives. A 421 or a
// closed connection counts as a failed connection, while another code such as 530 is logged with
// its whole line and its number.
TEST_F(LogonTest, GreetingFailures) {
    struct Case {
        std::function<void(peers::ScriptedPeer&)> script;
        // An empty text marks the case in which the logon must succeed.
        std::string logged;
    };
    const Case cases[] = {
        {[](auto& p) {
             p.send("120 ready in 5 minutes\r\n")
                 .send("120 soon\r\n")
                 .send("220 now\r\n")
                 .expectLine("USER joe")
                 .send("230 in\r\n");
         },
         ""},
        {[](auto& p) { p.send("421 too many users\r\n").expectClosed(); }, "connection failed"},
        {[](auto& p) { p.close(); }, "connection failed"},
        {[](auto& p) { p.send("530 go away\r\n").expectClosed(); },
         "unk open msg \"530 go away\" 530"},
    };
    for (const Case& c : cases) {
        // The cases share one connection and one log, so traces of the previous case are removed
        // first.
        conn.reset();
        ui.log.clear();
        peers::ScriptedPeer peer;
        peer.accept();
        c.script(peer);
        SessionProfile p = profileFor(peer);
        const Socket s = logon(peer, p);
        EXPECT_TRUE(peer.finish()) << peer.error();
        if (c.logged.empty()) {
            EXPECT_NE(s, -1) << ui.joined();
            // Only the successful case leaves a socket open, and it is closed before the next
            // turn.
            conn.closeSocket(s);
        } else {
            EXPECT_EQ(s, -1);
            EXPECT_TRUE(ui.logged(c.logged)) << ui.joined();
        }
        // The busy count has to return to zero after success and failure alike.
        EXPECT_EQ(conn.busyCount(), 0);
    }
}

TEST_F(LogonTest, CancelWhileWaitingForTheGreeting) {
    peers::ScriptedPeer peer;
    // No final greeting follows the 120, so the logon is still waiting when the cancel comes.
    peer.accept().send("120 wait\r\n").hold();
    SessionProfile p = profileFor(peer);
    ui.onLog = [this](std::string_view l) {
        if (l == "120 wait") {
            // The cancel comes from a timer 50 ms later, not from inside the log callback, so the
            // logon is back in its wait by then. The timer can fire only if that wait runs the Qt
            // event loop.
            QTimer::singleShot(50, [this] { conn.cancel(); });
        }
    };
    EXPECT_EQ(logon(peer, p), -1);
    // The cancel may show up in either of two ways, as a 421 that carries the last line read or as
    // a failed connection, and both are accepted.
    EXPECT_TRUE(ui.logged("unk open msg \"120 wait\" 421") || ui.logged("connection failed"))
        << ui.joined();
}

TEST_F(LogonTest, ConnectCommandRetriesAndCancel) {
    const peers::RefusingPort refusing;
    const std::uint16_t dead = refusing.port();
    SessionProfile chosen;
    chosen.name = "dead";
    chosen.host = "127.0.0.1";
    chosen.port = dead;
    chosen.userId = "joe";
    // Two retries come on top of the first attempt, so three attempts are expected below.
    chosen.retries = 2;
    int dialogs = 0;
    std::vector<unsigned> posted;
    controlHooks().sessionProfileDialog = [&](SessionProfile& w) {
        ++dialogs;
        w = chosen;
        return true;
    };
    controlHooks().postCommand = [&](unsigned c) { posted.push_back(c); };
    connectCommand(conn, kCmdConnect);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ui.count("- -"), 3) << ui.joined(); // 1 + retries
    EXPECT_EQ(ui.count("Connection to 127.0.0.1 failed"), 3);
    EXPECT_EQ(conn.ctrlSocket(), -1);
    // The follow-up command is posted once for the whole connect command, not once for each
    // attempt, and also when every attempt failed.
    EXPECT_EQ(posted, std::vector<unsigned>{kCmdAfterConnect});

    ui.log.clear();
    // Cancelling as soon as the first failure is logged must also stop the retries: one attempt is
    // counted instead of three.
    ui.onLog = [this](std::string_view l) {
        if (l == "Connection to 127.0.0.1 failed") {
            conn.cancel();
        }
    };
    connectCommand(conn, kCmdConnect);
    EXPECT_EQ(ui.count("- -"), 1) << ui.joined();
}

// The button and the menu command both log on and change to the profile's remote directory, but
// only kCmdConnect lists it afterwards.
TEST_F(LogonTest, ConnectCommandListsOnlyForTheButton) {
    for (const unsigned command : {kCmdConnect, kCmdConnectMenu}) {
        conn.reset();
        peers::ScriptedPeer peer;
        peer.accept()
            .send("220 ready\r\n")
            .expectLine("USER joe")
            .send("230 in\r\n")
            .expectLine("QUIT")
            .send("221 bye\r\n");
        // The peer is started here because connectCommand does the logon itself and the logon()
        // helper is not used.
        peer.start();
        SessionProfile chosen = profileFor(peer);
        chosen.remoteDir = "/pub";
        int listed = 0;
        std::string cwd;
        std::vector<ConnectionEvent> events;
        controlHooks().sessionProfileDialog = [&](SessionProfile& w) {
            w = chosen;
            return true;
        };
        controlHooks().listRemoteDirectory = [&](FtpSession&) { ++listed; };
        controlHooks().changeRemoteDir = [&](FtpSession&, const std::string& d) { cwd = d; };
        controlHooks().connectionChanged = [&](ConnectionEvent e, const std::string&) {
            events.push_back(e);
        };
        connectCommand(conn, command);
        ASSERT_NE(conn.ctrlSocket(), -1) << ui.joined();
        // The profile chosen in the dialog has become the current one.
        EXPECT_EQ(currentProfile().host, "127.0.0.1");
        EXPECT_EQ(cwd, "/pub");
        EXPECT_EQ(events, (std::vector{ConnectionEvent::LoggedOn, ConnectionEvent::Opened}));
        EXPECT_EQ(listed, command == kCmdConnect ? 1 : 0);
        // Forgets the opening events, so that the last one checked below can only come from the
        // closing.
        events.clear();

        connectCommand(conn, command); // a second Connect closes
        EXPECT_TRUE(peer.finish()) << peer.error();
        EXPECT_EQ(conn.ctrlSocket(), -1);
        EXPECT_FALSE(conn.connected());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), ConnectionEvent::Closed);
    }
}

// A dialog that returns false leaves the current profile as it was and logs nothing, yet the
// buttons are still updated once.
TEST_F(LogonTest, CancelledDialogConnectsNothing) {
    controlHooks().sessionProfileDialog = [](SessionProfile&) { return false; };
    currentProfile().host = "unchanged";
    int updates = 0;
    controlHooks().updateButtons = [&] { ++updates; };
    connectCommand(conn, kCmdConnect);
    EXPECT_EQ(currentProfile().host, "unchanged");
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(updates, 1);
}

// The first value of a step is the line the peer waits for, empty for the greeting, and the second
// is its reply.
TEST_F(LogonTest, ServerClosingAtEveryPointOfTheLogon) {
    const std::vector<std::pair<std::string, std::string>> steps = {{"", "220 ready\r\n"},
                                                                    {"USER joe", "331 pw\r\n"},
                                                                    {"PASS pw", "332 acct\r\n"},
                                                                    {"ACCT acc", "230 in\r\n"}};
    // cut is the number of steps played before the peer closes. With 0 it closes before the
    // greeting; with 3 it closes after answering PASS with 332. The last step is never played, so
    // no turn can end in a complete logon.
    for (std::size_t cut = 0; cut < steps.size(); ++cut) {
        conn.reset();
        peers::ScriptedPeer peer;
        peer.accept();
        for (std::size_t i = 0; i < cut; ++i) {
            if (!steps[i].first.empty()) {
                peer.expectLine(steps[i].first);
            }
            peer.send(steps[i].second);
        }
        peer.close();
        SessionProfile p = profileFor(peer);
        // With the account in the profile, the 332 reply leads to ACCT and not to a prompt.
        p.account = "acc";
        EXPECT_EQ(logon(peer, p), -1) << "closed after step " << cut;
        EXPECT_FALSE(conn.connected());
        EXPECT_EQ(conn.busyCount(), 0);
        // The peer's verdict is not checked here; the test looks only at how the client's side
        // ends.
        peer.finish();
    }
}

} // namespace
