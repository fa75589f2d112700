// The unattended run: command lines and the commands the server sees.

#include "transfer/UnattendedRun.h"

#include "TransferTestSupport.h"

#include "peers/RealServers.h"
#include "peers/ScriptedPeer.h"
#include "platform/core/ProfileFile.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/UnattendedCommand.h"

#include <unistd.h>

#include <filesystem>

namespace orven::test {
namespace {

using peers::ScriptedPeer;

// Drives runCommandLine() from a command line string to its end and checks the return value, the
// boxes shown, the recorded outcome and the files left behind. The server's side is played by
// ScriptedPeer objects, one for the control connection and, where a transfer gets that far, one
// for the data connection. A peer picks its own port, so it has to exist before profileSection()
// writes that port under the name the command line uses. Scripts are laid down before start(), and
// finish() then tells whether the client kept to them.
class UnattendedRunTest : public TransferFixture {
protected:
    // Gives the runs a settings file and a current directory inside the test's own folder. The two
    // session options start out opposite to what a run has to set, so the checks after the table
    // test cannot pass by default.
    void SetUp() override {
        TransferFixture::SetUp();
        // Command lines without a local: part name no local folder, so their files are meant to
        // land in the test's folder through the current directory.
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        setSettingsPath(path("ORVEN.INI"));
        // The same address is the default password in logon(), so the two have to be changed
        // together.
        programOptions().mailAddr = "me@example.org";
        currentProfile().passiveMode = true;
        sessionOptions().stou = 1; // forced off for the run
        sessionOptions().hash = 0; // forced on
    }

    // Writes the section that a name such as "peer" in "peer:/pub/x" is looked up in. With an
    // empty user neither UID nor PWD is written, and the tests that do this expect an anonymous
    // logon. Calling it again for the same name replaces the port, which the tests rely on
    // whenever they make a new peer.
    void profileSection(const std::string& name, std::uint16_t port, const std::string& user = {},
                        const std::string& password = {}) {
        platform::ProfileFile f(path("ORVEN.INI"));
        f.writeString(name, "HOST", "127.0.0.1");
        f.writeInt(name, "PORT", port);
        if (!user.empty()) {
            f.writeString(name, "UID", user);
            // Scrambling takes the section name and the user as well as the password, so it has to
            // be given the same two values that are written here.
            f.writeString(name, "PWD", scramblePassword(name, user, password));
        }
    }

    // Appends the server's half of a good logon to the script; the caller adds the transfer steps
    // and then calls start(). FEAT is answered with 500, so the client learns of no extensions and
    // the next line expected is TYPE or PASV.
    static void logon(ScriptedPeer& ctrl, const std::string& user = "anonymous",
                      const std::string& pass = "me@example.org") {
        ctrl.accept()
            .send("220 ready\r\n")
            .expectLine("USER " + user)
            .send("331 Please specify the password.\r\n")
            .expectLine("PASS " + pass)
            .send("230 Login successful.\r\n")
            // Before the transfer the client asks what the server offers.
            .expectLine("FEAT")
            .send("500 Unknown command.\r\n");
    }
};

// Each row is a complete run with fresh peers, from logon to close, and has to return 1.
TEST_F(UnattendedRunTest, ReceiveAndSendFormsAsTable) {
    struct Case {
        std::string line;
        std::string type;    // TYPE line expected, empty when none
        std::string command; // the transfer command the server sees
        std::string local;   // the local file
    };
    const Case cases[] = {
        {"peer:/pub/readme.txt", "", "RETR /pub/readme.txt", "readme.txt"},
        {"peer:/pub/readme.txt -ascii", "TYPE A", "RETR /pub/readme.txt", "readme.txt"},
        {"ftp://peer/pub/file.dat", "", "RETR pub/file.dat", "file.dat"},
        {"//peer/pub/file.dat", "", "RETR pub/file.dat", "file.dat"},
        {"file://peer/pub/file.dat", "", "RETR pub/file.dat", "file.dat"},
        {"peer:\\pub\\VERYLONGNAME.TEXT", "", "RETR /pub/VERYLONGNAME.TEXT", "VERYLONGNAME.TEXT"},
        {"peer:/pub/x.bin local:" + path("mine.dat"), "", "RETR /pub/x.bin", "mine.dat"},
        {"local:" + path("up.txt") + " peer:/tmp/up.txt", "", "STOR /tmp/up.txt", "up.txt"},
        {"local:" + path("up.txt") + "  peer:/tmp/up2.txt -ascii", "TYPE A", "STOR /tmp/up2.txt",
         "up.txt"},
    };
    writeFile("up.txt", "to be sent");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        conn.reset();
        // With binary noted as the type in force, a plain run sends no TYPE at all, and only the
        // -ascii rows have to change it.
        conn.setLastTypeSent('I');
        // The first letter tells STOR from RETR, the only two commands in the table.
        const bool send = c.command[0] == 'S';
        ScriptedPeer ctrl, data;
        profileSection("peer", ctrl.port());
        logon(ctrl);
        if (!c.type.empty()) {
            ctrl.expectLine(c.type).send("200 ok\r\n");
        }
        ctrl.expectLine("PASV").send(pasvReply(data.port())).expectLine(c.command);
        if (send) {
            data.accept().readAll();
            // The 226 waits for the data peer to finish, which happens once the client has closed
            // the data connection. A server cannot report a complete upload earlier than that.
            ctrl.send("150 Ok to send data.\r\n").run([&](int) { data.finish(); });
        } else {
            // In this direction closing the data connection marks the end of the file, so the peer
            // closes right after its bytes.
            data.accept().send("remote bytes").close();
            ctrl.send("150 Opening BINARY mode data connection.\r\n");
        }
        ctrl.send("226 Transfer complete.\r\n").expectClosed(); // no QUIT
        ctrl.start();
        data.start();
        ui.boxes.clear();
        EXPECT_EQ(runCommandLine(conn, c.line), 1) << ui.joined();
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        EXPECT_TRUE(data.finish()) << data.error();
        EXPECT_TRUE(ui.boxes.empty());
        if (send) {
            EXPECT_EQ(data.received(), "to be sent");
            EXPECT_TRUE(ui.mentions("sending " + path("up.txt") + " to 127.0.0.1 as /tmp/"));
        } else {
            EXPECT_EQ(readFile(c.local), "remote bytes");
            EXPECT_TRUE(ui.mentions(" from 127.0.0.1 as ")) << ui.joined();
            EXPECT_TRUE(ui.mentions(c.local)) << ui.joined();
        }
        // The run closes the connection it opened, and a caller finds no control socket left.
        EXPECT_EQ(conn.ctrlSocket(), -1);
    }
    EXPECT_EQ(sessionOptions().hash, 1);
    EXPECT_EQ(sessionOptions().stou, 0);
}

// The upper-case switch is accepted, the rest of the given line is dropped, and the prompt's
// answer "work:notes" is run in its place. The section supplies the user and password, and a path
// without a slash is sent as it stands.
TEST_F(UnattendedRunTest, ProfileUserAndAskedCommandLine) {
    ScriptedPeer ctrl, data;
    profileSection("work", ctrl.port(), "bob", "s3cret");
    logon(ctrl, "bob", "s3cret");
    // The 150 and 226 leave in a single send, so the final reply may already be waiting while the
    // client is still reading the data connection.
    ctrl.expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR notes")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n")
        .expectClosed();
    data.accept().send("n").close();
    ctrl.start();
    data.start();
    ui.answers.push_back(std::string("work:notes"));
    EXPECT_EQ(runCommandLine(conn, "-ASK anything here"), 1) << ui.joined();
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].text, "Enter command line:");
    EXPECT_EQ(ui.prompts[0].help, 145u);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_EQ(readFile("notes"), "n");
}

// The cases share one connection and one list of boxes, so both are put back between the blocks
// that need it. Each run has to return 0.
TEST_F(UnattendedRunTest, FailuresShowTheirBoxes) {
    // An empty answer is a cancelled prompt: it shows no box but still counts as a bad command
    // line.
    ui.answers.push_back(std::nullopt);
    EXPECT_EQ(runCommandLine(conn, "-ask"), 0);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::BadCommandLine);

    // The first line has no path part and gets the syntax text alone. The second has an empty
    // local name and gets a line about that above the same text.
    EXPECT_EQ(runCommandLine(conn, "hostonly"), 0);
    EXPECT_EQ(runCommandLine(conn, "local: peer:/x"), 0);
    EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::BadCommandLine);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0], kCommandLineSyntax);
    EXPECT_EQ(ui.boxes[1], std::string("Can't send file with no name\n") + kCommandLineSyntax);

    ui.boxes.clear();
    {
        ScriptedPeer ctrl;
        profileSection("peer", ctrl.port());
        // The refusal comes as the greeting, so the client has to close without sending USER. The
        // box quotes the server's line first and its own verdict second.
        ctrl.accept().send("530 Not welcome here.\r\n").expectClosed();
        ctrl.start();
        EXPECT_EQ(runCommandLine(conn, "peer:/pub/x"), 0);
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0], "530 Not welcome here.\nConnect failed to 127.0.0.1");
        EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::ConnectFailed);
    }
    ui.boxes.clear();
    conn.reset();
    {
        // No server at all: the box says why.
        const peers::RefusingPort refusing;
        profileSection("peer", refusing.port());
        EXPECT_EQ(runCommandLine(conn, "peer:/pub/x"), 0);
        ASSERT_EQ(ui.boxes.size(), 1u);
        // There is no server reply to quote here, so the system's reason follows the verdict on
        // the same line.
        EXPECT_EQ(ui.boxes[0], "Connect failed to 127.0.0.1: Connection refused");
        EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::ConnectFailed);
    }
    ui.boxes.clear();
    conn.reset();
    {
        // A local file that cannot be made: the box names it and the reason.
        ScriptedPeer ctrl;
        profileSection("peer", ctrl.port());
        logon(ctrl);
        // After FEAT the script allows nothing but the close, so the failure to create the local
        // file has to be found before PASV or RETR goes out.
        ctrl.expectClosed();
        ctrl.start();
        conn.setLastTypeSent('I');
        EXPECT_EQ(runCommandLine(conn, "peer:/pub/x local:" + path("no-such-dir/x")), 0);
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0], "Cannot write " + path("no-such-dir/x") +
                                   ": No such file or directory\nTransfer failed for /pub/x "
                                   "from 127.0.0.1");
        EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::TransferFailed);
    }
    ui.boxes.clear();
    conn.reset();
    {
        ScriptedPeer ctrl, data;
        profileSection("peer", ctrl.port());
        logon(ctrl);
        // The client connects to the data port before it sends RETR, so after the 550 it has an
        // unused data connection that it must close itself.
        data.accept().expectClosed();
        ctrl.expectLine("TYPE I")
            .send("200 ok\r\n")
            .expectLine("PASV")
            .send(pasvReply(data.port()))
            .expectLine("RETR /pub/none")
            .send("550 Failed to open file.\r\n")
            .expectClosed();
        ctrl.start();
        data.start();
        conn.setLastTypeSent('A');
        EXPECT_EQ(runCommandLine(conn, "peer:/pub/none"), 0);
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0],
                  "550 Failed to open file.\nTransfer failed for /pub/none from 127.0.0.1");
    }
}

// A local file that cannot be read: nothing at all goes to the server after
// the logon (a STOR would empty the server's copy), and the box says why.
TEST_F(UnattendedRunTest, AnUnreadableLocalFileSendsNothing) {
    // One name does not exist, the other is a folder, which exists but cannot be read as a file.
    for (const std::string& local : {path("typo_name.bin"), dir}) {
        SCOPED_TRACE(local);
        conn.reset();
        ui.boxes.clear();
        ScriptedPeer ctrl;
        profileSection("peer", ctrl.port());
        // Written out instead of using logon(), because here the close has to follow the 230
        // directly, before even FEAT is sent.
        ctrl.accept()
            .send("220 ready\r\n")
            .expectLine("USER anonymous")
            .send("331 Please specify the password.\r\n")
            .expectLine("PASS me@example.org")
            .send("230 Login successful.\r\n")
            .expectClosed();
        ctrl.start();
        EXPECT_EQ(runCommandLine(conn, "local:" + local + " peer:/up/file.bin"), 0);
        EXPECT_TRUE(ctrl.finish()) << ctrl.error();
        ASSERT_EQ(ui.boxes.size(), 1u);
        // rfind() from position 0 tests for a prefix. The reason after the colon is left open,
        // since the two cases fail for different reasons.
        EXPECT_EQ(ui.boxes[0].rfind("Cannot read " + local + ": ", 0), 0u) << ui.boxes[0];
        EXPECT_NE(ui.boxes[0].find("\nTransfer failed for /up/file.bin from 127.0.0.1"),
                  std::string::npos);
        EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::TransferFailed);
    }
}

// A data connection that stops sending but never closes: the unattended run
// gives it up after the profile's time-out, and what came is in the .part.
TEST_F(UnattendedRunTest, AStalledDataConnectionTimesOutAndKeepsWhatCame) {
    // The call with 0 after the run ends this setting, so no ASSERT that could return early
    // belongs between the two.
    setTimeoutTickForTesting(10);
    ScriptedPeer ctrl, data;
    profileSection("peer", ctrl.port());
    logon(ctrl);
    ctrl.expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR /pub/f")
        .send("150 Opening BINARY mode data connection.\r\n")
        .hold();
    // Both peers hold their connections open, so neither a 226 nor an end of data arrives and only
    // the time-out can end the run.
    data.accept().send("the first bytes").hold();
    ctrl.start();
    data.start();
    conn.setLastTypeSent('I');
    EXPECT_EQ(runCommandLine(conn, "peer:/pub/f"), 0) << ui.joined();
    setTimeoutTickForTesting(0);
    EXPECT_EQ(lastUnattendedOutcome(), UnattendedOutcome::TransferFailed);
    // The final name must not appear for an incomplete file.
    EXPECT_FALSE(std::filesystem::exists(path("f")));
    EXPECT_EQ(readFile("f.part"), "the first bytes");
}

// A first run, with no address saved: the anonymous logon answers the 331
// with the default address.
TEST_F(UnattendedRunTest, AFirstAnonymousRunAnswersThePasswordRequest) {
    programOptions().mailAddr.clear();
    ScriptedPeer ctrl, data;
    profileSection("peer", ctrl.port());
    logon(ctrl, "anonymous", kDefaultAnonymousPassword);
    ctrl.expectLine("PASV")
        .send(pasvReply(data.port()))
        .expectLine("RETR /pub/f")
        .send("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n")
        .expectClosed();
    data.accept().send("f").close();
    ctrl.start();
    data.start();
    conn.setLastTypeSent('I');
    EXPECT_EQ(runCommandLine(conn, "peer:/pub/f"), 1) << ui.joined();
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    EXPECT_EQ(readFile("f"), "f");
}

// A server that agrees to TLS and then breaks the handshake: the reply, the
// handshake's failure and the verdict each on a line of their own.
TEST_F(UnattendedRunTest, AFailedHandshakeIsSaidOnItsOwnLine) {
    ScriptedPeer ctrl;
    ctrl.accept()
        .send("220 ready\r\n")
        .expectLine("AUTH TLS")
        .send("234 AUTH TLS ok\r\n")
        .send("this is no TLS record\r\n")
        .close();
    ctrl.start();
    // The URL carries the address and port itself, so no profile section is written. With ftpes
    // the client asks for TLS straight after the greeting, before any user name is sent.
    EXPECT_EQ(runCommandLine(conn, "ftpes://127.0.0.1:" + std::to_string(ctrl.port()) + "/pub/f"),
              0);
    EXPECT_TRUE(ctrl.finish()) << ctrl.error();
    ASSERT_EQ(ui.boxes.size(), 1u);
    const std::string& box = ui.boxes[0];
    // The start and the end of the box are checked separately because the text between them is the
    // detail of the handshake error, which the test leaves open.
    EXPECT_EQ(box.rfind("234 AUTH TLS ok\nTLS handshake on the control connection failed: ", 0), 0u)
        << box;
    EXPECT_NE(box.find("\nConnect failed to 127.0.0.1"), std::string::npos) << box;
}

} // namespace
} // namespace orven::test
